import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dispatchControlEvent, shownHubName, hubNameOf, hubReleaseOf } from '../../web/js/core/control-dispatch.js';
import { reattachTermView, resetTermView } from '../../web/js/core/reattach.js';

// A handler that records every call with its arguments.
function recorder() {
  const calls = [];
  const h = new Proxy({}, { get: (_t, name) => (...args) => calls.push([name, ...args]) });
  return { h, calls };
}

test('hub names are cleaned of hidden characters, trimmed and cut to 64 code points', () => {
  const cases = [
    ['  Studio  ', 'Studio'],
    ['\u200b\u200e\u202e\u2066\ufeff', ''],
    ['\u202eevil', 'evil'],
    ['a\u00adb\u0007c\u{e0041}d', 'abcd'],
    ['x'.repeat(70), 'x'.repeat(64)],
    ['😀'.repeat(65), '😀'.repeat(64)],
    [`${'y'.repeat(63)} z`, 'y'.repeat(63)],
  ];
  for (const [raw, want] of cases) assert.equal(shownHubName(raw), want, JSON.stringify(raw));
  assert.equal(hubNameOf({ name: '\u200b' }), undefined);
  assert.equal(hubNameOf({ name: 5 }), undefined);
  assert.equal(hubNameOf(null), undefined);
  assert.deepEqual(hubNameOf({ name: ' Lab ', name_default: '\u200b', name_custom: 1 }),
    { name: 'Lab', name_default: 'Lab', name_custom: true, renamable: false });
  assert.deepEqual(hubNameOf({ name: 'Lab', name_default: 'host-1', renamable: true }),
    { name: 'Lab', name_default: 'host-1', name_custom: false, renamable: true });
});

test('hub releases must be short and plain', () => {
  const cases = [['1.7.0', '1.7.0'], ['1.7.0+git-abc', '1.7.0+git-abc'], ['1.7 beta', ''], ['', ''],
    ['v'.repeat(65), ''], [17, ''], ['v'.repeat(64), 'v'.repeat(64)]];
  for (const [v, want] of cases) assert.equal(hubReleaseOf(v), want);
});

test('control events reach their handlers with checked members', () => {
  const cases = [
    [{ ev: 'snapshot', runners: [{ id: 'local' }], pending: [], hub_version: '1.7.0', hub: { name: 'Lab' } }, [
      ['setGatewayReachable', true], ['applyInventory', [{ id: 'local' }]], ['enrollmentSnapshot', []],
      ['accessSnapshot'], ['moveSnapshot', []], ['busRunners', undefined], ['hubRelease', '1.7.0'],
      ['hubName', { name: 'Lab', name_default: 'Lab', name_custom: false, renamable: false }], ['reflectRunnerOffline'],
    ]],
    [{ ev: 'snapshot', runners: [], moves: 'x', bus_runners: ['a'], hub_version: 'bad one', hub: { name: '\u200b' } }, [
      ['setGatewayReachable', true], ['applyInventory', []], ['enrollmentSnapshot', undefined], ['accessSnapshot'],
      ['moveSnapshot', []], ['busRunners', ['a']], ['hubRelease', ''], ['hubName', undefined], ['reflectRunnerOffline'],
    ]],
    [{ ev: 'hub_renamed', hub: { name: '\u2060' } }, []],
    [{ ev: 'hub_renamed', hub: { name: 'New' } }, [['hubName', { name: 'New', name_default: 'New', name_custom: false, renamable: false }]]],
    [{ ev: 'hub_name_rejected' }, [['hubNameRejected', 'unrecognized', undefined]]],
    [{ ev: 'hub_name_rejected', code: 'name_too_long', max: 64 }, [['hubNameRejected', 'name_too_long', 64]]],
    [{ ev: 'runner_added', runner: { id: 'b' } }, [['runnerAdded', { id: 'b' }]]],
    [{ ev: 'runner_removed', id: 'b' }, [['disconnectRunner', 'b']]],
    [{ ev: 'runner_offline', id: 'b' }, [['runnerOffline', 'b']]],
    [{ ev: 'runner_online', id: 'b' }, []],
    [{ ev: 'runner_renamed', id: 'b', name: 7 }, [['runnerRenamed', 'b', undefined]]],
    [{ ev: 'workspace', name: 'views', version: 3, workspace: { v: 1 } }, [['applyWorkspace', 3, { v: 1 }, '']]],
    [{ ev: 'workspace', name: 'keymap', version: 1, workspace: {}, owner: 'me' }, [['applyKeymap', 1, {}, 'me']]],
    [{ ev: 'workspace', name: 'other', version: 1, workspace: {} }, []],
    [{ ev: 'workspace', name: 'toString', version: 1 }, []],
    [{ ev: 'hub_exposure', version: 2, advertise: 1, hub_key: 5 },
      [['applyHubExposure', 2, false, true, false, undefined, undefined]]],
    [{ ev: 'move_rejected', from: 'a', session_id: 's' }, [['moveRejected', 'a', 's', 'unrecognized', []]]],
    [{ ev: 'move_progress' }, []],
    [{ ev: 'move_drop_started', move_id: 'm' }, [['moveDrop', { ev: 'move_drop_started', move_id: 'm' }]]],
    [{ ev: 'depot_rejected', kind: 'backup', runner: 'r' }, [['depotRejected', 'backup', 'r', '', 'unrecognized', undefined]]],
    [{ ev: 'devices_revoked', ids: [1, 'b'] }, [['devicesRevoked', ['1', 'b']]]],
    [{ ev: 'no_such_event' }, []],
    [{ op: 'snapshot' }, []],
    [null, []],
    [['snapshot'], []],
  ];
  for (const [j, want] of cases) {
    const { h, calls } = recorder();
    dispatchControlEvent(j, h);
    assert.deepEqual(calls, want, JSON.stringify(j));
  }
});

// Store, view and link stand-ins that record what the re-attach does.
function rig(viewId) {
  const log = [];
  let n = 100;
  const store = {
    myViewId: () => viewId,
    forgetViewId: (rid, sid) => log.push(['forget', rid, sid]),
    notePendingAttach: (rid, sid, id) => log.push(['pending', rid, sid, id]),
  };
  const tv = {
    dropPendingAttach: () => log.push(['drop']),
    expectAttach: (id) => log.push(['expect', id]),
    resetScreen: () => log.push(['reset']),
  };
  const c = { conn: { sendControl: (m) => log.push(['send', m]) }, nextId: () => ++n };
  return { log, store, tv, c };
}

const client = { client_tab: 'tab-1', client_load: 3 };

test('a re-attach with a view id detaches first, with consecutive ids', () => {
  const { log, store, tv, c } = rig('view-9');
  const id = reattachTermView(c, store, client, 'local', 'sid-1', tv, 41, 'rw');
  assert.equal(id, 102);
  assert.deepEqual(log, [
    ['send', { op: 'detach', id: 101, session_id: 'sid-1', view_id: 'view-9' }],
    ['forget', 'local', 'sid-1'],
    ['pending', 'local', 'sid-1', 102],
    ['expect', 102],
    ['send', { op: 'attach', id: 102, session_id: 'sid-1', since_seq: 41, label: 'web', kind: 'browser',
      access: 'rw', client_tab: 'tab-1', client_load: 3 }],
  ]);
});

test('a re-attach without a view id only attaches; a reset asks for the whole screen', () => {
  const a = rig(null);
  reattachTermView(a.c, a.store, client, 'local', 's', a.tv, 2n ** 60n, 'ro');
  assert.deepEqual(a.log.map((e) => e[0]), ['drop', 'pending', 'expect', 'send']);
  assert.equal(a.log.at(-1)[1].since_seq, 2n ** 60n);
  const b = rig(null);
  resetTermView(b.c, b.store, client, 'local', 's', b.tv, 'rw');
  assert.deepEqual(b.log.map((e) => e[0]), ['reset', 'drop', 'pending', 'expect', 'send']);
  assert.equal(b.log.at(-1)[1].since_seq, null);
});
