import { test } from 'node:test';
import assert from 'node:assert/strict';
import { resolveSidebarOpen, resolveAttentionOpen, nextWaiting } from '../../web/js/core/view-placement.js';
import { renumberViews } from '../../web/js/core/view-names.js';
import { withMissing, allRoots } from '../../web/js/core/browse-roots.js';
import { quickType } from '../../web/js/core/quick-launch.js';
import { createRestoreAll, RESTORE_ALL_WAIT_MS } from '../../web/js/core/control/restore-all.js';

const leaf = (id, sid) => ({ id, kind: 'leaf', sess: sid ? { rid: 'r', sid } : null });
const split = (id, a, b) => ({ id, kind: 'split', dir: 'row', a, b, ra: 0.5 });

test('opening from the sidebar and for attention', () => {
  const direct = { id: 'direct', kind: 'direct' };
  const v1 = { id: 'ws1', kind: 'free', root: split('s', leaf('a', 'x'), split('t', leaf('b', null), leaf('c', null))) };
  const v2 = { id: 'ws2', kind: 'free', root: leaf('d', 'y') };
  const views = [direct, v1, v2];
  const cases = [
    [1, 'c', 'x', 'focus', 'a'], [1, 'c', 'n', 'fill', 'c'], [1, 'a', 'n', 'fill', 'b'], [1, null, 'y', 'fill', 'b'],
    [2, null, 'x', 'switch', 'a'], [2, null, 'n', 'direct', undefined], [0, null, 'x', 'switch', 'a'], [0, null, 'n', 'direct', undefined],
  ];
  for (const [active, focused, sid, kind, leafId] of cases) {
    const r = resolveSidebarOpen(views, active, focused, 'r', sid);
    assert.deepEqual([r.kind, r.leaf?.id], [kind, leafId], `${active} ${focused} ${sid}`);
  }
  assert.equal(resolveAttentionOpen(views, 0, { rid: 'r', sid: 'q' }, 'r', 'q').kind, 'focus-direct');
  assert.equal(resolveAttentionOpen(views, 2, null, 'r', 'n').kind, 'direct', 'attention never fills an empty pane');
});

test('the next waiting session: oldest first, unknown times last, skipped ones passed over', () => {
  const w = [{ rid: 'r', sid: 'a', since: 0 }, { rid: 'r', sid: 'b', since: 30 }, { rid: 'r', sid: 'c', since: 10 }];
  assert.equal(nextWaiting(w).sid, 'c');
  assert.equal(nextWaiting(w, new Set(['r\nc'])).sid, 'b');
  assert.equal(nextWaiting(w, new Set(['r\nc', 'r\nb', 'r\na'])).sid, 'c', 'all skipped: the first again');
  assert.equal(nextWaiting([]), null);
});

test('default view names are renumbered; names of the user are kept', () => {
  const tpl = ['View {n}', 'Pohled {n}'];
  const views = [{ kind: 'direct', name: 'Main' }, { kind: 'free', name: 'Mine 7' }, { kind: 'free', name: 'View 3' },
    { kind: 'free', name: 'Pohled 9' }, { kind: 'free', name: 'View 3b' }];
  assert.equal(renumberViews(views, tpl), true);
  assert.deepEqual(views.map((v) => v.name), ['Main', 'Mine 7', 'View 2', 'Pohled 3', 'View 3b']);
  assert.equal(renumberViews(views, tpl), false);
});

test('browse roots with the missing ones back in place; the quick start type', () => {
  assert.deepEqual(withMissing(['a', 'b'], { missing: [{ path: 'x', at: 5 }] }), ['a', 'b', 'x']);
  assert.deepEqual(allRoots({ roots: ['a', 'b'], missing: [{ path: 'y', at: 1 }, { path: 'z', at: 0 }, { path: 7, at: 0 }] }), ['z', 'y', 'a', 'b']);
  const T = (id, o = {}) => ({ id, ...o });
  const cases = [
    [[], 'bash', 'bash'], [[], '', 'claude'],
    [[T('bash', { resumable: false }), T('claude')], 'bash', 'bash'],
    [[T('ssh', { needs_params: true }), T('claude')], 'ssh', 'claude'],
    [[T('bash', { resumable: false }), T('codex')], 'tail', 'codex'],
    [[T('bash', { resumable: false }), T('tail', { file: 'tail' })], null, 'bash'],
    [[T('ssh', { needs_params: true })], null, 'claude'],
  ];
  for (const [types, last, want] of cases) assert.equal(quickType(types, last), want, JSON.stringify([types, last]));
});

test('"Resume all": one request per runner at a time, its outcome logged, a new list asked', async () => {
  const lines = [];
  const lists = [];
  let answer;
  const asks = [];
  const ra = createRestoreAll({
    ask: (rid, req, ms) => { asks.push([rid, req, ms]); return new Promise((r) => { answer = r; }); },
    runnerName: () => 'my-pc', log: (id, e) => lines.push([id, e.state, e.text]), list: (rid) => lists.push(rid),
    t: (key, p) => `${key} ${JSON.stringify(p)}`,
  });
  const run = ra.start('local', ['a', 'b']);
  assert.equal(ra.isBusy('local'), true);
  assert.equal(await ra.start('local', ['a']), false, 'one at a time');
  assert.equal(await ra.start('other', []), false, 'nothing to resume');
  assert.deepEqual(asks, [['local', { op: 'restore_sessions', session_ids: ['a', 'b'] }, RESTORE_ALL_WAIT_MS]]);
  answer({ op: 'ok' });
  await run;
  assert.equal(ra.isBusy('local'), false);
  assert.deepEqual(lines.map((l) => [l[0], l[1]]), [['restore-all\nlocal', 'running'], ['restore-all\nlocal', 'done']]);
  assert.ok(lines[0][2].includes('my\u2011pc') && lines[0][2].includes('"count":2'));
  assert.deepEqual(lists, ['local']);
  for (const [reply, state, key] of [[{ op: 'error', message: 'nope' }, 'failed', 'restoreAll.refused'], [null, 'failed', 'restoreAll.unknown']]) {
    const p = ra.start('local', ['a']);
    answer(reply);
    await p;
    assert.deepEqual([lines.at(-1)[1], lines.at(-1)[2].split(' ')[0]], [state, key]);
  }
});
