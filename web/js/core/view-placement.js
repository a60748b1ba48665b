// Where a session opened from the sidebar or for attention lands.
import { holdsSession, leaves, isEmptyLeaf } from './pane-tree.js';

// {kind: "focus", view, leaf} | {kind: "fill", view, leaf} | {kind: "switch", view, leaf?} | {kind: "direct"}
export function resolveSidebarOpen(views, activeIndex, focusedId, rid, sid) {
  const active = views[activeIndex];
  if (active?.kind === 'free') {
    const held = holdsSession(active.root, rid, sid);
    if (held) return { kind: 'focus', view: active, leaf: held };
    const ls = leaves(active.root);
    const focused = ls.find((l) => l.id === focusedId);
    const empty = focused && isEmptyLeaf(focused) ? focused : ls.find(isEmptyLeaf);
    if (empty) return { kind: 'fill', view: active, leaf: empty };
  }
  for (const v of views) {
    if (v === active || v?.kind !== 'free') continue;
    const held = holdsSession(v.root, rid, sid);
    if (held) return { kind: 'switch', view: v, leaf: held };
  }
  return { kind: 'direct' };
}

export function resolveAttentionOpen(views, activeIndex, directSess, rid, sid) {
  const active = views[activeIndex];
  if (active?.kind === 'free') {
    const held = holdsSession(active.root, rid, sid);
    if (held) return { kind: 'focus', view: active, leaf: held };
  }
  if (active?.kind === 'direct' && directSess?.rid === rid && directSess?.sid === sid) return { kind: 'focus-direct' };
  for (const v of views) {
    if (v === active || v?.kind !== 'free') continue;
    const held = holdsSession(v.root, rid, sid);
    if (held) return { kind: 'switch', view: v, leaf: held };
  }
  return { kind: 'direct' };
}

// The oldest waiting session not skipped; a since of 0 counts as newest.
export function nextWaiting(waiting, skip = new Set()) {
  const rank = (w) => (w.since ? w.since : Infinity);
  const sorted = waiting.map((w, i) => [w, i]).sort(([a, i], [b, j]) => rank(a) - rank(b) || i - j).map(([w]) => w);
  return sorted.find((w) => !skip.has(`${w.rid}\n${w.sid}`)) ?? sorted[0] ?? null;
}
