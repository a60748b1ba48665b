// The pane tree of a free view: leaves hold a session reference (or a web
// page, or nothing) and splits divide their box in two. Every function works
// on plain node objects; the shell changes trees in place, so a node keeps its
// id (and its mounted pane) when its content moves.

export const MAX_DEPTH = 100;
export const PANE_GAP = 1.5;
const EPHEMERAL_IDS = new Set(['direct', 'settings', 'bus']);

export const isLeaf = (n) => n?.kind === 'leaf';
export const isWebLeaf = (n) => isLeaf(n) && !n.sess && typeof n.web === 'string' && n.web !== '';
export const isEmptyLeaf = (n) => isLeaf(n) && !n.sess && !isWebLeaf(n);

export function leaves(node, out = []) {
  if (!node) return out;
  if (node.kind === 'split') {
    leaves(node.a, out);
    leaves(node.b, out);
  } else out.push(node);
  return out;
}

export function parentOf(target, root) {
  if (!root || root.kind !== 'split') return null;
  if (root.a === target || root.b === target) return root;
  return parentOf(target, root.a) ?? parentOf(target, root.b);
}

export function findNode(root, id) {
  if (!root) return null;
  if (root.id === id) return root;
  return root.kind === 'split' ? findNode(root.a, id) ?? findNode(root.b, id) : null;
}

function takeContent(into, from) {
  for (const k of ['sess', 'web', 'dir', 'a', 'b', 'ra']) delete into[k];
  into.kind = from.kind;
  if (from.kind === 'split') {
    Object.assign(into, { dir: from.dir, ra: from.ra ?? 0.5, a: from.a, b: from.b });
  } else {
    into.sess = from.sess ?? null;
    if (from.web) into.web = from.web;
  }
}

// Removes a leaf: a root leaf is emptied, otherwise its parent takes over the
// sibling's content in place. Returns the node that remains.
export function collapseNode(node, root) {
  if (node === root) {
    node.sess = null;
    delete node.web;
    return node;
  }
  const parent = parentOf(node, root);
  if (!parent) return null;
  const sibling = parent.a === node ? parent.b : parent.a;
  takeContent(parent, sibling);
  return parent;
}

// Shares along the row a split belongs to (a chain of nested splits of one
// direction) are made equal for every pane of that row.
export function evenRow(root, split) {
  if (!split || split.kind !== 'split') return;
  const dir = split.dir;
  let top = split;
  for (let p = parentOf(top, root); p && p.dir === dir; p = parentOf(top, root)) top = p;
  const count = (n) => (n.kind === 'split' && n.dir === dir ? count(n.a) + count(n.b) : 1);
  const walk = (n) => {
    if (n.kind !== 'split' || n.dir !== dir) return;
    const a = count(n.a);
    n.ra = a / (a + count(n.b));
    walk(n.a);
    walk(n.b);
  };
  walk(top);
}

export function evenRowIn(views, split) {
  for (const v of views ?? []) {
    if (v?.kind === 'free' && (v.root === split || parentOf(split, v.root))) {
      evenRow(v.root, split);
      return v;
    }
  }
  return null;
}

// Removes a pane and evens the row it stood in.
export function closeLeaf(node, root) {
  const parent = parentOf(node, root);
  const dir = parent?.dir;
  const kept = collapseNode(node, root);
  if (!kept || !dir) return kept;
  if (kept.kind === 'split' && kept.dir === dir) evenRow(root, kept);
  else {
    const up = parentOf(kept, root);
    if (up && up.dir === dir) evenRow(root, up);
  }
  return kept;
}

export const newLeaf = (nextPid, sess = null, web) => ({ id: nextPid(), kind: 'leaf', sess, ...(web ? { web } : {}) });

// The leaf becomes a split: its content in the first half, an empty pane in
// the second, which is returned.
export function splitLeaf(node, dir, nextPid, root = node) {
  const a = newLeaf(nextPid, node.sess ?? null, node.sess ? undefined : node.web);
  const b = newLeaf(nextPid);
  takeContent(node, { kind: 'split', dir, ra: 0.5, a, b });
  evenRow(root, node);
  return b;
}

const SIDE_DIR = { left: 'row', right: 'row', top: 'col', bottom: 'col' };

// Splits a leaf at one side with a new pane holding `sess` (or nothing); the
// new pane is returned.
export function splitWith(node, side, sess, nextPid, root = node, web) {
  const dir = SIDE_DIR[side];
  if (!dir) return null;
  const fresh = newLeaf(nextPid, sess ?? null, sess ? undefined : web);
  const old = newLeaf(nextPid, node.sess ?? null, node.sess ? undefined : node.web);
  const first = side === 'left' || side === 'top';
  takeContent(node, { kind: 'split', dir, ra: 0.5, a: first ? fresh : old, b: first ? old : fresh });
  evenRow(root, node);
  return fresh;
}

// A pane dropped on a pane. Returns {focus, emptied} or null when nothing
// changes.
export function dropPane(root, src, dst, zone, nextPid) {
  if (!isLeaf(src) || !isLeaf(dst)) return null;
  if (src === dst) {
    if (zone === 'center' || !SIDE_DIR[zone]) return null;
    const empty = splitWith(dst, zone, null, nextPid, root);
    const content = dst.a === empty ? dst.b : dst.a;
    return { focus: content, emptied: empty };
  }
  if (zone === 'center') {
    const s = { sess: src.sess ?? null, web: src.web };
    src.sess = dst.sess ?? null;
    if (dst.web) src.web = dst.web; else delete src.web;
    dst.sess = s.sess;
    if (s.web) dst.web = s.web; else delete dst.web;
    return { focus: dst.sess ? dst : src, emptied: null };
  }
  const moved = splitWith(dst, zone, src.sess, nextPid, root, src.web);
  if (!moved) return null;
  src.sess = null;
  delete src.web;
  return { focus: moved, emptied: src };
}

// Boxes of the leaves; a split gives its first child (size - gap) x ra.
export function layoutRects(node, x, y, w, h, out = [], counter = { n: 0 }, alertOf) {
  if (!node) return out;
  if (node.kind === 'split') {
    const ra = typeof node.ra === 'number' ? node.ra : 0.5;
    if (node.dir === 'row') {
      const aw = (w - PANE_GAP) * ra;
      layoutRects(node.a, x, y, aw, h, out, counter, alertOf);
      layoutRects(node.b, x + aw + PANE_GAP, y, w - aw - PANE_GAP, h, out, counter, alertOf);
    } else {
      const ah = (h - PANE_GAP) * ra;
      layoutRects(node.a, x, y, w, ah, out, counter, alertOf);
      layoutRects(node.b, x, y + ah + PANE_GAP, w, h - ah - PANE_GAP, out, counter, alertOf);
    }
    return out;
  }
  const rect = { id: node.id, node, x, y, w, h };
  if (node.sess) rect.num = ++counter.n;
  if (alertOf) rect.alert = !!alertOf(node);
  out.push(rect);
  return out;
}

// The pane next to another in a direction: the nearest by edge distance,
// then by the offset of the centres across the direction.
export function neighbourPane(root, fromId, dir) {
  const rects = layoutRects(root, 0, 0, 1000, 1000);
  const from = rects.find((r) => r.id === fromId);
  if (!from) return null;
  const horizontal = dir === 'left' || dir === 'right';
  let best = null;
  for (const r of rects) {
    if (r === from) continue;
    let dist;
    if (dir === 'right') dist = r.x - (from.x + from.w);
    else if (dir === 'left') dist = from.x - (r.x + r.w);
    else if (dir === 'down') dist = r.y - (from.y + from.h);
    else if (dir === 'up') dist = from.y - (r.y + r.h);
    else return null;
    if (dist < 0) continue;
    const overlap = horizontal ? r.y < from.y + from.h && r.y + r.h > from.y : r.x < from.x + from.w && r.x + r.w > from.x;
    if (!overlap) continue;
    const off = horizontal ? Math.abs((r.y + r.h / 2) - (from.y + from.h / 2)) : Math.abs((r.x + r.w / 2) - (from.x + from.w / 2));
    if (!best || dist < best.dist || (dist === best.dist && off < best.off)) best = { node: r.node, dist, off };
  }
  return best?.node ?? null;
}

export function resizeSplitFor(root, leafId, dir) {
  const want = dir === 'left' || dir === 'right' ? 'row' : 'col';
  let n = findNode(root, leafId);
  for (let p = parentOf(n, root); p; n = p, p = parentOf(n, root)) if (p.dir === want) return p;
  return null;
}

function copyTree(n) {
  if (n.kind === 'split') return { ...n, a: copyTree(n.a), b: copyTree(n.b) };
  return { ...n };
}

// Copies of free views with every web leaf closed; views without one are
// returned as they are.
export function withoutWebLeaves(views) {
  return (views ?? []).map((v) => {
    if (v?.kind !== 'free' || !leaves(v.root).some((l) => l.web !== undefined)) return v;
    const root = copyTree(v.root);
    for (let web = leaves(root).find(isWebLeaf); web; web = leaves(root).find(isWebLeaf)) closeLeaf(web, root);
    for (const l of leaves(root)) delete l.web;
    return { ...v, root };
  });
}

function validTree(n, depth) {
  if (depth > MAX_DEPTH || !n || typeof n !== 'object' || typeof n.id !== 'string') return false;
  if (n.kind === 'leaf') return true;
  if (n.kind !== 'split' || (n.dir !== 'row' && n.dir !== 'col')) return false;
  return validTree(n.a, depth + 1) && validTree(n.b, depth + 1);
}

export function validWorkspaceViews(views) {
  if (!Array.isArray(views)) return false;
  return views.every((v) => v && typeof v.id === 'string'
    && (v.kind === 'direct' || (v.kind === 'free' && !EPHEMERAL_IDS.has(v.id) && validTree(v.root, 1))));
}

function canon(v, key) {
  if (Array.isArray(v)) return v.map((x) => canon(x));
  if (!v || typeof v !== 'object') return v;
  const out = {};
  for (const k of Object.keys(v).sort()) {
    const x = v[k];
    if (x === null || x === undefined) continue;
    if (k === 'ra' && x === 0.5) continue;
    out[k] = canon(x, k);
  }
  return out;
}

// Two view texts are the same layout when they differ only in member order,
// absent members and default shares.
export function sameViewsBody(a, b) {
  if (a === b) return true;
  try {
    return JSON.stringify(canon(JSON.parse(a))) === JSON.stringify(canon(JSON.parse(b)));
  } catch {
    return false;
  }
}

const refKey = (s) => (s ? `${s.rid}\n${s.sid}` : null);

// Within one view a session stands in one pane: later leaves holding a
// session an earlier leaf holds are emptied. True when anything changed.
export function dropRepeatedSessions(view) {
  if (view?.kind !== 'free') return false;
  const seen = new Set();
  let changed = false;
  for (const l of leaves(view.root)) {
    const k = refKey(l.sess);
    if (!k) continue;
    if (seen.has(k)) {
      l.sess = null;
      changed = true;
    } else seen.add(k);
  }
  return changed;
}

export const holdsSession = (root, rid, sid) => leaves(root).find((l) => l.sess?.rid === rid && l.sess?.sid === sid) ?? null;
