import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SessionStore } from '../../web/js/store.js';

function rig() {
  const clock = { t: 1_000_000 };
  const store = new SessionStore({ now: () => clock.t });
  let changes = 0;
  store.addEventListener('change', () => changes++);
  store.initRunners([{ id: 'local', label: 'This PC', version: '1.7.0', depot: 'yes', pairing_locked_after: -1 }]);
  assert.equal(changes, 1);
  changes = 0;
  return { store, clock, count: () => { const c = changes; changes = 0; return c; } };
}

const info = (over = {}) => ({ session_id: 's1', state: 'waiting', title: 't', cwd: '/w', session_type: 'bash', ...over });

test('runners from the inventory keep their links to earlier state', () => {
  const { store, count } = rig();
  const r = store.runners.get('local');
  assert.deepEqual([r.label, r.status, r.depot, r.pairingLockedAfter, r.listed], ['This PC', 'connecting', false, 0, false]);
  r.collapsed = true;
  store.initRunners([{ id: 'local', version: '1.8.0', depot: true, pairing_locked_after: 5, name: 'pc' }, { id: 'b' }]);
  assert.deepEqual([r.version, r.depot, r.pairingLockedAfter, r.name, r.collapsed], ['1.8.0', true, 5, 'pc', true]);
  assert.equal(store.runners.get('b').label, 'b');
  count();
  store.setRunnerOrder(['b', 'local']);
  store.setRunnerOrder(['b', 'local']);
  assert.equal(count(), 1);
  assert.deepEqual(store.orderedRunners.map((x) => x.id), ['b', 'local']);
  store.removeRunner('nope');
  assert.equal(count(), 0);
});

test('a status event before any list makes an unlisted record', () => {
  const { store, count } = rig();
  assert.equal(store.apply({ ev: 'status', session_id: 's1', state: 'working', actor: 'gateway:x' }, 'local'), true);
  assert.equal(count(), 1);
  const s = store.session('local', 's1');
  assert.deepEqual([s.state, s.unreachable, s.views, s.listed], ['working', true, 0, undefined]);
  assert.equal(store.listedSession('local', 's1'), null);
  assert.equal(store.apply({ ev: 'status', session_id: 's1', state: 'working', actor: 'gateway:x' }, 'local'), true);
  assert.equal(count(), 0, 'a repeat changes nothing');
  assert.equal(store.apply({ ev: 'nothing' }, 'local'), false);
  assert.equal(store.apply('text', 'local'), false);
});

test('a sessions reply equal in the compared fields emits no change', () => {
  const { store, count } = rig();
  const hk = [{ target: 'me@h', fingerprint: 'SHA256:x', host: 'h', since_ms: 1 }, { target: 5 }];
  store.apply({ op: 'sessions', id: 1, sessions: [info({ rate_limited: { window: '5h', until: 9 } })], host_keys: hk }, 'local');
  assert.equal(count(), 1);
  const before = store.runners.get('local').sessions;
  const rl = store.session('local', 's1').rate_limited;
  assert.equal(store.apply({ op: 'sessions', id: 2, sessions: [info({ rate_limited: { window: '5h', until: 9 }, started_ms: 5 })], host_keys: hk }, 'local'), true);
  assert.equal(count(), 0);
  assert.equal(store.runners.get('local').sessions, before);
  assert.equal(store.session('local', 's1').rate_limited, rl);
  assert.equal(store.runners.get('local').hostKeys.length, 1);
  store.apply({ op: 'sessions', id: 3, sessions: [info({ title: 'other' })], host_keys: hk }, 'local');
  assert.equal(count(), 1);
  store.apply({ op: 'sessions', id: 4, sessions: [info({ title: 'other' })], host_keys: [] }, 'local');
  assert.equal(count(), 1, 'host keys changed');
});

test('rested_at is set when work ends and kept afterwards; exit codes stay with ended sessions', () => {
  const { store, clock } = rig();
  store.apply({ op: 'sessions', id: 1, sessions: [info({ state: 'working' })] }, 'local');
  clock.t += 500;
  store.apply({ ev: 'status', session_id: 's1', state: 'waiting' }, 'local');
  assert.equal(store.session('local', 's1').rested_at, 1_000_500);
  clock.t += 500;
  store.apply({ ev: 'status', session_id: 's1', state: 'done' }, 'local');
  assert.equal(store.session('local', 's1').rested_at, 1_000_500);
  store.apply({ ev: 'exit', session_id: 's1', exit_code: 3, ended: 'failed' }, 'local');
  assert.deepEqual(['state', 'exit_code', 'ended'].map((k) => store.session('local', 's1')[k]), ['dead', 3, 'failed']);
  store.apply({ op: 'sessions', id: 2, sessions: [info({ state: 'dead', ended: 'failed' })] }, 'local');
  assert.equal(store.session('local', 's1').exit_code, 3);
  store.apply({ ev: 'status', session_id: 's1', state: 'working' }, 'local');
  assert.equal('exit_code' in store.session('local', 's1'), false);
  assert.equal('ended' in store.session('local', 's1'), false);
});

test('a dropped link ends every restart countdown; the next list brings it back unchanged in time', () => {
  const { store, clock } = rig();
  const plan = { in_ms: 60_000, why: 'plugins', from: '', to: '' };
  store.apply({ op: 'sessions', id: 1, sessions: [info({ restart_planned: plan })] }, 'local');
  const due = store.session('local', 's1').restart_planned.due_at;
  assert.equal(due, 1_060_000);
  clock.t += 1000;
  store.apply({ op: 'sessions', id: 2, sessions: [info({ restart_planned: { ...plan, in_ms: 59_500 } })] }, 'local');
  assert.equal(store.session('local', 's1').restart_planned.due_at, due, 'within 1.5 s the kept plan stays');
  store.setRunnerStatus('local', 'closed');
  assert.equal(store.session('local', 's1').restart_planned, undefined);
  store.apply({ op: 'sessions', id: 3, sessions: [info({ restart_planned: plan })] }, 'local');
  assert.equal(store.session('local', 's1').restart_planned.due_at, 1_061_000);
});

test('attach replies give this page its view id; presence decides ownership', () => {
  const { store, count } = rig();
  store.apply({ op: 'sessions', id: 1, sessions: [info()] }, 'local');
  store.notePendingAttach('local', 's1', 77);
  assert.equal(store.apply({ op: 'attached', id: 76, view_id: 'v-other' }, 'local'), true);
  assert.equal(store.myViewId('local', 's1'), null, 'an attach this page did not make');
  count();
  store.apply({ op: 'attached', id: 77, view_id: 'v1', effective_size: { cols: 80, rows: 24 },
    present: [{ view_id: 'v1', is_size_owner: true }] }, 'local');
  assert.equal(count(), 1);
  assert.equal(store.myViewId('local', 's1'), 'v1');
  assert.deepEqual(store.ownership('local', 's1'), { isOwner: true, effCols: 80, effRows: 24, ownerViewId: 'v1' });
  store.apply({ ev: 'presence', session_id: 's1', views: [{ view_id: 'v1' }, { view_id: 'v2', is_size_owner: true }],
    effective_size: { cols: 100, rows: 30 } }, 'local');
  assert.deepEqual(store.ownership('local', 's1'), { isOwner: false, effCols: 100, effRows: 30, ownerViewId: 'v2' });
  store.forgetViewId('local', 's1');
  store.notePendingAttach('local', 's1', 78);
  assert.equal(store.apply({ op: 'error', id: 78, message: 'attach failed' }, 'local'), false);
  assert.equal(store.apply({ op: 'attached', id: 78, view_id: 'late' }, 'local'), true);
  assert.equal(store.myViewId('local', 's1'), null);
});

test('a repeated unread mark keeps its time even when the runner clock moved', () => {
  const { store, clock } = rig();
  store.apply({ ev: 'unread', session_id: 's1', unread: true, unread_since: 5000, now_ms: 6000 }, 'local');
  const s1 = store.session('local', 's1');
  assert.deepEqual([s1.unread, s1.unread_since, s1.unread_at, s1.unread_age], [true, 999_000, 5000, 1000]);
  clock.t += 10;
  store.apply({ ev: 'unread', session_id: 's1', unread: true, unread_since: 5000, now_ms: 9000 }, 'local');
  assert.equal(store.session('local', 's1').unread_since, 999_000);
  assert.equal(store.clockSkew('local'), 9000 - 1_000_010);
  store.apply({ ev: 'unread', session_id: 's1', unread: false, now_ms: 9000 }, 'local');
  assert.deepEqual(['unread', 'unread_since', 'unread_age'].map((k) => store.session('local', 's1')[k]), [false, 0, null]);
});

test('list replies always count as a change; a bell only signals', () => {
  const { store, count } = rig();
  const signals = [];
  store.addEventListener('session-signal', (e) => signals.push(e.detail));
  for (const j of [{ op: 'session_types', types: [{ id: 'bash' }] }, { op: 'recent', recent: [] },
    { op: 'restorable', sessions: [] }, { op: 'dirs', dirs: ['/a'], default_cwd: '/a', roots: [], home: '/home/u' },
    { op: 'runner_settings', version: 4, name: 'pc', name_custom: 'yes' }]) {
    assert.equal(store.apply(j, 'local'), true);
    assert.equal(count(), 1, j.op);
  }
  const r = store.runners.get('local');
  assert.deepEqual([r.commands.length, r.home, r.settings.version, r.settings.name, r.settings.name_custom], [1, '/home/u', 4, 'pc', false]);
  assert.equal(store.apply({ ev: 'bell', session_id: 's1' }, 'local'), true);
  assert.equal(count(), 0);
  assert.deepEqual(signals, [{ rid: 'local', sid: 's1', kind: 'bell' }]);
});

test('the tree groups sessions by folder, case-insensitively sorted', () => {
  const { store } = rig();
  store.apply({ op: 'sessions', id: 1, sessions: [info({ session_id: 'a', cwd: '/b' }), info({ session_id: 'b', cwd: '/A' }),
    info({ session_id: 'c', cwd: '/a' }), info({ session_id: 'd', cwd: '/b' })] }, 'local');
  const [{ folders }] = store.tree;
  assert.deepEqual(folders.map((f) => [f.cwd, f.sessions.map((s) => s.session_id)]), [['/A', ['b']], ['/a', ['c']], ['/b', ['a', 'd']]]);
});

test('the heartbeat runs while a runner connects or a session works or waits unread', async () => {
  const { driveHeartbeatFrom, anyMoving } = await import('../../web/js/core/heartbeat-drive.js');
  const { store } = rig();
  const applied = [];
  driveHeartbeatFrom(store, (on) => applied.push(on), null, { setTimer: () => 0 });
  assert.deepEqual(applied, [true], 'the runner is still connecting');
  store.setRunnerStatus('local', 'open');
  assert.deepEqual(applied, [true, false]);
  store.apply({ ev: 'status', session_id: 's1', state: 'working' }, 'local');
  store.apply({ ev: 'title', session_id: 's1', title: 'x' }, 'local');
  assert.deepEqual(applied, [true, false, true], 'told only when the answer changes');
  store.apply({ ev: 'status', session_id: 's1', state: 'waiting' }, 'local');
  assert.equal(anyMoving(store), false);
  store.apply({ ev: 'unread', session_id: 's1', unread: true, unread_since: 1, now_ms: 2 }, 'local');
  assert.equal(anyMoving(store), true);
  store.apply({ ev: 'mute', session_id: 's1', muted: true }, 'local');
  assert.equal(anyMoving(store), false);
  assert.deepEqual(applied, [true, false, true, false, true, false]);
});

test('a busy button holds the heartbeat while it is shown and busy', async () => {
  const { driveHeartbeatFrom } = await import('../../web/js/core/heartbeat-drive.js');
  const { store } = rig();
  store.setRunnerStatus('local', 'open');
  const applied = [];
  const beats = [];
  const drive = driveHeartbeatFrom(store, (on) => applied.push(on), (fn) => beats.push(fn), { setTimer: () => 0 });
  let busy = 'true';
  const button = { isConnected: true, parentElement: { hidden: false, parentElement: null }, hidden: false,
    getAttribute: (name) => (name === 'aria-busy' ? busy : null) };
  const root = { querySelectorAll: () => [button] };
  drive.beatWhileBusy(root);
  drive.beatWhileBusy(root);
  assert.deepEqual(applied, [false, true]);
  beats[0]();
  assert.deepEqual(applied, [false, true], 'still busy');
  button.parentElement.hidden = true;
  beats[0]();
  assert.deepEqual(applied, [false, true, false], 'hidden: let go');
  button.parentElement.hidden = false;
  drive.beatWhileBusy(root);
  busy = 'false';
  beats[0]();
  assert.deepEqual(applied, [false, true, false, true, false], 'no longer busy: let go');
});
