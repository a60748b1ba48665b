// The Recent list's order, "newest" or "folder", kept per hub and user.
export const RECENT_ORDERS = Object.freeze(['newest', 'folder']);
const memory = new Map();

export const recentOrderKey = (hub, user) =>
  `brisel-recent-order:${encodeURIComponent(hub ?? '')}|${encodeURIComponent(user ?? '')}`;
const valid = (v) => (RECENT_ORDERS.includes(v) ? v : 'newest');

export function loadRecentOrder(hub, user, storage = globalThis.localStorage) {
  const key = recentOrderKey(hub, user);
  if (memory.has(key)) return memory.get(key);
  try {
    return valid(storage?.getItem(key));
  } catch {
    return 'newest';
  }
}

// A write the storage refuses is kept in memory for the page's life.
export function saveRecentOrder(hub, user, order, storage = globalThis.localStorage) {
  const key = recentOrderKey(hub, user);
  const v = valid(order);
  try {
    storage.setItem(key, v);
    memory.delete(key);
  } catch {
    memory.set(key, v);
  }
  return v;
}

// Newest first; "folder" groups rows by folder (folders by name, rows in a
// folder newest first, rows without folder last).
export function sortRecent(rows, order) {
  const time = (r) => (Number.isFinite(r?.last_ts) ? r.last_ts : -Infinity);
  const newest = (a, b) => time(b) - time(a);
  const list = [...rows];
  if (valid(order) === 'newest') return list.sort(newest);
  const folder = (r) => (typeof r?.project === 'string' ? r.project : '');
  return list.sort((a, b) => {
    const fa = folder(a);
    const fb = folder(b);
    if (fa !== fb) {
      if (!fa) return 1;
      if (!fb) return -1;
      return fa.localeCompare(fb);
    }
    return newest(a, b);
  });
}
