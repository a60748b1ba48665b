import { test } from 'node:test';
import assert from 'node:assert/strict';
import { runningView, typeGroup, keepOwnPlaces, moveOwnKey, dropMark, relTime } from '../../web/js/running-view.js';
import { createCloseUndo } from '../../web/js/core/close-undo.js';

const item = (id, over = {}) => ({ id, name: id, where: 'w', type: 'bash', state: 'running', unread: false, last: 0, ...over });

test('type groups of the chips', () => {
  const cases = [['claude', 'claude'], ['codex', 'codex'], ['ssh', 'ssh'], ['ssh-screen', 'ssh'], ['zsh', 'shell'],
    ['powershell', 'shell'], ['cmd', 'shell'], ['tail', 'other'], ['sshx', 'other'], [undefined, 'other']];
  for (const [t, g] of cases) assert.equal(typeGroup(t), g, t);
});

test('filters, counts and hidden waiting sessions', () => {
  const items = [item('api', { type: 'claude', state: 'waiting', unread: true }), item('web', { type: 'bash' }),
    item('db', { type: 'ssh-screen', where: 'prod', state: 'waiting' }), item('x', { type: 'tail', where: 'logs' })];
  const all = runningView(items, {});
  assert.deepEqual([all.filtered, all.total, all.shown.length, all.counts], [false, 4, 4, { all: 4, claude: 1, codex: 0, ssh: 1, shell: 1 }]);
  const byText = runningView(items, { text: '  PROD ' });
  assert.deepEqual([byText.filtered, byText.shown.map((i) => i.id), byText.counts.all, byText.hiddenWaiting, byText.hiddenUnread],
    [true, ['db'], 1, 1, true]);
  const byType = runningView(items, { type: 'shell' });
  assert.deepEqual([byType.shown.map((i) => i.id), byType.hiddenWaiting, byType.counts.claude], [['web'], 2, 1]);
  assert.deepEqual(runningView(items, { text: 'claude' }).shown.map((i) => i.id), ['api'], 'the type is part of the text');
});

test('sorts; the maintainer goes first', () => {
  const items = [item('b10', { last: 5, state: 'working' }), item('a2', { last: 9, state: 'waiting' }),
    item('B1', { last: 9, state: 'dead' }), item('m', { maintainer: true, last: 1, state: 'idle' }),
    item('f', { file: true, state: 'waiting', last: 2 })];
  const ids = (r) => r.shown.map((i) => i.id);
  assert.deepEqual(ids(runningView(items, { sort: 'list' })), ['m', 'b10', 'a2', 'B1', 'f']);
  assert.deepEqual(ids(runningView(items, { sort: 'time' })), ['m', 'a2', 'B1', 'b10', 'f']);
  assert.deepEqual(ids(runningView(items, { sort: 'name' })), ['m', 'a2', 'B1', 'b10', 'f']);
  const needs = runningView(items, { sort: 'needs' });
  assert.deepEqual([needs.groups.needs.map((i) => i.id), needs.groups.busy.map((i) => i.id)], [['m', 'a2', 'B1'], ['b10', 'f']]);
});

test('own order keeps places of sessions that go and come back under the same key', () => {
  const cases = [
    // keys now, previous order -> order
    { keys: ['c', 'a', 'b'], prev: ['a', 'b', 'c'], want: ['a', 'b', 'c'] },
    { keys: ['a', 'c', 'n'], prev: ['a', 'b', 'c'], want: ['a', 'c', 'n'] },
    { keys: ['a', 'sid:9'], prev: ['sid:1', 'a'], want: ['a', 'sid:9'] },
  ];
  for (const c of cases) assert.deepEqual(keepOwnPlaces(c.keys, c.prev).order, c.want, JSON.stringify(c));

  // b goes (restart), then comes back: it returns after a, not at the end
  let gone = new Map();
  let r = keepOwnPlaces(['a', 'c', 'd'], ['a', 'b', 'c', 'd'], gone);
  assert.deepEqual(r.order, ['a', 'c', 'd']);
  r = keepOwnPlaces(['a', 'c', 'd', 'b'], r.order, r.gone);
  assert.deepEqual(r.order, ['a', 'b', 'c', 'd']);
  assert.equal(r.gone.has('b'), false);

  // a chain: x and y both gone, y (after x) comes back while x is away: first
  gone = new Map();
  r = keepOwnPlaces(['z'], ['x', 'y', 'z'], gone);
  r = keepOwnPlaces(['z', 'y'], r.order, r.gone);
  assert.deepEqual(r.order, ['y', 'z']);
  // a predecessor that is neither present nor gone sends it last
  r = keepOwnPlaces(['p', 'q', 'k'], ['p', 'q'], new Map([['k', 'lost']]));
  assert.deepEqual(r.order, ['p', 'q', 'k']);
});

test('moving a row in the own order and its drop marks', () => {
  assert.deepEqual(moveOwnKey(['a', 'b', 'c'], 'c', 'a', false), ['c', 'a', 'b']);
  assert.deepEqual(moveOwnKey(['a', 'b', 'c'], 'a', 'b', true), ['b', 'a', 'c']);
  assert.deepEqual(moveOwnKey(['a', 'b'], 'a', 'zz', false), ['b', 'a']);
  assert.deepEqual(moveOwnKey(['a', 'b'], 'q', 'a', false), ['a', 'b']);
  const keys = ['a', 'b', 'c'];
  const cases = [['a', 'b', false, null], ['b', 'a', true, null], ['a', 'a', true, null], ['a', 'c', false, 'before'],
    ['c', 'a', true, 'after'], ['a', 'b', true, 'after']];
  for (const [d, t, lower, want] of cases) assert.equal(dropMark(keys, d, t, lower), want, `${d} on ${t} ${lower}`);
  assert.equal(dropMark(keys, 'a', 'c', false, true), null, 'the maintainer row does not move');
});

test('relative times and age bands', () => {
  const now = 10 * 24 * 3600e3;
  const cases = [[0, null, 'fresh'], [now - 30e3, 'justNow', 'fresh'], [now - 5 * 60e3, 'mins', 'fresh'],
    [now - 3 * 3600e3, 'hours', 'day'], [now - 48 * 3600e3, 'days', 'week'], [now - 8 * 24 * 3600e3, 'days', 'old']];
  for (const [ts, key, band] of cases) {
    const r = relTime(ts, now);
    assert.deepEqual([r.key ?? null, r.band], [key, band], String(ts));
  }
});

test('closing with undo: Undo sends nothing, running out sends one kill', () => {
  const kills = [];
  const toasts = [];
  const endings = [];
  const cu = createCloseUndo({ send: (rid, sid) => kills.push(`${rid}/${sid}`), toast: (t) => toasts.push(t),
    ended: (e) => endings.push(e) });
  assert.equal(cu.close('r', 's-1', { name: 'my-shell' }), true);
  assert.equal(toasts[0].name, 'my\u2011shell');
  assert.equal(cu.isClosing('s-1'), true);
  assert.equal(cu.close('r', 's-1'), false, 'already waiting');
  toasts[0].undo();
  toasts[0].closed();
  assert.deepEqual([kills, cu.isClosing('s-1'), endings[0].restored], [[], false, true]);
  cu.close('r', 's-1');
  toasts[1].closed();
  toasts[1].closed();
  assert.deepEqual(kills, ['r/s-1']);
  assert.equal(cu.close('r', 's-1'), false, 'already sent');
  cu.close('r', 's-2');
  cu.close('q', 's-3');
  cu.drop('q');
  assert.equal(cu.isClosing('s-3'), false);
  cu.flush();
  assert.deepEqual(kills, ['r/s-1', 'r/s-2']);
});
