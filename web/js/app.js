// The application shell: one control channel to the hub, one link per runner
// the hub names, the store fed by both, and the terminal of the shown session.
import { WsConn, legOrigin, runnerAddress, controlAddress } from './ws.js';
import { briselConfig, clientTabIdentity } from './env.js';
import { capability, provide } from './core/registry.js';
import { dispatchControlEvent } from './core/control-dispatch.js';
import { reattachTermView, resetTermView } from './core/reattach.js';
import { Requests, errorText } from './core/requests.js';
import { createStatusLog } from './core/status-log.js';
import { displayState, stateWord, ownName } from './core/session-state.js';
import { t } from './core/i18n.js';
import { SessionStore } from './store.js';
import { TermView, setTerminalMode } from './terminal.js';
import { uuidToBytes } from './brisel.js';
import { stopAutoInit, autoInit, showToast as kitToast } from '../vendor/brisel-ui/ui.js';
import { loadCursorBlink } from './cursor-blink.js';

const SETTLE_MS = 8000;
const FORGET_MS = 8000;

const client = clientTabIdentity();
const store = new SessionStore();
const requests = new Requests({ clientTab: client.client_tab });
const links = new Map();   // rid -> {conn, nextId}
const parked = new Map();
const settling = new Map();
const sizeClaims = new Map(); // attach request id -> {rid, sid}
const origin = legOrigin(briselConfig);
const statusLog = createStatusLog({ onChange: () => drawStatusBar() });
const hub = { name: null, release: '', exposure: null };
let control = null;
let shown = null;          // {rid, sid, tv, host}

const $ = (id) => document.getElementById(id);

function showToast(message, opts = {}) {
  const id = opts.entryId ? `toast\n${opts.entryId}` : message;
  statusLog.put(id, { text: message, state: opts.state ?? (opts.tone === 'error' ? 'failed' : 'done'), announce: false },
    { quiet: true });
  return kitToast(message, opts);
}

// ---- chrome ----

function labelChrome() {
  const set = (id, label, text) => {
    const el = $(id);
    if (!el) return;
    if (label) el.setAttribute('aria-label', label);
    if (text != null) el.textContent = text;
  };
  document.querySelector('.skip-link')?.replaceChildren(t('topbar.skipLink'));
  set('sidebar', t('layout.sidebar'));
  set('divider', t('layout.resizeSidebar'));
  set('viewport', t('layout.viewport'));
  set('theme-toggle', t('topbar.theme'));
  $('theme-toggle')?.setAttribute('title', t('topbar.themeTip'));
  set('connections-btn', t('topbar.connections'));
  set('settings-btn', t('topbar.settings'));
  set('logout', null, t('topbar.signOut'));
  set('back', null, t('topbar.back'));
  set('hub-status', null, t('topbar.hubOffline'));
  $('hub-status')?.setAttribute('title', t('topbar.hubOfflineTip'));
}

function showHubName(rec) {
  hub.name = rec ?? null;
  const slot = $('hub-name-slot');
  if (slot) {
    slot.textContent = rec?.name ?? '';
    slot.hidden = !rec;
  }
  capability('window-title')?.(rec?.name);
}

function setGatewayReachable(on) {
  store.gatewayReachable = on;
  const badge = $('hub-status');
  if (badge) badge.hidden = on;
  document.documentElement.dataset.hub = on ? 'reachable' : 'unreachable';
}

// ---- runner links ----

function linkOf(rid) { return links.get(rid) ?? null; }

function connectRunner(rt) {
  const rid = String(rt.id);
  if (links.has(rid)) return;
  if (parked.has(rid)) {
    const l = parked.get(rid);
    parked.delete(rid);
    links.set(rid, l);
    store.setRunnerStatus(rid, 'connecting');
    l.conn.resume();
    return;
  }
  const conn = new WsConn(runnerAddress(origin, rid));
  const l = { conn, nextId: () => requests.nextId() };
  links.set(rid, l);
  conn.addEventListener('open', () => runnerLinkOpen(rid));
  conn.addEventListener('close', () => runnerConnLost(rid));
  conn.addEventListener('json', (e) => onRunnerFrame(rid, e.detail));
  conn.connect();
}

function runnerLinkOpen(rid) {
  const l = linkOf(rid);
  if (!l) return;
  const timer = setTimeout(() => settling.delete(rid), SETTLE_MS);
  settling.set(rid, { sessions: false, restorable: false, timer });
  store.setRunnerStatus(rid, 'open');
  for (const op of ['list', 'list_session_types', 'list_dirs', 'list_recent', 'list_restorable']) {
    l.conn.sendControl({ op, id: l.nextId() });
  }
  draw();
  for (const op of ['bus_list', 'bus_talk', 'get_runner_settings']) l.conn.sendControl({ op, id: l.nextId() });
  if (shown && shown.rid === rid) {
    const last = shown.tv.lastSeq();
    const owned = store.ownership(rid, shown.sid).isOwner;
    const id = reattachTermView(l, store, client, rid, shown.sid, shown.tv, last == null ? null : last + 1n, 'rw');
    if (owned) sizeClaims.set(id, { rid, sid: shown.sid });
  }
}

function runnerConnLost(rid, status = 'closed') {
  store.setRunnerStatus(rid, status);
  requests.linkLost(rid);
  const s = settling.get(rid);
  if (s) clearTimeout(s.timer);
  settling.delete(rid);
  draw();
}

function runnerOffline(rid, status = 'offline') {
  const l = links.get(rid);
  if (!l) {
    store.setRunnerStatus(rid, status);
    return;
  }
  l.conn.stop();
  links.delete(rid);
  parked.set(rid, l);
  runnerConnLost(rid, status);
}

function disconnectRunner(rid) {
  for (const m of [links, parked]) {
    m.get(rid)?.conn.stop();
    m.delete(rid);
  }
  requests.linkLost(rid);
  if (shown?.rid === rid) closeShown();
  store.removeRunner(rid);
  draw();
}

function applyInventory(list) {
  const runners = Array.isArray(list) ? list : [];
  store.initRunners(runners);
  const ids = new Set();
  for (const rt of runners) {
    if (!rt || rt.id == null) continue;
    const rid = String(rt.id);
    ids.add(rid);
    if (rt.online === false && rt.kind === 'dial_in') runnerOffline(rid, rt.connecting ? 'connecting' : 'offline');
    else connectRunner(rt);
  }
  for (const rid of new Set([...links.keys(), ...parked.keys(), ...store.runners.keys()])) {
    if (!ids.has(rid)) disconnectRunner(rid);
  }
  draw();
}

function onRunnerFrame(rid, j) {
  if (requests.settle(rid, j)) return;
  store.apply(j, rid);
  if (j?.op === 'sessions' || j?.op === 'restorable') {
    const s = settling.get(rid);
    if (s) {
      s[j.op] = true;
      if (s.sessions && s.restorable) {
        clearTimeout(s.timer);
        settling.delete(rid);
      }
    }
  }
  if ((j?.op === 'attached' || j?.op === 'error') && sizeClaims.has(j.id)) {
    const claim = sizeClaims.get(j.id);
    sizeClaims.delete(j.id);
    if (j.op === 'attached') claimSizeIfFree(claim.rid, claim.sid);
  }
  if (j?.op === 'attached' || j?.ev === 'presence' || j?.ev === 'resize_applied') syncOwnership(rid);
  if (j?.ev === 'cursor_visibility' && shown?.rid === rid && j.session_id === shown.sid) {
    shown.tv.setCursorVisible(j.visible !== false);
  }
  if (j?.op === 'attached' && shown?.rid === rid && typeof j.cursor_visible === 'boolean') {
    shown.tv.setCursorVisible(j.cursor_visible);
  }
  if (j?.op === 'spawned') {
    linkOf(rid)?.conn.sendControl({ op: 'list', id: requests.nextId() });
    if (requests.isMine(j.id) && typeof j.session_id === 'string') openSession(rid, j.session_id);
  }
}

// The page takes the session's size when no view holds it.
function claimSizeIfFree(rid, sid) {
  const l = linkOf(rid);
  if (!l || !shown || shown.rid !== rid || shown.sid !== sid) return;
  if (store.ownership(rid, sid).ownerViewId) return;
  const viewId = store.myViewId(rid, sid);
  if (!viewId) return;
  l.conn.sendControl({ op: 'claim_size', id: l.nextId(), session_id: sid, view_id: viewId });
  shown.tv.adopt();
}

function syncOwnership(rid) {
  if (!shown || shown.rid !== rid) return;
  const o = store.ownership(rid, shown.sid);
  shown.tv.setMode(o.isOwner ? 'owner' : 'observer', o.effCols, o.effRows);
}

// ---- requests the shell makes ----

function startSession(rid, sessionType = 'bash', cwd) {
  const l = linkOf(rid);
  const what = sessionType;
  const fail = (msg) => showToast(t('statusBar.startFailed', { what, msg }), { tone: 'error' });
  return requests.start(rid, l?.conn, { op: 'spawn', session_type: sessionType, ...(cwd ? { cwd } : {}) }, {
    onSpawned: (sid) => {
      l?.conn.sendControl({ op: 'list', id: requests.nextId() });
      if (sid) openSession(rid, sid);
    },
    onError: fail,
  });
}

function sendControl(msg) {
  if (!control || !store.gatewayReachable) return false;
  control.sendControlUp(msg);
  return true;
}

function forgetRunner(rid) {
  return new Promise((resolve) => {
    if (!sendControl({ op: 'forget_runner', id: rid })) {
      resolve('disconnected');
      return;
    }
    setTimeout(() => resolve('timeout'), FORGET_MS);
  });
}

// ---- the shown session ----

function closeShown() {
  if (!shown) return;
  shown.tv.dispose();
  shown.host.remove();
  shown = null;
  drawViewport();
}

function openSession(rid, sid) {
  const l = linkOf(rid);
  if (!l) return null;
  if (shown && shown.rid === rid && shown.sid === sid) return shown.tv;
  closeShown();
  const host = document.createElement('div');
  host.className = 'termhost';
  $('viewport').replaceChildren(host);
  const tv = new TermView(host, l.conn, uuidToBytes(sid), {
    rid, store, nextId: l.nextId,
    onResync: (view) => resetTermView(l, store, client, rid, sid, view, 'rw'),
  });
  shown = { rid, sid, tv, host };
  const attachId = reattachTermView(l, store, client, rid, sid, tv, null, 'rw');
  sizeClaims.set(attachId, { rid, sid });
  tv.focus();
  draw();
  return tv;
}

// ---- drawing ----

function drawViewport() {
  const vp = $('viewport');
  if (!vp || shown) return;
  const p = document.createElement('p');
  p.className = 'empty-direct';
  const [before, after] = t('session.emptyDirect', null,
    'Select a session on the left, or start a new one with {plus} on a machine.').split('{plus}');
  const b = document.createElement('b');
  b.textContent = '+';
  p.append(before ?? '', b, after ?? '');
  vp.replaceChildren(p);
}

let drawAsked = false;
function draw() {
  if (drawAsked) return;
  drawAsked = true;
  requestAnimationFrame(() => {
    drawAsked = false;
    drawSidebar();
  });
}

function drawSidebar() {
  const side = $('sidebar');
  if (!side) return;
  const cards = [];
  for (const r of store.orderedRunners) {
    const card = document.createElement('section');
    card.className = 'runner-card';
    card.dataset.rid = r.id;
    card.dataset.status = r.status;
    const head = document.createElement('header');
    head.className = 'runner-card__head';
    const name = document.createElement('span');
    name.className = 'runner-card__name';
    name.textContent = r.name || r.label;
    const status = document.createElement('span');
    status.className = `bt-conn bt-conn--${r.status}`;
    status.textContent = t(`machine.status.${r.status}`, null, r.status);
    const add = document.createElement('button');
    add.type = 'button';
    add.className = 'bt-btn bt-btn--sm new-shell';
    add.textContent = `+ ${t('machine.newShell')}`;
    add.disabled = r.status !== 'open';
    add.addEventListener('click', () => startSession(r.id, 'bash'));
    head.append(name, status, add);
    const list = document.createElement('ul');
    list.className = 'session-list';
    for (const s of r.sessions.values()) {
      const li = document.createElement('li');
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'session-row';
      btn.dataset.sid = s.session_id;
      if (shown?.rid === r.id && shown.sid === s.session_id) btn.setAttribute('aria-current', 'true');
      const st = displayState(s);
      const dot = document.createElement('span');
      dot.className = `bt-state bt-state--${st}`;
      dot.title = stateWord(st);
      const label = document.createElement('span');
      label.className = 'session-row__name';
      label.textContent = ownName(s) || s.title || s.session_type || s.session_id.slice(0, 8);
      btn.append(dot, label);
      btn.addEventListener('click', () => openSession(r.id, s.session_id));
      li.append(btn);
      list.append(li);
    }
    if (!r.sessions.size && r.listed) {
      const none = document.createElement('li');
      none.className = 'session-list__none';
      none.textContent = t('machine.noSessions');
      list.append(none);
    }
    card.append(head, list);
    cards.push(card);
  }
  side.replaceChildren(...cards);
}

function drawStatusBar() {
  let bar = $('status-bar');
  if (!bar) {
    bar = document.createElement('footer');
    bar.id = 'status-bar';
    bar.className = 'status-bar';
    $('layout')?.after(bar);
  }
  const { entries } = statusLog.data();
  const last = entries.at(-1);
  bar.textContent = last ? `${last.at} ${last.text}` : '';
  bar.dataset.state = last?.state ?? '';
}

// ---- the control channel ----

const controlHandlers = {
  setGatewayReachable,
  applyInventory,
  runnerAdded: (rt) => { if (rt?.id != null) { store.initRunners([rt]); connectRunner(rt); draw(); } },
  disconnectRunner: (rid) => disconnectRunner(String(rid)),
  runnerOffline: (rid) => runnerOffline(String(rid)),
  runnerRenamed: (rid, name) => store.setRunnerName(rid, name ?? ''),
  runnerPairingLocked: (rid, after) => store.setRunnerPairingLocked(rid, after),
  hubName: (rec) => showHubName(rec),
  hubRelease: (v) => { hub.release = v; },
  hubNameRejected: (code, max) => showToast(t(`runnerError.${code}`, { max }, code), { tone: 'error' }),
  applyHubExposure: (version, allow_remote_runners, advertise, persisted, hub_key, no_apps) => {
    hub.exposure = { version, allow_remote_runners, advertise, persisted, hub_key, no_apps };
  },
  reflectRunnerOffline: () => draw(),
};

function startControl() {
  control = new WsConn(controlAddress(origin));
  control.addEventListener('open', () => {
    setGatewayReachable(true);
    control.sendControlHello();
  });
  control.addEventListener('close', (e) => {
    if (e.detail?.code === 4409) return;
    setGatewayReachable(false);
    draw();
  });
  control.addEventListener('json', (e) => {
    dispatchControlEvent(e.detail, controlHandlers);
    if (e.detail?.ev === 'snapshot') document.documentElement.dataset.ready = 'true';
  });
  control.connect();
}

function reconnectAll() {
  control?.reconnectNow();
  for (const l of links.values()) l.conn.reconnectNow();
}

function main() {
  stopAutoInit();
  autoInit($('sidebar') ?? document.body);
  labelChrome();
  setTerminalMode('app');
  loadCursorBlink();
  provide('view-only-check', false);
  provide('local-login-check', true);
  provide('hub-name', { get: () => hub.name, canSend: () => !!control && store.gatewayReachable,
    set: (name) => sendControl({ op: 'set_hub_name', name }) });
  provide('hub-release', () => hub.release);
  $('theme-toggle')?.addEventListener('click', () => {
    const root = document.documentElement;
    root.dataset.theme = root.dataset.theme === 'light' ? 'dark' : 'light';
    shown?.tv.syncTheme();
  });
  $('hub-status')?.addEventListener('click', reconnectAll);
  for (const ev of ['online', 'focus']) globalThis.addEventListener(ev, reconnectAll);
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'visible') reconnectAll(); });
  document.addEventListener('brisel:clipboard-set', () => showToast(t('common.copied')));
  document.addEventListener('brisel:copy-failed', () => statusLog.put('clipboard', { text: t('common.copyFailed'), state: 'failed' }));
  document.addEventListener('brisel:nothing-to-copy', () => showToast(t('common.nothingToCopy'), { tone: 'error' }));
  store.addEventListener('change', draw);
  drawViewport();
  drawStatusBar();
  startControl();
}

// The shell's handle for the page's own tests and the developer console.
globalThis.__brisel_app = Object.freeze({
  store, requests, links, statusLog, client, openSession, closeShown, startSession, forgetRunner, errorText,
  shown: () => shown,
});

main();
