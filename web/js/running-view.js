// The Running list of a machine card: text and type filters, the chip
// counts, the sorts, and the user's own order with its place keeping.

export const SORTS = Object.freeze(['list', 'needs', 'time', 'name', 'folder']);
const SHELLS = new Set(['shell', 'sh', 'bash', 'zsh', 'fish', 'pwsh', 'powershell', 'cmd']);
const NEEDS = new Set(['waiting', 'idle', 'done', 'dead', 'failed']);

export function typeGroup(type) {
  const t = String(type ?? '');
  if (t === 'claude' || t === 'codex') return t;
  if (t === 'ssh' || t.startsWith('ssh-')) return 'ssh';
  if (SHELLS.has(t)) return 'shell';
  return 'other';
}

const defaultCollator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function runningView(items, { text = '', type = 'all', sort = 'list' } = {}, collator = defaultCollator) {
  const needle = String(text).trim().toLowerCase();
  const byText = needle
    ? items.filter((it) => [it.name, it.where, it.type].join(' ').toLowerCase().includes(needle)) : [...items];
  const counts = { all: byText.length, claude: 0, codex: 0, ssh: 0, shell: 0 };
  for (const it of byText) {
    const g = typeGroup(it.type);
    if (g in counts) counts[g]++;
  }
  const shownItems = type && type !== 'all' ? byText.filter((it) => typeGroup(it.type) === type) : byText;
  const shownIds = new Set(shownItems.map((it) => it.id));
  const hidden = items.filter((it) => it.state === 'waiting' && !shownIds.has(it.id));
  const front = (list) => [...list.filter((it) => it.maintainer), ...list.filter((it) => !it.maintainer)];
  let groups = null;
  let shown;
  if (sort === 'needs') {
    const needs = front(shownItems.filter((it) => !it.file && NEEDS.has(it.state)));
    const busy = front(shownItems.filter((it) => it.file || !NEEDS.has(it.state)));
    groups = { needs, busy };
    shown = [...needs, ...busy];
  } else if (sort === 'time') {
    shown = front(shownItems.map((it, i) => [it, i]).sort(([a, i], [b, j]) => (b.last ?? 0) - (a.last ?? 0) || i - j)
      .map(([it]) => it));
  } else if (sort === 'name') {
    shown = front(shownItems.map((it, i) => [it, i])
      .sort(([a, i], [b, j]) => collator.compare(a.name ?? '', b.name ?? '') || i - j).map(([it]) => it));
  } else shown = front(shownItems);
  return {
    filtered: needle !== '' || (!!type && type !== 'all'),
    total: items.length, counts, shown, groups,
    hiddenWaiting: hidden.length, hiddenUnread: hidden.some((it) => it.unread),
  };
}

// Orders sessions by the own order (unknown keys last, in their given order)
// and keeps places: a key that left is noted with the key before it, and a
// session that comes back under that key returns right after it.
export function keepOwnPlaces(keys, prevOrder, gone = new Map()) {
  const present = new Set(keys);
  const pos = new Map((prevOrder ?? []).map((k, i) => [k, i]));
  let order = keys.map((k, i) => [k, i])
    .sort(([a, i], [b, j]) => (pos.get(a) ?? Infinity) - (pos.get(b) ?? Infinity) || i - j).map(([k]) => k);
  (prevOrder ?? []).forEach((k, i) => {
    if (!present.has(k) && !k.startsWith('sid:')) gone.set(k, i > 0 ? prevOrder[i - 1] : null);
  });
  for (const k of keys) {
    if (pos.has(k) || !gone.has(k)) continue;
    order = order.filter((x) => x !== k);
    let pred = gone.get(k);
    const seen = new Set([k]);
    while (pred != null && !present.has(pred) && gone.has(pred) && !seen.has(pred)) {
      seen.add(pred);
      pred = gone.get(pred);
    }
    if (pred == null) order.unshift(k);
    else if (!present.has(pred) || pred === k) order.push(k);
    else order.splice(order.indexOf(pred) + 1, 0, k);
    gone.delete(k);
  }
  return { order, gone };
}

// The own order after a row was dropped before or after another.
export function moveOwnKey(order, dragged, target, after) {
  if (!order.includes(dragged) || dragged === target) return order;
  const out = order.filter((k) => k !== dragged);
  const at = out.indexOf(target);
  if (at < 0) out.push(dragged);
  else out.splice(after ? at + 1 : at, 0, dragged);
  return out;
}

// The drop mark a row shows: none when the row would land where it is.
export function dropMark(shownKeys, dragged, target, lowerHalf, draggedIsMaintainer = false) {
  if (draggedIsMaintainer || dragged === target) return null;
  const di = shownKeys.indexOf(dragged);
  const ti = shownKeys.indexOf(target);
  if (di >= 0 && ti >= 0 && ((!lowerHalf && ti === di + 1) || (lowerHalf && ti === di - 1))) return null;
  return lowerHalf ? 'after' : 'before';
}

export function relTime(ts, now = Date.now()) {
  if (!ts) return { text: null, band: 'fresh' };
  const s = Math.max(0, (now - ts) / 1000);
  const h = s / 3600;
  const band = h < 1 ? 'fresh' : h < 24 ? 'day' : h < 168 ? 'week' : 'old';
  if (s < 60) return { key: 'justNow', n: 0, band };
  if (s < 3600) return { key: 'mins', n: Math.floor(s / 60), band };
  if (h < 24) return { key: 'hours', n: Math.floor(h), band };
  return { key: 'days', n: Math.floor(h / 24), band };
}
