// The connection class of every runner link and of the control channel: a
// channel from the "transport" capability and the frame decoding above it.
import { OP, encodeStream, encodeJson, encodeUpload, decodeStream, decodeJson, asBytes } from './brisel.js';
import { capability } from './core/registry.js';

export { RECONNECT_START_MS, RECONNECT_CAP_MS, nextBackoff, onTlsHandshakeFail } from './transport/channel.js';

export class WsConn extends EventTarget {
  constructor(url) {
    super();
    const make = capability('transport');
    if (typeof make !== 'function') {
      throw new Error('brisel: no transport capability registered — boot.js must load an edition pack first');
    }
    this.url = url;
    this.channel = make(url);
    this.channel.addEventListener('open', () => this.dispatchEvent(new Event('open')));
    this.channel.addEventListener('close', (e) => this.dispatchEvent(new CustomEvent('close', { detail: e.detail })));
    this.channel.addEventListener('message', (e) => this.onFrame(e.detail));
  }

  onFrame(data) {
    try {
      const b = asBytes(data);
      if (!b.length) return;
      const op = b[0];
      if (op === OP.Stdout) this.dispatchEvent(new CustomEvent('stdout', { detail: decodeStream(b) }));
      else if (op === OP.Graphics) this.dispatchEvent(new CustomEvent('graphics', { detail: decodeStream(b) }));
      else if (op === OP.Event || op === OP.Control || op === OP.ControlEvent) {
        const { json } = decodeJson(b);
        if (json !== null) this.dispatchEvent(new CustomEvent('json', { detail: json }));
      }
    } catch (e) {
      console.warn('brisel: dropped undecodable frame', e);
    }
  }

  connect() { return this.channel.connect(); }
  stop() { this.channel.stop(); }
  resume() { this.channel.resume(); }
  reconnectNow() { this.channel.reconnectNow(); }
  send(bytes) { this.channel.send(bytes); }
  get bufferedAmount() { return this.channel.bufferedAmount; }
  isOpen() { return this.channel.isOpen(); }

  sendStdin(sid16, payload) { this.send(encodeStream(OP.Stdin, sid16, 0n, payload)); }
  sendControl(obj) { this.send(encodeJson(OP.Control, obj)); }
  sendControlHello() { this.send(encodeJson(OP.ControlHello, { op: 'hello' })); }
  sendControlUp(obj) { this.send(encodeJson(OP.ControlHello, obj)); }
  sendResize(obj) { this.send(encodeJson(OP.Resize, obj)); }
  sendUpload(uploadId, seq, payload) { this.send(encodeUpload(uploadId, seq, payload)); }
}

// The origin of the hub's legs: the configured base, else this page's host.
export function legOrigin(config, loc = globalThis.location) {
  if (config?.wsBase) return config.wsBase.replace(/\/+$/, '');
  const scheme = loc?.protocol === 'https:' ? 'wss' : 'ws';
  return `${scheme}://${loc?.host ?? 'localhost'}`;
}

export function runnerAddress(origin, rid) {
  return `${origin}/ws?runner=${encodeURIComponent(rid)}`;
}

export function controlAddress(origin) {
  return `${origin}/control`;
}
