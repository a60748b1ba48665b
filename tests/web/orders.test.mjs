import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mergeOrder, mergeOwnOrder } from '../../web/js/core/merge-order.js';
import {
  readRunnerOrder, moveRunnerOrder, capRunnerOrder, mergeRunnerOrder, orderRunners, readOwnlist, sameOwnlist,
  sameRunnerOrder, dropRunnerOrder,
} from '../../web/js/core/runner-order.js';

const L = (s) => (s ? s.split('') : []);

test('three-way merge of ordered lists', () => {
  const cases = [
    // base, ours, theirs -> result, lost
    ['abc', 'bac', 'abcd', 'bacd', false],
    ['abc', 'cba', 'bac', 'bac', true],
    ['abc', 'acb', 'ac', 'ac', false],          // removed by the hub, moved here: removed
    ['abc', 'ab', 'abc', 'ab', false],          // removed here
    ['abc', 'abcx', 'yabc', 'yabcx', false],    // both add
    ['', 'xy', 'y', 'xy', false],
    ['abc', 'abc', 'cab', 'cab', false],
    ['abc', 'aabc', 'abc', 'abc', false],       // repeats are reduced first
    ['abcd', 'dabc', 'abcde', 'deabc', false], // e follows d, its neighbour on the hub
  ];
  for (const [b, o, t, want, lost] of cases) {
    const r = mergeOrder(L(b), L(o), L(t));
    assert.deepEqual([r.order.join(''), r.lost], [want, lost], `${b} / ${o} / ${t}`);
  }
});

test('own orders merge per machine with caps', () => {
  const cases = [
    { b: { m: L('ab') }, o: { m: L('ba') }, t: { m: L('abc') }, want: { m: L('bca') }, lost: false },
    { b: {}, o: {}, t: { m: L('ab') }, want: { m: L('ab') }, lost: false },
    { b: { m: L('ab') }, o: {}, t: { m: L('ab') }, want: {}, lost: false },     // removed here, untouched there
    { b: { m: L('ab') }, o: {}, t: { m: L('ba') }, want: { m: L('ba') }, lost: false },
    { b: {}, o: { n: L('x') }, t: {}, want: { n: L('x') }, lost: false },
    { b: { n: L('xy') }, o: { n: L('yx') }, t: {}, want: {}, lost: true },      // removed there, reordered here
  ];
  for (const c of cases) {
    const r = mergeOwnOrder(c.b, c.o, c.t);
    assert.deepEqual([r.order, r.lost], [c.want, c.lost], JSON.stringify(c));
  }
  const keys = (n, p) => Array.from({ length: n }, (_, i) => `${p}${i}`);
  const big = mergeOwnOrder({}, { m: keys(5, 'o') }, { m: keys(4, 'h') }, 256, 6);
  assert.deepEqual(big.order.m, [...keys(4, 'h'), 'o0', 'o1']);
  assert.equal(big.lost, true);
  const many = mergeOwnOrder({}, { x: [], y: [] }, { h: [] }, 2, 10);
  assert.deepEqual([Object.keys(many.order), many.lost], [['h', 'x'], true]);
});

test('machine order: reading, moving cards, the cap and the merge', () => {
  const r = readRunnerOrder({ v: 1, order: ['a', '', 'b', 'a', 7, 'x'.repeat(257), 'c'], seen: { a: 5, b: 'x', z: 1 } });
  assert.deepEqual(r, { doc: { v: 1, order: ['a', 'b', 'c'], seen: { a: 5 } }, whole: false });
  assert.equal(readRunnerOrder({ v: 2, order: [] }), null);
  assert.equal(readRunnerOrder({ v: 1, order: Array.from({ length: 600 }, (_, i) => `m${i}`) }).doc.order.length, 512);

  // hidden machine h keeps its slot; shown ones fill theirs in the new order
  const moved = moveRunnerOrder({ v: 1, order: ['a', 'h', 'b'], seen: {} }, ['c', 'b', 'a'], 99);
  assert.deepEqual(moved, { v: 1, order: ['c', 'h', 'b', 'a'], seen: { c: 99, b: 99, a: 99 } });

  const order = Array.from({ length: 300 }, (_, i) => `m${i}`);
  const seen = Object.fromEntries(order.map((id, i) => [id, i]));
  const capped = capRunnerOrder({ v: 1, order, seen }, ['m0', 'm1']);
  assert.equal(capped.order.length, 256);
  assert.ok(capped.order.includes('m0') && capped.order.includes('m1'), 'shown ones stay');
  assert.ok(!capped.order.includes('m2') && !capped.order.includes('m45') && capped.order.includes('m46'));
  assert.deepEqual(Object.keys(capped.seen).length, 256);

  const m = mergeRunnerOrder({ v: 1, order: ['a', 'b'], seen: {} }, { v: 1, order: ['b', 'a'], seen: { a: 3 } },
    { v: 1, order: ['a', 'b', 'c'], seen: { a: 5, c: 1 } });
  assert.deepEqual(m, { doc: { v: 1, order: ['b', 'c', 'a'], seen: { a: 5, c: 1 } }, lost: false });
  assert.deepEqual(dropRunnerOrder({ v: 1, order: ['a', 'b'], seen: { a: 1, b: 2 } }, 'a'), { v: 1, order: ['b'], seen: { b: 2 } });
  assert.deepEqual(orderRunners([{ id: 'x' }, { id: 'b' }, { id: 'y' }, { id: 'a' }], ['a', 'b']).map((x) => x.id), ['a', 'b', 'x', 'y']);
  assert.equal(sameRunnerOrder({ v: 1, order: ['a'], seen: { a: 1 } }, { v: 1, order: ['a'], seen: { a: 1 }, extra: 1 }), true);
  assert.equal(sameRunnerOrder({ v: 1, order: ['a'], seen: { a: 1 } }, { v: 1, order: ['a'], seen: {} }), false);
});

test('own list: caps on reading and sameness regardless of machine order', () => {
  const five = Array.from({ length: 5000 }, (_, i) => `k${i}`);
  const r = readOwnlist({ v: 1, order: { m: five, bad: 'x', n: ['a', 3, 'y'.repeat(257), 'b'] } });
  assert.equal(r.doc.order.m.length, 4096);
  assert.equal(r.doc.order.m[4095], 'k4095');
  assert.deepEqual(r.doc.order.n, ['a', 'b']);
  assert.equal('bad' in r.doc.order, false);
  assert.equal(r.whole, false);
  assert.equal(readOwnlist({ v: 1, order: { m: five } }).whole, true);
  assert.equal(readOwnlist({ v: 2, order: {} }), null);
  assert.equal(sameOwnlist({ v: 1, order: { a: ['1'], b: ['2'] } }, { v: 1, order: { b: ['2'], a: ['1'] } }), true);
  assert.equal(sameOwnlist({ v: 1, order: { a: ['1', '2'] } }, { v: 1, order: { a: ['2', '1'] } }), false);
});
