import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  parseViewsDoc, wireBody, tooBig, mergeSets, withSetsMadeHere, setsTheHubHad, newSetName, newSetId, copyViews,
  withSent, readHubSets, readHubSent, hubSetsWire, FIRST_SET_ID, MAX_SENT,
} from '../../web/js/core/view-sets.js';

const leaf = (id, sid) => ({ id, kind: 'leaf', sess: sid ? { rid: 'r', sid, key: null } : null });
const view = (id, sid, name = 'View 1') => ({ id, name, kind: 'free', color: 'var(--view-1)', root: leaf(`p${id}`, sid) });
const set = (id, name, ...views) => ({ id, name, views });

test('reading the views document', () => {
  const v1 = parseViewsDoc({ v: 1, views: [{ id: 'direct', kind: 'direct' }, view('ws1', 'a')] }, 'Set 1');
  assert.deepEqual(v1, [{ id: FIRST_SET_ID, name: 'Set 1', views: [view('ws1', 'a')] }]);
  const web = { id: 'ws2', kind: 'free', name: 'W', root: { id: 's', kind: 'split', dir: 'row', a: leaf('x', 'a'), b: { id: 'w', kind: 'leaf', sess: null, web: 'http://x' } } };
  assert.deepEqual(parseViewsDoc({ v: 2, sets: [set('abcdef01', 'S', web)] }, '')[0].views[0].root, { ...leaf('s', 'a') },
    'web leaves are closed on reading');
  const bad = [null, [], { v: 3 }, { v: 2, sets: [] }, { v: 2, sets: [set('XYZ', 'S')] }, { v: 2, sets: [set('abcdef01', ' ')] },
    { v: 2, sets: [set('abcdef01', 'a'), set('abcdef01', 'b')] }, { v: 2, sets: [set('abcdef01', 'a', { id: 'direct', kind: 'direct' })] },
    { v: 1, views: [{ id: 'bus', kind: 'free', root: leaf('p', null) }] }];
  for (const doc of bad) assert.equal(parseViewsDoc(doc, 'x'), null, JSON.stringify(doc));
  const body = wireBody([set('00000000', 'Set 1', view('ws1', 'a'))]);
  assert.ok(body.startsWith('{"v":2,"sets":[{"id":"00000000","name":"Set 1","views":['));
  assert.equal(tooBig('x'.repeat(240 * 1024)), false);
  assert.equal(tooBig('é'.repeat(130 * 1024)), true, 'counted in UTF-8 bytes');
});

test('three-way merge of sets', () => {
  const A = set('aaaaaaaa', 'A', view('ws1', 'a'));
  const B = set('bbbbbbbb', 'B');
  const C = set('cccccccc', 'C');
  const ren = (s, name) => ({ ...s, name });
  const cases = [
    // one window renames A while the other deletes B: both kept, nothing lost
    { base: [A, B], ours: [ren(A, 'A2'), B], theirs: [A], want: ['A2'], lost: false },
    // both change A: the hub's wins, ours is lost
    { base: [A], ours: [ren(A, 'mine')], theirs: [ren(A, 'hub')], want: ['hub'], lost: true },
    // deleted here, untouched there: gone
    { base: [A, B], ours: [A], theirs: [A, B], want: ['A'], lost: false },
    // changed here, deleted there: the deletion wins and is reported
    { base: [A, B], ours: [A, ren(B, 'B2')], theirs: [A], want: ['A'], lost: true },
    // made here: appended
    { base: [A], ours: [A, C], theirs: [A, B], want: ['A', 'B', 'C'], lost: false },
    // the same change on both sides is not a loss
    { base: [A], ours: [ren(A, 'X')], theirs: [ren(A, 'X')], want: ['X'], lost: false },
  ];
  for (const c of cases) {
    const r = mergeSets(c.base, c.ours, c.theirs);
    assert.deepEqual([r.sets.map((s) => s.name), r.lost], [c.want, c.lost], JSON.stringify(c.want));
  }
});

test('sets made while cut off survive; sets the hub dropped are not brought back', () => {
  const hub = [set('aaaaaaaa', 'A')];
  const local = [set('aaaaaaaa', 'A'), set('bbbbbbbb', 'B'), set('cccccccc', 'made here')];
  const known = setsTheHubHad(['aaaaaaaa', 'bbbbbbbb'], {}, 7, false);
  assert.deepEqual(withSetsMadeHere(hub, local, known).map((s) => s.name), ['A', 'made here']);
  assert.deepEqual(withSetsMadeHere(hub, local, null).map((s) => s.name), ['A']);
  // after missed versions, ids sent on an older base count as known to the hub
  assert.deepEqual([...setsTheHubHad(['a'], { c: 3, d: 9 }, 7, true)].sort(), ['a', 'c']);
  assert.deepEqual([...setsTheHubHad(['a'], { c: 3 }, 7, false)], ['a']);
  assert.equal(setsTheHubHad(null, {}, 1, false), null);
});

test('new set names, ids and copies; the hub-set memory', () => {
  assert.equal(newSetName([{ name: 'Set 1' }, { name: ' Set 4 ' }, { name: 'Sada 2' }, { name: 'Set x' }], 'Set {n}'), 'Set 5');
  assert.equal(newSetName([], 'Set {n}'), 'Set 1');
  const draws = [[0, 0, 0, 0], [0xaa, 0xbb, 0xcc, 0xdd], [1, 2, 3, 4]];
  assert.equal(newSetId([{ id: 'aabbccdd' }], () => draws.shift()), '01020304');
  let n = 10;
  const copies = copyViews([{ id: 'ws1', kind: 'free', name: 'V', root: { id: 'p1', kind: 'split', dir: 'row', a: leaf('p2', 's'), b: leaf('p3') } }], () => `p${++n}`);
  assert.deepEqual([copies[0].id, copies[0].root.id, copies[0].root.a.id, copies[0].root.a.sess.sid], ['wsp11', 'p12', 'p13', 's']);
  let sent = {};
  for (let i = 0; i < MAX_SENT + 2; i++) sent = withSent(sent, `id${i}`, i);
  assert.equal(Object.keys(sent).length, MAX_SENT);
  assert.equal('id0' in sent, false);
  sent = withSent(sent, 'id5', 99);
  assert.deepEqual([Object.keys(sent).at(-1), sent.id5], ['id5', 5], 'sent again: moved to the end, first version kept');
  const item = hubSetsWire(['a'], { a: 3 });
  assert.deepEqual([readHubSets(item), readHubSent(item)], [['a'], { a: 3 }]);
  assert.equal(readHubSets('{"v":2,"ids":[]}'), null);
  assert.equal(readHubSets('{"v":1,"ids":[1]}'), null);
});
