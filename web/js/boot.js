// Start-up: open the control channel to the in-process hub, say hello and
// show the hub's name once its snapshot arrives.
import { OP, encodeJson, decodeJson, opcodeOf } from './brisel.js';
import { IpcChannel, shellBridge } from './transport/ipc.js';

const statusEl = document.getElementById('status');
const nameEl = document.getElementById('hub-name');

function show(text) { if (statusEl) statusEl.textContent = text; }

export function hubNameOf(hub) {
  const name = typeof hub?.name === 'string' ? hub.name.trim() : '';
  return name || null;
}

function start() {
  if (!shellBridge()) {
    show('This page runs inside the Brisel Tamo app.');
    return;
  }
  const control = new IpcChannel('/control');
  control.addEventListener('open', () => control.send(encodeJson(OP.ControlHello, { op: 'hello' })));
  control.addEventListener('message', (e) => {
    const bytes = new Uint8Array(e.detail);
    if (opcodeOf(bytes) !== OP.ControlEvent) return;
    let msg;
    try {
      msg = decodeJson(bytes).json;
    } catch (err) {
      console.warn('brisel: dropped undecodable frame', err);
      return;
    }
    if (msg?.ev === 'snapshot') {
      const name = hubNameOf(msg.hub);
      if (name && nameEl) nameEl.textContent = name;
      const runners = Array.isArray(msg.runners) ? msg.runners.length : 0;
      show(`Connected: ${runners} machine${runners === 1 ? '' : 's'}`);
      document.documentElement.dataset.hubName = name ?? '';
      document.documentElement.dataset.ready = 'true';
    }
  });
  control.connect();
  globalThis.__brisel_control = control;
}

start();
