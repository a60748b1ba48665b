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
import { t, tn } from './core/i18n.js';
import { SessionStore } from './store.js';
import { TermView, setTerminalMode, writeClipboard } from './terminal.js';
import { uuidToBytes } from './brisel.js';
import { stopAutoInit, autoInit, showToast as kitToast, setBeating, onBeat } from '../vendor/brisel-ui/ui.js';
import { driveHeartbeatFrom } from './core/heartbeat-drive.js';
import { loadCursorBlink } from './cursor-blink.js';
import { Dashboard } from './dashboard.js';
import { createViewState } from './core/view-state.js';
import { createWorkspaceView } from './core/workspace-view.js';
import { createDirListings } from './core/dir-listings.js';
import { mountFolderDialog, ownPickState } from './core/folder-pick.js';
import { createCloseUndo } from './core/close-undo.js';
import { createRestoreAll } from './core/control/restore-all.js';
import { resolveSidebarOpen, resolveAttentionOpen, nextWaiting } from './core/view-placement.js';
import { leaves, findNode, dropRepeatedSessions, sameViewsBody, validWorkspaceViews, withoutWebLeaves } from './core/pane-tree.js';
import { openMenu, menuOpen } from './core/menu.js';
import { viewSetsLabels, runnerOrderLabels } from './core/kit-labels.js';
import { openConfirm } from './core/dialog.js';
import { isExited, isStartable } from './core/session-state.js';
import { typeName, ViewSets, viewSetsOf, StatusBar, runnerMoveItems, runnerMovedText } from '../vendor/brisel-ui/markup.js';
import { createDocs } from './core/page-docs.js';
import { recordShellStart, loadShellRecents, shownShell } from './core/shell-recents.js';
import { createSshActions } from './ssh-actions.js';
import { createRootOrder } from './core/root-order-send.js';
import { suppressNativeContextMenu } from './core/context-menu.js';
import { listenCopies } from './core/copy-action.js';
import { installPreferences, soundSwitchOn } from './core/preferences.js';
import { createSessionSounds } from './core/sound-policy.js';
import { loadSounds } from './core/notif-sound.js';
import { createSoundPicker } from './core/settings/sound-picker.js';
import { shortcutFor, bindings, acceptedOverrides } from './core/keymap.js';
import { readOverrides, writeOverrides, readKeymap, osKey } from './core/keymap-store.js';
import { createSettingsShell } from './core/settings/shell.js';
import { createShortcutsPage } from './core/settings/shortcuts-page.js';
import { createSshBook } from './core/settings/ssh-book.js';
import { isMac, isLinux } from './core/platform.js';
import { quickType } from './core/quick-launch.js';
import { moveRunnerOrder } from './core/runner-order.js';
import { newSetId, newSetName, copyViews } from './core/view-sets.js';
import { openDialog } from './core/dialog.js';
import { el } from '../vendor/brisel-ui/markup.js';
import { recentActions, buildRecentDetail } from './core/recent-detail.js';
import { buildSessionDetail, sessionDetailActions } from './core/session-detail.js';
import { baseName } from './format.js';
import { attentionState, tellAttentionSinks } from './core/attention.js';
import { isMoved, movedWords } from './core/recent-moved.js';
import { contributeFavicon } from './favicon.js';
import { initTopbarFit, LEAVE_ORDER } from './core/topbar-fit.js';
import { mountOverflowMenu } from './core/overflow-menu.js';
import { installCtrlTrace } from './core/ctrl-trace.js';
import { isDevMode } from './core/devmode.js';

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
  $('theme-toggle')?.setAttribute('data-bt-tip', t('topbar.themeTip'));
  set('connections-btn', t('topbar.connections'));
  set('settings-btn', t('topbar.settings'));
  set('logout', null, t('topbar.signOut'));
  set('back', null, t('topbar.back'));
  set('hub-status', null, t('topbar.hubOffline'));
  $('hub-status')?.setAttribute('data-bt-tip', t('topbar.hubOfflineTip'));
  $('connections-btn')?.setAttribute('data-bt-tip', t('topbar.connectionsTip'));
  set('sound-toggle', t('topbar.soundOff'));
  set('bus-btn', null, t('topbar.host'));
  set('backups-btn', null, t('topbar.backups'));
  set('map-btn', null, t('topbar.map'));
  $('brisel-badge')?.setAttribute('data-bt-tip', t('topbar.jumpNext'));
  const seenAll = $('seen-all');
  if (seenAll) {
    seenAll.setAttribute('aria-label', t('topbar.markAllWaitingSeen'));
    seenAll.lastElementChild?.replaceChildren(t('topbar.markAllSeen'));
  }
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
  for (const m of ws?.mounts.values() ?? []) {
    if (m.rid !== rid) continue;
    const last = m.tv.lastSeq();
    const owned = store.ownership(rid, m.sid).isOwner;
    const id = reattachTermView(l, store, client, rid, m.sid, m.tv, last == null ? null : last + 1n, 'rw');
    if (owned) sizeClaims.set(id, { rid, sid: m.sid });
  }
}

function runnerConnLost(rid, status = 'closed') {
  store.setRunnerStatus(rid, status);
  requests.linkLost(rid);
  dirs.drop(rid);
  closeUndo.drop(rid);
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
  if (j?.op === 'dir_listing') dirs.answer(rid, j.id, j.listing?.entries ?? []);
  else if (j?.op === 'dir_made') dirs.made(rid, j.id, j.path);
  else if (j?.op === 'dir_matches') dirs.found(rid, j.id, j.matches ?? [], !!j.incomplete);
  else if (j?.op === 'error') {
    if (!dirs.answer(rid, j.id, null) && !dirs.made(rid, j.id, undefined, j.message)) dirs.found(rid, j.id, undefined, false, j.message);
  }
  if (j?.op === 'attached' || j?.ev === 'presence' || j?.ev === 'resize_applied') syncOwnership(rid);
  if (j?.ev === 'cursor_visibility') mountOf(rid, j.session_id)?.tv.setCursorVisible(j.visible !== false);
  if (j?.op === 'attached' && typeof j.cursor_visible === 'boolean') {
    for (const m of ws.mounts.values()) if (m.rid === rid && store.myViewId(rid, m.sid) === j.view_id) m.tv.setCursorVisible(j.cursor_visible);
  }
  if (j?.op === 'spawned') askList(rid);
}

const mountOf = (rid, sid) => ws?.mounts.get(`${rid}\n${sid}`) ?? null;

// The page takes the session's size when no view holds it.
function claimSizeIfFree(rid, sid) {
  const l = linkOf(rid);
  const m = mountOf(rid, sid);
  if (!l || !m) return;
  if (store.ownership(rid, sid).ownerViewId) return;
  const viewId = store.myViewId(rid, sid);
  if (!viewId) return;
  l.conn.sendControl({ op: 'claim_size', id: l.nextId(), session_id: sid, view_id: viewId });
  m.tv.adopt();
}

function syncOwnership(rid) {
  for (const m of ws?.mounts.values() ?? []) {
    if (m.rid !== rid) continue;
    const o = store.ownership(rid, m.sid);
    m.tv.setMode(o.isOwner ? 'owner' : 'observer', o.effCols, o.effRows);
  }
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

// ---- requests the shell makes ----

const WAIT_LISTED_MS = 8000;
const RENAME_REPLY_WAIT_MS = 10_000;
const ROOT_ORDER_WAIT_MS = 15_000;
const LAST_START_TYPE_KEY = 'brisel-last-start-type';

function askList(rid) {
  linkOf(rid)?.conn.sendControl({ op: 'list', id: requests.nextId() });
}

function typeOf(rid, type) {
  return store.runners.get(rid)?.commands?.find((c) => c.id === type) ?? null;
}
const typeResumable = (rid, type) => typeOf(rid, type)?.resumable !== false;
const isAgentType = (rid, type) => {
  const c = typeOf(rid, type);
  return !!c && c.resumable !== false && !c.needs_params;
};

// The words of starting a session of a type again.
function startAgainVerb(rid, type) {
  const c = typeOf(rid, type);
  const kind = !c ? 'none' : c.needs_params ? (c.reattaches ? 'screen' : 'ssh') : c.resumable === false ? 'fresh' : 'agent';
  const words = {
    screen: ['Reconnect', 'Reconnecting…'], ssh: ['New connection', 'Opening a new connection…'],
    fresh: ['Restart', 'Restarting session…'], agent: ['Resume', 'Resuming session…'], none: ['Start again', 'Starting again…'],
  }[kind];
  return { kind, label: t(`session.verb.${kind}`, null, words[0]), busy: t(`session.busy.${kind}`, null, words[1]) };
}

function terminateWords(rid, type) {
  const c = typeOf(rid, type);
  let kind = !c ? 'other' : c.needs_params ? (c.reattaches ? 'screen' : 'ssh') : c.resumable === false ? 'fresh' : 'agent';
  if (kind === 'fresh') kind = ['shell', 'sh', 'bash', 'zsh', 'fish', 'pwsh', 'powershell', 'cmd'].includes(type) ? 'shell' : 'other';
  const disconnect = kind === 'ssh' || kind === 'screen';
  const text = {
    agent: 'The agent stops and its terminal closes. Unsaved work is lost.',
    shell: 'The shell ends, and everything running in it ends too. Its terminal closes.',
    ssh: 'The remote shell ends with the connection.',
    screen: 'The screen keeps running on the host, and you can connect to it again.',
    other: 'The session\u2019s process stops and its terminal closes.',
  }[kind];
  const label = disconnect ? t('session.disconnect', null, 'Disconnect') : t('session.terminate', null, 'Terminate');
  return { label, title: disconnect ? t('session.confirm.disconnectTitle', null, 'Disconnect?') : t('session.confirm.terminateTitle', null, 'Terminate session?'),
    text: t(`session.confirm.terminate.${kind}`, null, text), confirm: label };
}

// Runs fn once the store lists the session, or onLost after 8 s.
function whenListed(rid, sid, fn, onLost) {
  if (store.listedSession(rid, sid)) {
    fn();
    return;
  }
  let timer = null;
  const look = () => {
    if (!store.listedSession(rid, sid)) return;
    store.removeEventListener('change', look);
    clearTimeout(timer);
    fn();
  };
  store.addEventListener('change', look);
  timer = setTimeout(() => {
    store.removeEventListener('change', look);
    onLost?.();
  }, WAIT_LISTED_MS);
}

function spawnInFolder(rid, type, folder, onSpawned) {
  const l = linkOf(rid);
  const cmd = type.label && type.label !== type.id ? type.label : typeName(type.id) || type.id;
  const id = `start\n${requests.n + 1}`;
  showToast(t('session.starting', { cmd }, `Starting ${cmd}…`), { entryId: id });
  return requests.start(rid, l?.conn, { op: 'spawn', session_type: type.id, ...(folder ? { cwd: folder } : {}) }, {
    onSpawned: (sid) => {
      askList(rid);
      try {
        localStorage.setItem(LAST_START_TYPE_KEY, type.id);
      } catch { /* storage refused */ }
      if (sid && folder && !type.needs_params && !type.file && type.resumable === false) {
        recordShellStart(rid, type.id, folder, Date.now());
        dashboard?.invalidate();
      }
      if (!sid) return;
      if (onSpawned) onSpawned(sid);
      else whenListed(rid, sid, () => openTerminal(rid, sid));
    },
    onError: (msg) => showToast(t('session.startFailed', { msg }, `Start failed: ${msg}`), { tone: 'error', entryId: id }),
  });
}

// Kept for the page's own tests: a plain start of a type in the default folder.
function startSession(rid, sessionType = 'bash', cwd) {
  return spawnInFolder(rid, typeOf(rid, sessionType) ?? { id: sessionType }, cwd, (sid) => whenListed(rid, sid, () => openTerminal(rid, sid)));
}

const closeUndo = createCloseUndo({
  send: (rid, sid) => linkOf(rid)?.conn.sendControl({ op: 'kill', id: requests.nextId(), session_id: sid }),
  toast: ({ name, ms, keyboard, undo, closed }) => kitToast(t('session.closedUndo', { name }, `Session ${name} closed.`), {
    ms, focus: keyboard, action: { label: t('common.undo', null, 'Undo'), onClick: undo },
    closeLabel: t('common.dismiss', null, 'Dismiss'), onClose: (why) => { if (why !== 'action') closed(); else closed(); } }),
  render: () => { dashboard?.invalidate(); ws?.render(); },
});

function killNow(rid, sid) {
  linkOf(rid)?.conn.sendControl({ op: 'kill', id: requests.nextId(), session_id: sid });
}

function closeSession(rid, sid, { keyboard = false } = {}) {
  const s = store.session(rid, sid);
  if (!s) return;
  if (isExited(s) && !isAgentType(rid, s.session_type)) {
    closeUndo.close(rid, sid, { name: dashboard.rowName(s), keyboard });
  } else killNow(rid, sid);
  if (vs.directSess?.rid === rid && vs.directSess?.sid === sid) {
    vs.directSess = null;
    document.body.classList.remove('drill');
  }
  ws.render();
}

function terminateSession(rid, sid) {
  const s = store.session(rid, sid);
  if (!s) return;
  const w = terminateWords(rid, s.session_type);
  openConfirm({ title: w.title, message: w.text, confirmText: w.confirm, danger: true, onConfirm: () => closeSession(rid, sid) });
}

// A restarted or resumed session comes back under a new id: the panes and
// the direct view that showed the old one take it.
function respawnIntoTile(rid, oldSid, newSid) {
  let shownSomewhere = false;
  for (const w of vs.workspaces) {
    if (w.kind !== 'free') continue;
    for (const l of leaves(w.root)) {
      if (l.sess?.rid === rid && l.sess.sid === oldSid) {
        l.sess = { rid, sid: newSid, key: l.sess.key ?? null };
        shownSomewhere = true;
      }
    }
  }
  if (vs.directSess?.rid === rid && vs.directSess.sid === oldSid) {
    vs.directSess = { rid, sid: newSid, key: vs.directSess.key ?? null };
    shownSomewhere = true;
  }
  const name = dashboard.rowName(store.session(rid, oldSid) ?? { session_id: oldSid });
  whenListed(rid, newSid, () => {
    if (!shownSomewhere) openTerminal(rid, newSid);
    else ws.render();
    saveViews();
  }, () => statusLog.put(`respawn\n${newSid}`, { text: t('session.notOpened', { name },
    `The session ${name} did not open: the machine did not report it in time after starting it.`), state: 'failed' }));
}

// Starts an ended session again: with a changed host key (and no `plain`)
// the old key is forgotten first; `plain` "noScreen" connects without tmux;
// `plain` true uses the type's own verb.
function resumeSession(rid, sid, plain) {
  const l = linkOf(rid);
  const s = store.session(rid, sid);
  if (!l?.conn.isOpen()) {
    showToast(t('session.notConnectedResume', null, 'Machine not connected — cannot resume'), { tone: 'error' });
    return;
  }
  const verb = startAgainVerb(rid, s?.session_type);
  const hostKey = !!s?.host_key_changed && !plain;
  const op = plain === 'noScreen' ? 'resume_without_screen' : hostKey ? 'forget_host_key' : 'resume_session';
  const busy = hostKey ? t('session.busy.hostKey', null, 'Forgetting the old key and reconnecting…') : verb.busy;
  const failed = (msg) => (op === 'forget_host_key' ? t('session.forgetFailed', { error: msg }, `Could not forget the old key: ${msg}`)
    : op === 'resume_without_screen' ? t('session.connectFailed', { msg }, `Connect failed: ${msg}`)
      : t('session.resumeFailed', { error: msg }, `Could not resume: ${msg}`));
  const id = `resume\n${sid}`;
  showToast(busy, { entryId: id });
  requests.start(rid, l.conn, { op, session_id: sid }, {
    respawnOf: `${rid}\n${sid}`,
    onSpawned: (newSid) => { if (newSid) respawnIntoTile(rid, sid, newSid); },
    onError: (msg) => showToast(failed(msg), { tone: 'error', entryId: id }),
  });
}

// What the notice over an ended session offers.
function endedActs(rid, sid) {
  const s = store.session(rid, sid);
  if (!s) return {};
  const acts = {};
  if (linkOf(rid)?.conn.isOpen()) {
    const verb = startAgainVerb(rid, s.session_type);
    const tip = t(`session.verbTip.${verb.kind}`, null, VERB_TIPS[verb.kind]);
    const hk = s.host_key_changed;
    if (hk) {
      acts.resume = { label: t('session.verb.hostKey', null, 'Forget the old key and reconnect'),
        title: t('session.verbTip.hostKey', { host: hk.host, fingerprint: hk.fingerprint },
          'Removes the old key of the host {host} from the list of known hosts and connects again; ssh then asks whether you accept the new key {fingerprint}'),
        onClick: () => resumeSession(rid, sid) };
      acts.again = { label: verb.label, title: tip, onClick: () => resumeSession(rid, sid, true) };
    } else if (isStartable(typeResumable(rid, s.session_type), s)) acts.resume = { label: verb.label, title: tip, onClick: () => resumeSession(rid, sid) };
    if (s.tmux_missing) {
      acts.plain = { label: t('session.verb.noScreen', null, 'Connect without a screen'),
        title: t('session.verbTip.noScreen', null, 'Connects to the same server again as a plain SSH connection, without tmux. If it drops, everything running in it ends.'),
        onClick: () => resumeSession(rid, sid, 'noScreen') };
    }
  }
  acts.close = { label: t('ended.close', null, 'Close'), title: t('ended.closeTip', null, 'Close this session — it is gone from the list'),
    onClick: () => closeSession(rid, sid) };
  return acts;
}

// What the restart notice over a pane offers: putting the machine's restart
// off (the keyboard goes back to the terminal), restarting at once, and
// hiding the note of a restart the machine made.
const hiddenRestarts = new Set();
const restartKey = (r) => `${r.at_ms}\n${r.to}\n${r.why}`;
function restartActs(rid, sid) {
  const l = linkOf(rid);
  return {
    notNow: () => {
      if (!l?.conn.isOpen()) {
        showToast(t('session.notConnectedPutOff', null, 'Machine not connected — cannot put the restart off'), { tone: 'error' });
        return;
      }
      l.conn.sendControl({ op: 'put_off_restart', id: requests.nextId(), session_id: sid });
      ws.mounts.get(`${rid}\n${sid}`)?.tv.focus();
    },
    restartNow: () => restartNow(rid, sid),
    hide: () => {
      const r = store.session(rid, sid)?.restarted_by_runner;
      if (r) hiddenRestarts.add(`${sid}\n${restartKey(r)}`);
      ws.refresh();
    },
  };
}

const VERB_TIPS = {
  screen: 'Reconnect — the session on the far side is still running',
  ssh: 'New connection — a fresh terminal on the same machine',
  fresh: 'Start it again in the same folder',
  agent: 'Resume this session — spawn a fresh agent continuing it',
  none: 'Start this session again',
};

function restartSession(rid, sid) {
  if (!linkOf(rid)?.conn.isOpen()) {
    showToast(t('session.notConnectedRestart', null, 'Machine not connected — cannot restart'), { tone: 'error' });
    return;
  }
  openConfirm({
    title: t('session.restartTitle', null, 'Restart session?'),
    message: t('session.restartText', null, 'The session stays where it is; only its process is stopped and started again. An agent continues its conversation if it has one; only what it was doing at that moment is cut off.'),
    confirmText: t('session.verb.fresh', null, 'Restart'), danger: true,
    onConfirm: () => restartNow(rid, sid),
  });
}

function restartNow(rid, sid) {
  const l = linkOf(rid);
  if (!l?.conn.isOpen()) {
    showToast(t('session.notConnectedRestart', null, 'Machine not connected — cannot restart'), { tone: 'error' });
    return;
  }
  const id = `restart\n${sid}`;
  showToast(t('session.restarting', null, 'Restarting session…'), { entryId: id });
  requests.start(rid, l.conn, { op: 'restart', session_id: sid }, {
    respawnOf: `${rid}\n${sid}`,
    onSpawned: (newSid) => { if (newSid && newSid !== sid) respawnIntoTile(rid, sid, newSid); },
    onError: (msg) => showToast(t('session.restartFailed', { error: msg }, `Could not restart: ${msg}`), { tone: 'error', entryId: id }),
  });
}

function restoreSession(rid, item, { mode, onSpawned } = {}) {
  const l = linkOf(rid);
  const id = `restore\n${item.session_id}`;
  showToast(mode === 'fork' ? t('session.openingAsNew', null, 'Opening as new…') : t('session.restoring', null, 'Restoring session…'), { entryId: id });
  requests.start(rid, l?.conn, { op: 'restore_session', session_id: item.session_id, ...(mode ? { mode } : {}) }, {
    onSpawned: (sid) => {
      askList(rid);
      l?.conn.sendControl({ op: 'list_restorable', id: requests.nextId() });
      if (sid) whenListed(rid, sid, () => (onSpawned ? onSpawned(sid) : openTerminal(rid, sid)));
    },
    onError: (msg) => showToast(t('session.restoreFailed', { error: msg }, `Could not restore the saved session: ${msg}`), { tone: 'error', entryId: id }),
  });
}

function dismissRestore(rid) {
  const l = linkOf(rid);
  if (!l?.conn.isOpen()) return;
  l.conn.sendControl({ op: 'restore_sessions', id: requests.nextId(), session_ids: [] });
  l.conn.sendControl({ op: 'list_restorable', id: requests.nextId() });
}

const restoreAll = createRestoreAll({
  ask: (rid, request, waitMs) => requests.ask(rid, linkOf(rid)?.conn, request, waitMs),
  runnerName: (rid) => store.runners.get(rid)?.name || store.runners.get(rid)?.label || rid,
  redraw: () => dashboard?.invalidate(),
  log: (id, entry) => statusLog.put(id, entry),
  list: (rid) => {
    askList(rid);
    linkOf(rid)?.conn.sendControl({ op: 'list_restorable', id: requests.nextId() });
  },
  t,
});

const renames = new Map();
async function renameSession(rid, sid, name) {
  const l = linkOf(rid);
  const mark = {};
  renames.set(sid, mark);
  statusLog.remove?.(`rename\n${rid}\n${sid}`);
  const reply = await requests.ask(rid, l?.conn, { op: 'rename_session', session_id: sid, name }, RENAME_REPLY_WAIT_MS);
  if (renames.get(sid) !== mark) return;
  renames.delete(sid);
  const s = store.session(rid, sid);
  let reason = null;
  if (reply?.op === 'ok') reason = null;
  else if (s && isExited(s)) reason = t('session.renameEnded', null, 'the session has ended');
  else if (!reply) reason = t('session.renameNoAnswer', { seconds: 10 }, 'the machine did not answer within 10 s, try again');
  else reason = errorText(reply) || 'failed';
  if (reason) statusLog.put(`rename\n${rid}\n${sid}`, { text: t('session.notRenamed', { name, reason }, `Session ${name} was not renamed: ${reason}`), state: 'failed' });
  askList(rid);
}

// "seen" goes once per unread mark of a session.
const seenSent = new Map();
function markSeen(rid, sid, force = false) {
  const s = store.session(rid, sid);
  if (!s?.unread) return;
  const mark = `${s.unread_at}`;
  if (!force && seenSent.get(`${rid}\n${sid}`) === mark) return;
  seenSent.set(`${rid}\n${sid}`, mark);
  linkOf(rid)?.conn.sendControl({ op: 'seen', id: requests.nextId(), session_id: sid });
}

// ---- views ----

const vs = createViewState();
let dashboard = null;
let ws = null;
const dirs = createDirListings({
  request: (rid, path, files) => sendIfOpen(rid, { op: 'browse_dir', path: path ?? null, ...(files ? { include_files: true } : {}) }),
  make: (rid, parent, name) => sendIfOpen(rid, { op: 'make_dir', parent, name }),
  find: (rid, query, files) => sendIfOpen(rid, { op: 'search_dirs', query, ...(files ? { include_files: true } : {}) }),
});
const pickStates = new Map();
const dashboardHandlers = {};

function sendIfOpen(rid, msg) {
  const l = linkOf(rid);
  if (!l?.conn.isOpen()) return null;
  const id = l.nextId();
  l.conn.sendControl({ ...msg, id });
  return id;
}

function stableKey(rid, s) {
  if (!s?.agent_uuid) return null;
  const r = store.runners.get(rid);
  return `${r?.provider_id || rid}~${s.agent_uuid}`;
}

function openTerminal(rid, sid) {
  const w = vs.active();
  if (w.kind === 'free') {
    placeInActiveFreeView(rid, sid);
    return;
  }
  markSeen(rid, sid);
  document.body.classList.add('drill');
  vs.directDetail = null;
  if (!(vs.directSess?.rid === rid && vs.directSess.sid === sid)) {
    ws.faces.delete('direct');
    vs.directSess = { rid, sid, key: stableKey(rid, store.session(rid, sid)) };
    ws.render();
  }
  dashboard.setActive(rid, sid);
  mountOf(rid, sid)?.tv.focus();
  saveViews();
}

function openDirect(rid, sid) {
  vs.activeWs = 0;
  openTerminal(rid, sid);
}

function placeInActiveFreeView(rid, sid) {
  document.body.classList.add('drill');
  const r = resolveSidebarOpen(vs.workspaces, vs.activeWs, vs.focusedPaneId, rid, sid);
  if (r.kind === 'focus') ws.focusPane(r.leaf.id);
  else if (r.kind === 'fill') ws.placeInNode(r.leaf, rid, sid);
  else if (r.kind === 'switch') {
    ws.switchView(vs.workspaces.indexOf(r.view));
    ws.focusPane(r.leaf.id);
  } else openDirect(rid, sid);
  saveViews();
}

// A desktop notification's click or the attention badge: the session is
// shown where a view already holds it, else in the direct view.
function openForAttention(rid, sid) {
  markSeen(rid, sid);
  document.body.classList.add('drill');
  const r = resolveAttentionOpen(vs.workspaces, vs.activeWs, vs.directSess, rid, sid);
  if (r.kind === 'focus') ws.focusPane(r.leaf.id);
  else if (r.kind === 'focus-direct') mountOf(rid, sid)?.tv.focus();
  else if (r.kind === 'switch') {
    ws.switchView(vs.workspaces.indexOf(r.view));
    ws.focusPane(r.leaf.id);
  } else openDirect(rid, sid);
}

const attentionOpened = new Set();
function waitingSessions() {
  const out = [];
  for (const r of store.orderedRunners) {
    for (const s of r.sessions.values()) {
      if (s.unread && !s.muted) out.push({ rid: r.id, sid: s.session_id, since: s.unread_since || 0 });
    }
  }
  return out;
}

function drawAttention() {
  const waiting = waitingSessions();
  const badge = $('brisel-badge');
  const all = $('seen-all');
  if (badge) {
    badge.hidden = !waiting.length;
    badge.textContent = tn('attention.waiting', waiting.length);
  }
  if (all) all.hidden = !waiting.length;
  tellAttentionSinks(attentionState(store.orderedRunners));
}

function jumpToWaiting() {
  const waiting = waitingSessions();
  const keys = new Set(waiting.map((w) => `${w.rid}\n${w.sid}`));
  for (const k of [...attentionOpened]) if (!keys.has(k)) attentionOpened.delete(k);
  const next = nextWaiting(waiting, attentionOpened);
  if (!next) return;
  attentionOpened.add(`${next.rid}\n${next.sid}`);
  openForAttention(next.rid, next.sid);
}

function openSessionFromSidebar(rid, sid) {
  const w = vs.active();
  if (w.kind === 'free' || (w.kind === 'direct' && vs.directSess?.rid === rid && vs.directSess.sid === sid)) {
    openTerminal(rid, sid);
    return;
  }
  const holder = vs.workspaces.find((v) => v.kind === 'free' && leaves(v.root).some((l) => l.sess?.rid === rid && l.sess.sid === sid));
  if (holder) {
    ws.switchView(vs.workspaces.indexOf(holder));
    placeInActiveFreeView(rid, sid);
  } else openTerminal(rid, sid);
}

function mountTerm(rid, sid) {
  placedAt.set(`${rid}\n${sid}`, Date.now());
  const l = linkOf(rid);
  if (!l) return null;
  const host = document.createElement('div');
  host.className = 'termhost';
  const tv = new TermView(host, l.conn, uuidToBytes(sid), {
    rid, store, nextId: l.nextId,
    onResync: (view) => resetTermView(l, store, client, rid, sid, view, 'rw'),
  });
  const attachId = reattachTermView(l, store, client, rid, sid, tv, null, 'rw');
  sizeClaims.set(attachId, { rid, sid });
  return { rid, sid, tv, host };
}

function unmountTerm(m) {
  m.tv.dispose();
  m.host.remove();
}

function folderPick(rid, type, chosen, place, words = {}) {
  const r = store.runners.get(rid);
  if (!r) return;
  const key = `${rid}\n${type.file ? 'file' : 'dir'}`;
  if (!pickStates.has(key)) pickStates.set(key, ownPickState());
  const dlg = mountFolderDialog({
    runner: () => ({ id: rid, label: r.label, name: r.name, roots: r.roots?.length ? r.roots : r.home ? [r.home] : [], default_cwd: r.default_cwd }),
    state: pickStates.get(key),
    load: dirs.load,
    kind: type.file ? 'file' : 'dir',
    title: words.title,
    useWord: words.use,
    onChoose: (path) => chosen(path),
    reorderRoots: () => canSetRootOrder(rid),
    onRootOrder: (id, order) => {
      if (!linkOf(id)?.conn.isOpen()) {
        showToast(t('session.notConnected', null, 'Machine not connected'), { tone: 'error' });
        dlg.resetRoots();
        return;
      }
      sendRootOrder(id, order).then((ok) => { if (!ok) dlg.resetRoots(); });
    },
  });
  void place;
}

// The order of a machine's browse roots, when its settings allow changing it.
const canSetRootOrder = (rid) => !!store.runners.get(rid)?.settings?.caps?.can_set_browse_roots;
const sendRootOrder = createRootOrder({
  conn: (rid) => (linkOf(rid)?.conn.isOpen() ? linkOf(rid).conn : null),
  settings: (rid) => store.runners.get(rid)?.settings,
  ask: (rid, conn, req) => requests.ask(rid, conn, req, ROOT_ORDER_WAIT_MS).then((reply) => {
    if (reply && reply.op !== 'error') askAgain(rid, ['list_dirs', 'get_runner_settings']);
    return reply;
  }),
  refused: (rid, message, answered) => {
    if (answered) showToast(t('settings.refused', { msg: message || 'rejected' }, 'Settings: {msg}'), { tone: 'error' });
    askAgain(rid, ['get_runner_settings']);
  },
});

function askAgain(rid, ops) {
  const l = linkOf(rid);
  if (l?.conn.isOpen()) for (const op of ops) l.conn.sendControl({ op, id: l.nextId() });
}

function onNew(rid, type, path, event, place) {
  if (type.needs_params) return;
  if (!path) {
    folderPick(rid, type, (p) => onNew(rid, type, p, event, place), place);
    return;
  }
  const background = !!(event?.ctrlKey || event?.metaKey);
  spawnInFolder(rid, type, path, (sid) => {
    if (background) return;
    whenListed(rid, sid, () => showStarted(rid, sid, place));
  });
}

// A session just started goes into the pane it was asked from when that
// is still empty, else into the direct view.
function showStarted(rid, sid, place) {
  const w = vs.active();
  const node = place && w.kind === 'free' ? findNode(w.root, place) : null;
  if (node && !node.sess) ws.placeInNode(node, rid, sid);
  else openTerminal(rid, sid);
  dashboard.revealActive(rid, sid);
  saveViews();
}

// A drop of a row that first starts a session, then places it.
function startFromDrag(d, place) {
  if (d.kind === 'restore') restoreSession(d.rid, d.item, { onSpawned: (sid) => place(d.rid, sid) });
  else if (d.kind === 'new') {
    const type = typeOf(d.rid, d.cmd);
    if (type) spawnInFolder(d.rid, type, d.cwd, (sid) => whenListed(d.rid, sid, () => place(d.rid, sid)));
  }
}

function sessionMenu(rid, sid, anchor, node, point) {
  const s = store.session(rid, sid);
  const may = true;
  const liveNow = !!s && !isExited(s) && store.runners.get(rid)?.status === 'open';
  const items = [];
  if (!node) {
    items.push({ id: 'settings', label: t('menu.settings', null, 'Settings'), onClick: () => {
      openDirect(rid, sid);
      ws.faces.set('direct', 'detail');
      ws.render();
    } });
    const free = vs.freeViews();
    for (const w of free) {
      items.push({ id: 'open-in', label: `${t('menu.openInPane', null, 'Open in pane…')} ${w.name}`,
        onClick: () => ws.openInView(w, { kind: 'session', rid, sid }) });
    }
  }
  if (may && s && typeOf(rid, s.session_type)?.renamable === true && s.part !== 'maintainer') {
    items.push({ id: 'rename', label: t('common.rename', null, 'Rename…'), onClick: () => dashboard.startRenameSession(rid, sid) });
  }
  if (may && liveNow) items.push({ id: 'redraw', label: t('menu.redraw', null, 'Redraw'),
    onClick: () => linkOf(rid)?.conn.sendControl({ op: 'redraw', id: requests.nextId(), session_id: sid }) });
  const m = mountOf(rid, sid);
  if (m) items.push({ id: 'reset', label: t('menu.resetTerminal', null, 'Reset terminal'), onClick: () => {
    const l = linkOf(rid);
    if (l) resetTermView(l, store, client, rid, sid, m.tv, 'rw');
  } });
  if (may && liveNow) items.push({ id: 'restart', label: t('session.verb.fresh', null, 'Restart'), danger: true, onClick: () => restartSession(rid, sid) });
  if (may && s && isExited(s) && typeResumable(rid, s.session_type)) {
    items.push({ id: 'start-again', label: startAgainVerb(rid, s.session_type).label, onClick: () => resumeSession(rid, sid) });
  }
  if (may && liveNow) items.push({ id: 'terminate', label: terminateWords(rid, s.session_type).label, danger: !node, onClick: () => terminateSession(rid, sid) });
  if (may && s && isExited(s)) items.push({ id: 'close', label: t('ended.close', null, 'Close'), onClick: () => closeSession(rid, sid) });
  return openMenu(anchor ?? point, items, { label: t('panes.actions', null, 'Session actions') });
}

function paneMenu(node, anchor) {
  const items = [];
  const sess = node.sess;
  const direct = node.id === 'direct';
  if (sess) {
    // the session's own actions, then the pane's
    const s = store.session(sess.rid, sess.sid);
    if (s && !isExited(s) && store.runners.get(sess.rid)?.status === 'open') {
      items.push({ id: 'redraw', label: t('menu.redraw', null, 'Redraw'),
        onClick: () => linkOf(sess.rid)?.conn.sendControl({ op: 'redraw', id: requests.nextId(), session_id: sess.sid }) });
      items.push({ id: 'restart', label: t('session.verb.fresh', null, 'Restart'), danger: true, onClick: () => restartSession(sess.rid, sess.sid) });
      items.push({ id: 'terminate', label: terminateWords(sess.rid, s.session_type).label, danger: true, onClick: () => terminateSession(sess.rid, sess.sid) });
    } else if (s && isExited(s)) {
      items.push({ id: 'start-again', label: startAgainVerb(sess.rid, s.session_type).label, onClick: () => resumeSession(sess.rid, sess.sid) });
      items.push({ id: 'close', label: t('ended.close', null, 'Close'), onClick: () => closeSession(sess.rid, sess.sid) });
    }
    if (ws.mounts.has(`${sess.rid}\n${sess.sid}`)) {
      items.push({ id: 'find', label: t('menu.find', null, 'Find…'), keys: boundKeys['pane.find']?.[0], onClick: () => ws.openFindBar(node) });
    }
  }
  if (!direct) {
    items.push({ separator: true },
      { id: 'split-right', label: t('menu.splitRight', null, 'Split right'), onClick: () => ws.splitNode(node, 'row') },
      { id: 'split-down', label: t('menu.splitDown', null, 'Split down'), onClick: () => ws.splitNode(node, 'col') },
      { separator: true },
      { id: 'close-pane', label: t('menu.closePane', null, 'Close pane'), onClick: () => ws.closeNode(node) });
  }
  return openMenu(anchor, items, { label: t('panes.actions', null, 'Session actions') });
}

// ---- documents shared through the hub ----

const docs = createDocs({
  origin,
  canSend: () => !!control && store.gatewayReachable,
  sendControl: (msg) => sendControl(msg),
  views: {
    current: () => vs.freeViews(),
    apply: (views) => {
      const direct = vs.workspaces[0];
      const activeId = vs.active()?.id;
      for (const v of views) dropRepeatedSessions(v);
      vs.raisePid(views);
      vs.workspaces = [direct, ...views];
      const i = vs.workspaces.findIndex((w) => w.id === activeId);
      vs.activeWs = i >= 0 ? i : 0;
      ws.render();
    },
    firstName: () => t('viewSets.newName', { n: 1 }, 'Set {n}'),
  },
  ownlist: { apply: (order) => dashboard.setOwnOrder(order) },
  sshbook: { apply: () => {
    dashboard?.invalidate();
    sshBook?.changed();
  } },
  recents: { apply: () => dashboard?.invalidate() },
  keymap: { apply: (doc) => {
    bindKeys(doc);
    settings?.changed('shortcuts');
  } },
  runnerOrder: { apply: (order) => store.setRunnerOrder(order) },
  onLost: () => showToast(t('docs.lost', null, 'A change made just before the connection dropped was not saved.'), { tone: 'error' }),
  onFrozen: (name) => name !== 'sshbook' && showToast(t('docs.frozen', null, 'These settings were saved by a newer version of Brisel Tamo — this window only reads them and does not save its changes.'), { tone: 'error' }),
  onTooBig: () => showToast(t('viewSets.tooBig', null, 'The view sets are too large to save. Close some views or delete a set.'), { tone: 'error' }),
});

const ssh = createSshActions({
  store, docs, requests, linkOf, showToast, openConfirm, openMenu, whenListed, showStarted,
  renameSession: (rid, sid, name) => renameSession(rid, sid, name),
});

let saveTimer = null;
function saveViews() {
  clearTimeout(saveTimer);
  saveTimer = null;
  docs.saveViews({ directSess: vs.directSess, wsPid: vs.wsPid, activeWs: vs.active()?.kind === 'free' ? vs.activeWs : 0 });
}
function saveSoon() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(saveViews, 250);
}

function loadViews() {
  const item = docs.loadViews();
  if (!item) return;
  const views = withoutWebLeaves(item.views).filter((v) => v.kind === 'free');
  if (!validWorkspaceViews(views)) return;
  for (const v of views) dropRepeatedSessions(v);
  vs.workspaces = [vs.workspaces[0], ...views];
  vs.raisePid(views);
  if (Number.isInteger(item.wsPid)) vs.wsPid = Math.max(vs.wsPid, item.wsPid);
  vs.activeWs = Math.min(Math.max(0, item.activeWs | 0), vs.workspaces.length - 1);
  const d = item.directSess;
  if (d && typeof d.rid === 'string' && typeof d.sid === 'string') vs.directSess = { rid: d.rid, sid: d.sid, key: d.key ?? null };
}

// Panes follow sessions that come back under new ids with the same stable key.
function rebindRefs() {
  const byKey = new Map();
  for (const r of store.runners.values()) {
    if (r.status !== 'open') continue;
    for (const s of r.sessions.values()) {
      const k = stableKey(r.id, s);
      if (k && !isExited(s)) byKey.set(k, { rid: r.id, sid: s.session_id });
    }
  }
  let changed = false;
  const rebind = (ref) => {
    if (!ref?.key || store.listedSession(ref.rid, ref.sid)) return ref;
    const hit = byKey.get(ref.key);
    if (!hit || (hit.rid === ref.rid && hit.sid === ref.sid)) return ref;
    changed = true;
    return { ...hit, key: ref.key };
  };
  for (const w of vs.workspaces) if (w.kind === 'free') for (const l of leaves(w.root)) if (l.sess) l.sess = rebind(l.sess);
  if (vs.directSess) vs.directSess = rebind(vs.directSess);
  return changed;
}

// A session that left its machine's lists empties its pane once the
// machine is open and settled, unless it can be restored; the direct view
// goes back to the dashboard.
const placedAt = new Map();
const PLACED_GRACE_MS = 8000;
function dropGonePanes() {
  const now = Date.now();
  const gone = (ref) => {
    const r = store.runners.get(ref.rid);
    if (!r || r.status !== 'open' || !r.listed || settling.has(ref.rid) || !linkOf(ref.rid)) return false;
    if (store.listedSession(ref.rid, ref.sid) || r.restorable.some((x) => x.session_id === ref.sid)) return false;
    return now - (placedAt.get(`${ref.rid}\n${ref.sid}`) ?? 0) > PLACED_GRACE_MS;
  };
  let changed = false;
  const w = vs.active();
  if (w.kind === 'free') {
    for (const l of leaves(w.root)) {
      if (l.sess && gone(l.sess)) {
        l.sess = null;
        changed = true;
      }
    }
  } else if (vs.directSess && gone(vs.directSess)) {
    vs.directSess = null;
    document.body.classList.remove('drill');
    changed = true;
  }
  return changed;
}

function viewBadges(rid, sid) {
  const out = [];
  vs.workspaces.forEach((w, index) => {
    if (w.kind !== 'free') return;
    let num = 0;
    for (const l of leaves(w.root)) {
      if (!l.sess) continue;
      num++;
      if (l.sess.rid === rid && l.sess.sid === sid) {
        out.push({ num, colour: w.color ?? 'var(--accent)', name: w.name, index, paneId: l.id, inverse: index !== vs.activeWs });
      }
    }
  });
  return out;
}

function goToBadge(b) {
  ws.switchView(b.index);
  ws.focusPane(b.paneId);
  document.body.classList.add('drill');
}

// ---- the session detail ----

const sounds = createSessionSounds({
  soundOn: soundSwitchOn,
  sendMute: (rid, sid, on) => linkOf(rid)?.conn.sendControl({ op: 'mute', id: requests.nextId(), session_id: sid, on }),
});
let soundList = [];
const detailTabs = new Map();   // rid \n sid -> the detail's shown tab

// The detail's notification tab: the session's sound mode and its own sound.
function soundOf(r, s) {
  const own = sounds.own(r, s);
  const redraw = () => ws.render();
  return {
    mode: sounds.shown(r, s), globalOn: soundSwitchOn(), own,
    onCycle: () => {
      if (sounds.cycle(r, s).changed) redraw();
    },
    onOverride: (on) => {
      if (on) sounds.override(r, s);
      else sounds.setOwn(r, s, null);
      redraw();
    },
    picker: own == null ? null : createSoundPicker({ value: own, sounds: soundList, onSelect: (id) => sounds.setOwn(r, s, id) }),
  };
}

function sessionDetail(rid, sid, onHide) {
  const s = store.session(rid, sid) ?? { session_id: sid };
  const type = typeOf(rid, s.session_type);
  const dead = isExited(s);
  const verb = startAgainVerb(rid, s.session_type);
  const actions = sessionDetailActions({ dead, resumable: typeResumable(rid, s.session_type), resumeLabel: verb.label });
  const o = store.ownership(rid, sid);
  return buildSessionDetail({
    stateWord: stateWord(displayState(s)), target: s.target, base: baseName(s.cwd), cols: o.effCols, rows: o.effRows,
    agent: type?.label || s.session_type, sid, lastPrompt: s.last_prompt, takesCompactAt: !!type?.takes_compact_at,
    compactApplied: s.ctx?.compactAt ?? null, compactChosen: s.compact_at ?? null, compactSource: s.ctx?.compactAtSource,
    withheld: s.plugins_withheld, needsParams: !!type?.needs_params,
  }, {
    el, actions,
    sound: store.runners.get(rid) && s.session_type ? soundOf(store.runners.get(rid), s) : null,
    tab: detailTabs.get(`${rid}\n${sid}`),
    onHide,
    onTab: (id) => {
      detailTabs.set(`${rid}\n${sid}`, id);
      ws.render();
    },
    onAction: (a) => { if (a.id === 'resume') resumeSession(rid, sid); },
    onCompactAt: async (percent) => {
      const reply = await requests.ask(rid, linkOf(rid)?.conn, { op: 'set_compact_at', session_id: sid, percent }, 10_000);
      if (reply?.op === 'error') showToast(t('detail.compactFailed', { msg: errorText(reply) }, `The threshold was not set: ${errorText(reply)}`), { tone: 'error' });
      ws.render();
    },
  });
}

// ---- the recent detail in the direct view ----

function inspectRecent(rid, row) {
  const r = store.runners.get(rid);
  const type = typeOf(rid, row.session_type);
  const live = row.live_session_id ? store.session(rid, row.live_session_id) : null;
  const { actions, why } = recentActions(row, !!type?.forkable, false, false, startAgainVerb(rid, row.session_type).label);
  const act = (a) => {
    const go = () => {
      const item = row._restorable;
      if (a.id === 'reattach') openTerminal(rid, row.live_session_id);
      else if (a.id === 'restore') restoreSession(rid, item);
      else if (a.id === 'restore-fork') restoreSession(rid, item, { mode: 'fork' });
      else if (a.id === 'restore-anyway') restoreSession(rid, item, { mode: 'anyway' });
      else if (a.id === 'restore-dismiss') {
        linkOf(rid)?.conn.sendControl({ op: 'restore_session', id: requests.nextId(), session_id: item.session_id, mode: 'dismiss' });
        linkOf(rid)?.conn.sendControl({ op: 'list_restorable', id: requests.nextId() });
        vs.directDetail = null;
        ws.render();
      } else if (a.id === 'resume') dashboardHandlers.onResumeRecent(rid, row);
    };
    if (a.confirm) openConfirm({ title: a.confirm.title, message: a.confirm.message, confirmText: a.label, danger: true, onConfirm: go });
    else go();
  };
  vs.directDetail = () => buildRecentDetail(row, { liveState: live ? displayState(live) : null, actions, why, onAction: act });
  vs.directSess = null;
  vs.activeWs = 0;
  document.body.classList.add('drill');
  ws.render();
  void r;
}

// ---- the machine order ----

// The cards in a new order (by the machine menu, a drag or the keyboard),
// kept in the machine order document and announced.
function reorderRunners(next, rid) {
  docs.saveRunnerOrder(moveRunnerOrder(docs.runnerOrder(), next, Date.now()));
  const name = store.runners.get(rid)?.name || store.runners.get(rid)?.label || rid;
  const live = $('live');
  if (live) live.textContent = runnerMovedText(name, next, rid, runnerOrderLabels());
}

function runnerMenu(anchor, rid) {
  const ids = store.orderedRunners.map((r) => r.id);
  return openMenu(anchor, runnerMoveItems({ ids, id: rid, labels: runnerOrderLabels(), onMove: (next) => reorderRunners(next, rid) }),
    { label: t('machine.menuLabel', null, 'Machine') });
}

// ---- view sets ----

function showSetViews(views) {
  const direct = vs.workspaces[0];
  for (const v of views) dropRepeatedSessions(v);
  vs.raisePid(views);
  vs.workspaces = [direct, ...views];
  vs.activeWs = views.length ? 1 : 0;
  vs.focusedPaneId = null;
  ws.render();
  saveViews();
}

const setFailure = (why) => showToast(why === 'many' ? t('viewSets.tooMany', { max: 20 }, 'There can be at most 20 view sets.')
  : t('viewSets.tooBig', null, 'The view sets are too large to save. Close some views or delete a set.'), { tone: 'error' });

function newSet(from) {
  const ops = docs.setOps;
  const list = ops.list();
  const views = from === 'current' ? copyViews(withoutWebLeaves(vs.freeViews()), vs.nextPid) : [];
  const set = { id: newSetId(list), name: newSetName(list, t('viewSets.newName', null, 'Set {n}')), views };
  const r = ops.create(set);
  if (r.refused) setFailure(r.refused);
  else showSetViews(r.views);
}

function renameSet(id) {
  const ops = docs.setOps;
  const cur = ops.list().find((x) => x.id === id);
  if (!cur) return;
  const input = el('input', { type: 'text', class: 'bt-input view-set-rename', 'aria-label': t('viewSets.nameLabel', null, 'Set name') });
  input.value = cur?.name ?? '';
  const ok = el('button', { type: 'button', class: 'bt-btn bt-btn--primary', text: t('common.ok', null, 'OK') });
  const cancel = el('button', { type: 'button', class: 'bt-btn', text: t('common.cancel', null, 'Cancel') });
  const dlg = openDialog({ title: t('viewSets.rename', null, 'Rename set'), body: input, actions: [cancel, ok], escape: true, focus: input });
  const done = () => {
    if (ops.rename(cur.id, input.value)) saveViews();
    dlg.close();
    ws.render();
  };
  ok.addEventListener('click', done);
  cancel.addEventListener('click', () => dlg.close());
  input.addEventListener('keydown', (e) => { if (e.key === 'Enter') done(); });
}

function deleteSet(id) {
  const ops = docs.setOps;
  const r = ops.remove(id);
  if (!r) return;
  if (r.views) showSetViews(r.views);
  else {
    ws.render();
    saveViews();
  }
  kitToast(t('viewSets.deleted', { name: r.removed.name }, `Set “${r.removed.name}” deleted`), {
    action: { label: t('common.undo', null, 'Undo'), onClick: () => {
      const back = ops.putBack(r);
      if (back.refused) return setFailure(back.refused);
      if (r.wasActive) {
        const views = ops.switchTo(r.removed.id);
        if (views) showSetViews(views);
      } else saveViews();
      return ws.render();
    } },
    closeLabel: t('common.dismiss', null, 'Dismiss'),
  });
}

// The set switcher of the view strip: the sets and the one on screen.
function viewSets() {
  const ops = docs.setOps;
  return { sets: viewSetsOf(ops.list()), active: ops.active(), labels: viewSetsLabels() };
}

function onViewSet({ action, id, from }) {
  if (action === 'pick') {
    const views = docs.setOps.switchTo(id);
    if (views) showSetViews(views);
  } else if (action === 'new') newSet(from);
  else if (action === 'rename') renameSet(id);
  else if (action === 'delete') deleteSet(id);
}

// ---- shortcuts ----

// The chords bound now: the defaults with the user's overrides for this
// system that may be bound.
let boundKeys = bindings(isMac());
function bindKeys(doc) {
  const mac = isMac();
  const overrides = readOverrides(JSON.stringify(doc ?? {}), osKey(mac, isLinux()));
  boundKeys = bindings(mac, acceptedOverrides(mac, overrides).accepted);
}

// An arrow key on a machine card's head that can still move that way is the card's.
function cardCanMove(e) {
  const card = e.target.closest?.('.bt-conncard__head')?.closest('.runner-card');
  if (!card || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return false;
  const cards = [...document.querySelectorAll('.runner-card')];
  const i = cards.indexOf(card);
  return cards.length > 1 && (e.key === 'ArrowUp' ? i > 0 : i < cards.length - 1);
}

function onShortcut(e) {
  if (e.defaultPrevented || document.querySelector('dialog[open]') || menuOpen() || shortcutsPage.recording()) return;
  const hit = shortcutFor(e, boundKeys);
  if (!hit) {
    if (!e.ctrlKey && !e.metaKey && !e.altKey && !e.target.closest?.('input, textarea, select, .xterm')) {
      const rid = sidebarRunner();
      if (rid && (e.key === 'n' || e.key === 'r')) {
        e.preventDefault();
        dashboard.openTab(rid, e.key === 'n' ? 'new' : 'open');
      }
    }
    return;
  }
  if (e.repeat && !hit.repeat) return;
  if (hit.op === 'pane.find' && !ws.findTarget()) return;
  // stepping a file history needs a pane that shows a watched file, and no pane
  // of this page does: the key goes on to the terminal (Ctrl+[ is its Escape)
  if (hit.op === 'pane.nav') return;
  if (cardCanMove(e)) return;
  e.preventDefault();
  e.stopPropagation();
  const w = vs.active();
  const focused = () => (w.kind === 'free' ? findNode(w.root, vs.focusedPaneId) ?? leaves(w.root)[0] : null);
  switch (hit.op) {
    case 'tab.new': ws.addFreeView(); break;
    case 'close':
      if (w.kind === 'free') {
        if (leaves(w.root).length > 1) ws.closeNode(focused());
        else ws.removeWorkspace(w);
      }
      break;
    case 'tab.step': {
      const n = vs.workspaces.length;
      ws.switchView((vs.activeWs + hit.arg + n) % n);
      break;
    }
    case 'tab.goto': {
      const v = vs.freeViews()[hit.arg];
      if (v) ws.switchView(vs.workspaces.indexOf(v));
      break;
    }
    case 'tab.direct': ws.switchView(0); break;
    case 'tab.move': {
      if (w.kind !== 'free') break;
      const i = vs.activeWs;
      const j = i + hit.arg;
      if (vs.workspaces[j]?.kind !== 'free') break;
      [vs.workspaces[i], vs.workspaces[j]] = [vs.workspaces[j], vs.workspaces[i]];
      vs.activeWs = j;
      ws.render();
      break;
    }
    case 'pane.split': if (w.kind === 'free') ws.splitNode(focused(), hit.arg); break;
    case 'pane.focus': ws.focusNeighbour(hit.arg); break;
    case 'session.step': dashboard.stepSession(hit.arg); break;
    case 'session.quick': quickLaunch(); break;
    case 'pane.find': ws.openFindBar(); break;
    case 'viewset.menu': ViewSets.open(document.querySelector('.bt-viewsets')); break;
    case 'session.new': {
      const rid = sidebarRunner();
      if (rid) dashboard.openTab(rid, 'new');
      break;
    }
    default: break;
  }
}

// ---- settings ----

const keysSystem = () => osKey(isMac(), isLinux());

// The changed shortcuts of this system written into the user's keymap
// document; false when the document may not be written.
function saveKeys(changes) {
  const text = writeOverrides(JSON.stringify(docs.keymap() ?? {}), keysSystem(), changes);
  if (text == null) return false;
  const read = readKeymap(JSON.parse(text));
  return read.status === 'ok' && docs.saveKeymap(read.doc);
}

const shortcutsPage = createShortcutsPage({
  mac: isMac(),
  inApp: briselConfig.transport === 'ipc',
  overrides: () => readOverrides(JSON.stringify(docs.keymap() ?? {}), keysSystem()),
  saveKeys,
  status: (text) => statusLog.put('shortcuts', { text, state: 'done' }),
});

const sshBook = createSshBook({
  sshbook: {
    get: () => docs.sshbook(),
    save: (book) => docs.saveSshbook(book),
    frozen: () => docs.frozen('sshbook'),
    frozenText: () => (docs.frozenWhy('sshbook') === 'older'
      ? t('remote.frozenOlder', null, 'This book was saved by an old Brisel Tamo that this version no longer reads. Nothing is saved to it, so it is not lost.')
      : t('remote.frozenNewer', null, 'SSH connections were saved by a newer version of Brisel Tamo — not changing them here')),
  },
  showToast,
});

const settings = createSettingsShell({
  groups: () => [
    { id: 'general', label: t('settings.group.general', null, 'General'), items: [
      { id: 'shortcuts', label: t('settings.shortcuts.title', null, 'Keyboard shortcuts'), page: shortcutsPage },
    ] },
    { id: 'connections', label: t('settings.group.connections', null, 'Connections'), items: [
      { id: 'ssh', label: t('settings.ssh.rail', null, 'SSH'), children: [
        { id: 'ssh:book', label: t('settings.ssh.railBook', null, 'Book'), page: { render: (e) => sshBook.renderBook(e), leave: () => sshBook.hidden(), refresh: () => sshBook.changed() } },
        { id: 'ssh:defaults', label: t('settings.ssh.railDefaults', null, 'Default profile'), page: { render: (e) => sshBook.renderDefaults(e), leave: () => sshBook.hidden(), refresh: () => sshBook.changed() } },
      ] },
    ] },
  ],
});

let settingsHost = null;
const settingsOpen = () => !!settingsHost?.isConnected;

// The settings take the work area's place until a view is chosen again.
function openSettings(item) {
  const vp = $('viewport');
  if (!vp) return;
  settingsHost ??= el('section', { class: 'settings-view', 'aria-label': t('topbar.settings') });
  if (!settingsOpen()) vp.append(settingsHost);
  vp.classList.add('settings-open');
  document.body.classList.add('drill');
  $('settings-btn')?.setAttribute('aria-pressed', 'true');
  settings.show(settingsHost, item);
}

function closeSettings() {
  if (!settingsOpen()) return;
  settings.hide();
  settingsHost.remove();
  $('viewport')?.classList.remove('settings-open');
  $('settings-btn')?.setAttribute('aria-pressed', 'false');
  ws.render();
}

// Quick launch: the last start type (or the best one) in a picked folder.
function quickLaunch() {
  const open = [...links.keys()];
  if (!open.length) return;
  const rid = vs.directSess?.rid ?? open.find((x) => store.runners.get(x)?.status === 'open') ?? open[0];
  const r = store.runners.get(rid);
  if (!r) return;
  let last = null;
  try {
    last = localStorage.getItem(LAST_START_TYPE_KEY);
  } catch { /* no storage: the best type */ }
  const id = quickType(r.commands, last);
  const type = typeOf(rid, id) ?? { id };
  const label = type.label || typeName(id) || id;
  const runner = r.name || r.label;
  folderPick(rid, type, (path) => {
    const w = vs.active();
    const focused = w.kind === 'free' ? findNode(w.root, vs.focusedPaneId) : null;
    onNew(rid, type, path, null, focused && !focused.sess ? focused.id : undefined);
  }, undefined, { title: t('quick.title', { type: label, runner }, `Start ${label} · ${runner}`), use: t('composer.start', null, 'Start') });
}

function sidebarRunner() {
  const open = [...links.keys()].filter((rid) => store.runners.get(rid)?.status === 'open');
  return vs.directSess?.rid ?? open[0] ?? store.orderedRunners[0]?.id ?? null;
}

// ---- drawing ----

function draw() {
  dashboard?.schedule();
}

function drawStatusBar() {
  const entry = statusLog.data().entries.at(-1);
  const bar = $('status-bar');
  if (bar) StatusBar.update(bar, { entry });
  else $('layout')?.after(StatusBar.create({ id: 'status-bar', entry }));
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
  applyWorkspace: (version, body, owner) => docs.applyViews(version, body, owner),
  applyOwnlist: (version, body, owner) => docs.applyOwnlist(version, body, owner),
  applyRunnerOrder: (version, body, owner) => docs.applyRunnerOrder(version, body, owner),
  applySshbook: (version, body, owner) => docs.applySshbook(version, body, owner),
  applyRecents: (version, body, owner) => docs.applyRecents(version, body, owner),
  applyKeymap: (version, body, owner) => docs.applyKeymap(version, body, owner),
};

function startControl() {
  control = new WsConn(controlAddress(origin));
  control.addEventListener('open', () => {
    setGatewayReachable(true);
    control.sendControlHello();
  });
  control.addEventListener('close', (e) => {
    docs.channelLost();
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
  // The animation clock follows the store rather than watching the document.
  provide('heartbeat', driveHeartbeatFrom(store, setBeating, onBeat));
  labelChrome();
  setTerminalMode('app');
  loadCursorBlink();
  provide('view-only-check', false);
  provide('local-login-check', true);
  provide('hub-name', { get: () => hub.name, canSend: () => !!control && store.gatewayReachable,
    set: (name) => sendControl({ op: 'set_hub_name', name }) });
  provide('hub-release', () => hub.release);
  const prefs = installPreferences({ onTheme: () => { for (const m of ws.mounts.values()) m.tv.syncTheme(); } });
  document.addEventListener('brisel-sound-change', () => { if (ws.faces.size) ws.render(); });
  suppressNativeContextMenu(document, (rid, sid, point) => sessionMenu(rid, sid, null, null, point));
  loadSounds().then((list) => { soundList = list; });
  $('theme-toggle')?.addEventListener('click', () => prefs.setTheme(prefs.theme() === 'light' ? 'dark' : 'light'));
  $('hub-status')?.addEventListener('click', reconnectAll);
  $('back')?.addEventListener('click', () => document.body.classList.remove('drill'));
  const more = mountOverflowMenu({ forMoved: () => LEAVE_ORDER.map((id) => $(id)).filter((b) => b?.hasAttribute('data-in-menu')) });
  initTopbarFit({ onChange: () => more.sync() });
  for (const ev of ['online', 'focus']) globalThis.addEventListener(ev, reconnectAll);
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'visible') reconnectAll(); });
  document.addEventListener('brisel:clipboard-set', () => showToast(t('common.copied')));
  listenCopies(document, (text) => writeClipboard(text));
  document.addEventListener('brisel:copy-failed', () => statusLog.put('clipboard', { text: t('common.copyFailed'), state: 'failed' }));
  document.addEventListener('brisel:nothing-to-copy', () => showToast(t('common.nothingToCopy'), { tone: 'error' }));
  document.addEventListener('keydown', onShortcut, true);
  globalThis.addEventListener('pagehide', () => closeUndo.flush());
  document.addEventListener('brisel:notification-click', (e) => {
    const { rid, sid } = e.detail ?? {};
    if (typeof rid === 'string' && typeof sid === 'string') openForAttention(rid, sid);
  });
  $('brisel-badge')?.addEventListener('click', jumpToWaiting);
  $('settings-btn')?.addEventListener('click', () => (settingsOpen() ? closeSettings() : openSettings()));
  $('connections-btn')?.addEventListener('click', () => openSettings('ssh:book'));
  $('viewport')?.addEventListener('click', (e) => { if (settingsOpen() && e.target.closest?.('.view-strip')) closeSettings(); }, true);
  globalThis.briselOpenSettings = (item) => openSettings(item);
  $('seen-all')?.addEventListener('click', () => { for (const w of waitingSessions()) markSeen(w.rid, w.sid, true); });
  contributeFavicon();
  installCtrlTrace(globalThis, { isOn: () => isDevMode(), write: (line) => console.log('brisel #939 ctrl', line) });
  store.addEventListener('change', drawAttention);

  dashboard = new Dashboard($('sidebar'), store, dashboardHandlers);
  Object.assign(dashboardHandlers, {
    onOpen: (rid, sid) => openSessionFromSidebar(rid, sid),
    connected: (rid) => !!linkOf(rid)?.conn.isOpen(),
    ownKey: (rid, sid) => stableKey(rid, store.session(rid, sid)) ?? `sid:${sid}`,
    onOwnOrderChange: (order) => docs.saveOwnlist(order),
    isClosing: (sid) => closeUndo.isClosing(sid),
    isResumable: (rid, sid) => typeResumable(rid, store.session(rid, sid)?.session_type),
    startLabel: (rid, sid) => startAgainVerb(rid, store.session(rid, sid)?.session_type).label,
    onStart: (rid, sid) => resumeSession(rid, sid),
    onClose: (rid, sid) => closeSession(rid, sid),
    onSessionContextMenu: (rid, sid, button, point) => sessionMenu(rid, sid, button, null, point),
    onRenameSession: (rid, sid, name) => renameSession(rid, sid, name),
    sessionViewBadges: viewBadges,
    onBadge: goToBadge,
    onNew,
    recentShells: (rid) => shownShell(loadShellRecents(), rid, store.runners.get(rid)?.commands),
    onFolderPick: (rid, type, chosen, place) => folderPick(rid, type, chosen, place),
    onRestoreAll: (rid) => restoreAll.start(rid, store.runners.get(rid)?.restorable.map((x) => x.session_id) ?? []),
    restoreAllBusy: (rid) => restoreAll.isBusy(rid),
    onDismissRestore: dismissRestore,
    onRestoreOpen: (rid, item, e) => restoreSession(rid, item, e?.ctrlKey || e?.metaKey ? { onSpawned: () => {} } : {}),
    restoreLabel: (rid, type) => startAgainVerb(rid, type).label,
    onResumeRecent: (rid, row) => {
      const go = (movedOk) => {
        const l = linkOf(rid);
        requests.start(rid, l?.conn, { op: 'resume', session_type: row.session_type || 'claude', prior_session_id: row.session_id,
          cwd: row.project, moved_ok: movedOk }, {
          onSpawned: (sid) => sid && whenListed(rid, sid, () => openTerminal(rid, sid)),
          onError: (msg) => showToast(t('session.resumeFailed', { error: msg }, `Could not resume: ${msg}`), { tone: 'error' }),
        });
        showToast(t('session.resuming', null, 'Resuming session…'));
      };
      if (!isMoved(row)) return go(false);
      const to = store.runners.get(row.moved.to);
      const w = movedWords(row.moved, to?.name || to?.label, dashboard.timeWords());
      return openConfirm({ title: w.title, message: w.body, confirmText: w.confirm, onConfirm: () => go(true) });
    },
    ...ssh.handlers,
    onRowDragStart: (rid, sid) => { vs.drag = { kind: 'session', rid, sid }; document.body.classList.add('is-dragging'); },
    onRestoreDragStart: (rid, item) => { vs.drag = { kind: 'restore', rid, item }; document.body.classList.add('is-dragging'); },
    onNewRowDragStart: (rid, cmd, cwd) => { vs.drag = { kind: 'new', rid, cmd, cwd }; document.body.classList.add('is-dragging'); },
    onRowDragEnd: () => ws.endDrag(),
    onComposerChange: () => ws.render(),
    onInspectRecent: (rid, row) => inspectRecent(rid, row),
    onRunnerMenu: (button, rid) => runnerMenu(button, rid),
    onRunnerOrderChange: (ids, rid) => reorderRunners(ids, rid),
    onInspectRestore: (rid, item) => inspectRecent(rid, { session_id: item.session_id, session_type: item.session_type,
      title: item.name, project: item.cwd, last_ts: item.last_ts, transcript_exists: true, dir_exists: true, _restorable: item }),
  });
  ws = createWorkspaceView({
    vs, store, dashboard,
    viewport: () => $('viewport'),
    connected: (rid) => !!linkOf(rid)?.conn.isOpen(),
    mayAct: () => true,
    mount: mountTerm,
    unmount: unmountTerm,
    markSeen,
    askList: (rid) => (linkOf(rid)?.conn.isOpen() ? askList(rid) : linkOf(rid)?.conn.reconnectNow()),
    paneMenu,
    openDirect,
    startFromDrag,
    restoreLabel: (rid, type) => startAgainVerb(rid, type).label,
    restoreInto: (rid, item, node) => restoreSession(rid, item, { onSpawned: (sid) => {
      if (node.id === 'direct') openDirect(rid, sid);
      else ws.placeInNode(node, rid, sid);
    } }),
    stableKey,
    viewSets,
    onViewSet,
    sessionDetail,
    endedActs,
    restartActs,
    restartHidden: (sid, r) => hiddenRestarts.has(`${sid}\n${restartKey(r)}`),
    toast: (text) => showToast(text),
    saveSoon,
    onRendered: () => { saveViews(); dashboard.invalidate(); },
  });
  loadViews();
  docs.loadLocal();
  store.addEventListener('change', () => {
    if (rebindRefs() | dropGonePanes()) {
      ws.render();
      saveViews();
    } else ws.refresh();
  });
  ws.render();
  drawStatusBar();
  startControl();
}

// The shell's handle for the page's own tests and the developer console.
globalThis.__brisel_app = Object.freeze({
  store, requests, links, statusLog, client, startSession, forgetRunner, errorText, vs,
  // the page's tests end the grace of panes placed just now
  endPlacedGrace: () => placedAt.clear(),
  openSession: (rid, sid) => { openDirect(rid, sid); return mountOf(rid, sid)?.tv ?? null; },
  closeShown: () => { vs.directSess = null; ws.render(); },
  shown: () => ws?.shownMount() ?? null,
  workspace: () => ws, dashboard: () => dashboard, docs: () => docs, feed: (rid, j) => onRunnerFrame(rid, j),
});

main();
