import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  leaves, closeLeaf, splitLeaf, splitWith, dropPane, neighbourPane, resizeSplitFor, evenRow, layoutRects,
  withoutWebLeaves, validWorkspaceViews, sameViewsBody, dropRepeatedSessions, findNode, isEmptyLeaf,
} from '../../web/js/core/pane-tree.js';

// Trees written compactly: "A" a leaf with session A, "_" an empty leaf,
// "@url" a web leaf, ["row"|"col", a, b, ra?] a split.
function build(spec) {
  let n = 0;
  const pid = () => `p${++n}`;
  const mk = (s) => {
    if (Array.isArray(s)) return { id: pid(), kind: 'split', dir: s[0], a: mk(s[1]), b: mk(s[2]), ra: s[3] ?? 0.5 };
    if (s === '_') return { id: pid(), kind: 'leaf', sess: null };
    if (s.startsWith('@')) return { id: pid(), kind: 'leaf', sess: null, web: s.slice(1) };
    return { id: pid(), kind: 'leaf', sess: { rid: 'r', sid: s, key: null } };
  };
  const root = mk(spec);
  return { root, pid, byName: (name) => leaves(root).find((l) => l.sess?.sid === name || l.web === name.slice(1)) };
}

// The tree back in the compact form, shares rounded.
function shape(n) {
  if (n.kind === 'split') return [n.dir, shape(n.a), shape(n.b), Math.round(n.ra * 1000) / 1000];
  if (n.sess) return n.sess.sid;
  return n.web ? `@${n.web}` : '_';
}

test('closing a pane: the sibling takes its place and the row is evened', () => {
  const cases = [
    { spec: 'A', close: 'A', want: '_' },
    { spec: ['row', 'A', 'B'], close: 'A', want: 'B' },
    { spec: ['row', 'A', ['row', 'B', 'C', 0.5], 0.333], close: 'B', want: ['row', 'A', 'C', 0.5] },
    { spec: ['row', ['row', 'A', 'B'], ['row', 'C', 'D']], close: 'D', want: ['row', ['row', 'A', 'B', 0.5], 'C', 0.667] },
    { spec: ['col', 'A', ['row', 'B', 'C']], close: 'A', want: ['row', 'B', 'C', 0.5] },
    { spec: ['row', ['col', 'A', 'B', 0.2], 'C', 0.9], close: 'C', want: ['col', 'A', 'B', 0.2] },
  ];
  for (const c of cases) {
    const t = build(c.spec);
    const rootId = t.root.id;
    closeLeaf(t.byName(c.close), t.root);
    assert.deepEqual(shape(t.root), c.want, JSON.stringify(c.spec));
    assert.equal(t.root.id, rootId, 'the root keeps its id');
  }
});

test('splitting keeps the content first (a web page too) and evens the row', () => {
  const t = build(['row', 'A', 'B']);
  const b = splitLeaf(t.byName('B'), 'row', t.pid, t.root);
  assert.ok(isEmptyLeaf(b));
  assert.deepEqual(shape(t.root), ['row', 'A', ['row', 'B', '_', 0.5], 0.333]);
  const w = build('@http://x');
  splitLeaf(w.root, 'col', w.pid);
  assert.deepEqual(shape(w.root), ['col', '@http://x', '_', 0.5]);
  const sides = { left: ['row', 'N', 'A', 0.5], right: ['row', 'A', 'N', 0.5], top: ['col', 'N', 'A', 0.5], bottom: ['col', 'A', 'N', 0.5] };
  for (const [side, want] of Object.entries(sides)) {
    const s = build('A');
    const fresh = splitWith(s.root, side, { rid: 'r', sid: 'N' }, s.pid);
    assert.deepEqual(shape(s.root), want, side);
    assert.equal(fresh.sess.sid, 'N');
  }
});

test('dragging panes: own edge splits off an empty pane, centre swaps, other edge moves', () => {
  const own = build(['row', 'A', 'B']);
  assert.equal(dropPane(own.root, own.byName('A'), own.byName('A'), 'center', own.pid), null);
  const r = dropPane(own.root, own.byName('A'), own.byName('A'), 'left', own.pid);
  assert.deepEqual(shape(own.root), ['row', ['row', '_', 'A', 0.5], 'B', 0.667]);
  assert.equal(r.focus.sess.sid, 'A');
  assert.ok(isEmptyLeaf(r.emptied));

  const swap = build(['row', '@http://w', 'B']);
  dropPane(swap.root, swap.byName('@http://w'), swap.byName('B'), 'center', swap.pid);
  assert.deepEqual(shape(swap.root), ['row', 'B', '@http://w', 0.5]);

  const move = build(['row', 'A', 'B']);
  const m = dropPane(move.root, move.byName('A'), move.byName('B'), 'bottom', move.pid);
  assert.deepEqual(shape(move.root), ['row', '_', ['col', 'B', 'A', 0.5], 0.5]);
  assert.equal(m.focus.sess.sid, 'A');
});

test('neighbours and the divider an arrow moves', () => {
  // A | (B over C) | D
  const t = build(['row', 'A', ['row', ['col', 'B', 'C'], 'D']]);
  evenRow(t.root, t.root);
  const id = (n) => t.byName(n).id;
  const cases = [['A', 'right', 'B'], ['C', 'left', 'A'], ['B', 'down', 'C'], ['C', 'up', 'B'], ['B', 'right', 'D'],
    ['A', 'left', null], ['D', 'up', null]];
  for (const [from, dir, want] of cases) {
    assert.equal(neighbourPane(t.root, id(from), dir)?.sess.sid ?? null, want, `${from} ${dir}`);
  }
  assert.equal(resizeSplitFor(t.root, id('C'), 'up').dir, 'col');
  assert.equal(resizeSplitFor(t.root, id('C'), 'left').dir, 'row');
  assert.equal(resizeSplitFor(t.root, id('A'), 'down'), null);
  const rects = layoutRects(t.root, 0, 0, 1000, 1000);
  assert.ok(rects.every((r) => Math.abs(r.w - 332.5) < 1), 'three even columns, the middle one split in two');
  assert.deepEqual(rects.map((r) => r.num), [1, 2, 3, 4]);
});

test('web leaves are closed for storage; repeated sessions are emptied', () => {
  const t = build(['row', 'A', ['col', '@http://a', 'B']]);
  const views = [{ id: 'direct', kind: 'direct' }, { id: 'ws1', kind: 'free', root: t.root }, { id: 'ws2', kind: 'free', root: build('C').root }];
  const out = withoutWebLeaves(views);
  assert.deepEqual(shape(out[1].root), ['row', 'A', 'B', 0.5]);
  assert.equal(out[2], views[2], 'a view without web leaves is the same object');
  assert.deepEqual(shape(t.root), ['row', 'A', ['col', '@http://a', 'B', 0.5], 0.5], 'the original is untouched');
  const rep = build(['row', 'A', ['row', 'B', 'A']]);
  assert.equal(dropRepeatedSessions({ kind: 'free', root: rep.root }), true);
  assert.deepEqual(shape(rep.root).flat(3).filter((x) => typeof x === 'string' && x !== 'row'), ['A', 'B', '_']);
});

test('valid views and sameness of view texts', () => {
  const leaf = { id: 'p1', kind: 'leaf', sess: null };
  let deep = leaf;
  for (let i = 0; i < 100; i++) deep = { id: `s${i}`, kind: 'split', dir: 'row', a: deep, b: leaf };
  const cases = [
    [[{ id: 'direct', kind: 'direct' }, { id: 'ws1', kind: 'free', root: leaf }], true],
    [[{ id: 'settings', kind: 'free', root: leaf }], false],
    [[{ id: 'ws1', kind: 'free', root: { id: 1, kind: 'leaf' } }], false],
    [[{ id: 'ws1', kind: 'free', root: { id: 's', kind: 'split', dir: 'diag', a: leaf, b: leaf } }], false],
    [[{ id: 'ws1', kind: 'free', root: deep }], false],
    [[{ id: 'ws1', kind: 'map', root: leaf }], false],
    ['x', false],
  ];
  for (const [v, want] of cases) assert.equal(validWorkspaceViews(v), want, JSON.stringify(v).slice(0, 80));
  assert.equal(sameViewsBody('{"a":1,"ra":0.5,"b":null}', '{"a":1}'), true);
  assert.equal(sameViewsBody('{"x":{"b":2,"a":1}}', '{"x":{"a":1,"b":2}}'), true);
  assert.equal(sameViewsBody('{"ra":0.4}', '{}'), false);
  assert.equal(sameViewsBody('{', '{}'), false);
  assert.equal(sameViewsBody('{', '{'), true);
  assert.ok(findNode(build(['row', 'A', 'B']).root, 'p3'));
});
