// The machine order ("runnerorder") and the own session order ("ownlist"):
// reading, caps, sameness and the moves the user makes.
import { mergeOrder } from './merge-order.js';

export const RUNNER_ORDER_CAP = 256;
export const KEY_MAX = 256;
export const OWN_RIDS_MAX = 256;
export const OWN_KEYS_MAX = 4096;

export const emptyRunnerOrder = () => ({ v: 1, order: [], seen: {} });
export const emptyOwnlist = () => ({ v: 1, order: {} });

const isObj = (x) => !!x && typeof x === 'object' && !Array.isArray(x);
const goodKey = (k) => typeof k === 'string' && k !== '' && k.length <= KEY_MAX;

// A document, or null when it does not read; `whole` tells whether every
// entry was kept as it stood.
export function readRunnerOrder(doc) {
  if (!isObj(doc) || doc.v !== 1 || !Array.isArray(doc.order)) return null;
  const order = [];
  const kept = new Set();
  let whole = true;
  for (const id of doc.order) {
    if (order.length >= RUNNER_ORDER_CAP * 2) { whole = false; break; }
    if (!goodKey(id) || kept.has(id)) { whole = false; continue; }
    kept.add(id);
    order.push(id);
  }
  const seen = {};
  const src = isObj(doc.seen) ? doc.seen : {};
  for (const id of order) if (Number.isFinite(src[id])) seen[id] = src[id];
  return { doc: { v: 1, order, seen }, whole };
}

export function sameRunnerOrder(a, b) {
  const ra = readRunnerOrder(a)?.doc;
  const rb = readRunnerOrder(b)?.doc;
  if (!ra || !rb || ra.order.length !== rb.order.length) return false;
  return ra.order.every((id, i) => id === rb.order[i] && ra.seen[id] === rb.seen[rb.order[i]]);
}

export function orderRunners(runners, order, idOf = (r) => r.id) {
  const pos = new Map((order ?? []).map((id, i) => [id, i]));
  return runners.map((r, i) => [r, i])
    .sort(([a, i], [b, j]) => (pos.get(idOf(a)) ?? Infinity) - (pos.get(idOf(b)) ?? Infinity) || i - j)
    .map(([r]) => r);
}

export function capRunnerOrder(doc, present = []) {
  const keep = new Set(present);
  let order = [...doc.order];
  if (order.length > RUNNER_ORDER_CAP) {
    const drop = order.filter((id) => !keep.has(id))
      .map((id, i) => ({ id, at: doc.seen?.[id] ?? 0, i }))
      .sort((a, b) => a.at - b.at || a.i - b.i)
      .slice(0, order.length - RUNNER_ORDER_CAP)
      .map((x) => x.id);
    const gone = new Set(drop);
    order = order.filter((id) => !gone.has(id));
  }
  const seen = {};
  for (const id of order) if (doc.seen && id in doc.seen) seen[id] = doc.seen[id];
  return { v: 1, order, seen };
}

// The cards were moved: `shown` holds the shown ids in their new order;
// ids of machines not shown keep their slots.
export function moveRunnerOrder(doc, shown, now) {
  const shownSet = new Set(shown);
  const slots = [...doc.order, ...shown.filter((id) => !doc.order.includes(id))];
  let next = 0;
  const order = slots.map((id) => (shownSet.has(id) ? shown[next++] : id));
  const seen = { ...doc.seen };
  for (const id of shown) seen[id] = now;
  return capRunnerOrder({ v: 1, order, seen }, shown);
}

export function dropRunnerOrder(doc, id) {
  const seen = { ...doc.seen };
  delete seen[id];
  return { v: 1, order: doc.order.filter((x) => x !== id), seen };
}

export function mergeRunnerOrder(base, ours, theirs) {
  const m = mergeOrder(base?.order ?? [], ours.order, theirs.order);
  const seen = {};
  for (const id of m.order) {
    const a = ours.seen?.[id];
    const b = theirs.seen?.[id];
    if (a !== undefined || b !== undefined) seen[id] = Math.max(a ?? -Infinity, b ?? -Infinity);
  }
  return { doc: { v: 1, order: m.order, seen }, lost: m.lost };
}

// The own order with its caps; `whole` when nothing had to be cleaned.
export function readOwnlist(doc) {
  if (!isObj(doc) || doc.v !== 1) return null;
  const src = isObj(doc.order) ? doc.order : {};
  let whole = isObj(doc.order);
  const order = {};
  let n = 0;
  for (const [rid, keys] of Object.entries(src)) {
    if (n >= OWN_RIDS_MAX) { whole = false; break; }
    if (!Array.isArray(keys)) { whole = false; continue; }
    const good = keys.filter((k) => typeof k === 'string' && k.length <= KEY_MAX);
    if (good.length !== keys.length) whole = false;
    order[rid] = good.slice(0, OWN_KEYS_MAX);
    n++;
  }
  return { doc: { v: 1, order }, whole };
}

export function sameOwnlist(a, b) {
  const ra = readOwnlist(a)?.doc.order;
  const rb = readOwnlist(b)?.doc.order;
  if (!ra || !rb) return false;
  const ka = Object.keys(ra).sort();
  const kb = Object.keys(rb).sort();
  return JSON.stringify(ka.map((k) => [k, ra[k]])) === JSON.stringify(kb.map((k) => [k, rb[k]]));
}
