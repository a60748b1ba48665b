// Three-way merges of ordered lists: `base` is what this window and the hub
// last agreed on, `ours` this window's list, `theirs` the hub's.

const firsts = (list) => [...new Set(Array.isArray(list) ? list : [])];

function sameRelative(a, b) {
  return a.length === b.length && a.every((k, i) => k === b[i]);
}

// Whether the keys a side shares with the base stand in another order.
export function reordered(side, base) {
  const s = firsts(side);
  const b = firsts(base);
  const inSide = new Set(s);
  const inBase = new Set(b);
  return !sameRelative(s.filter((k) => inBase.has(k)), b.filter((k) => inSide.has(k)));
}

export function mergeOrder(base, ours, theirs) {
  const b = firsts(base);
  const o = firsts(ours);
  const th = firsts(theirs);
  const B = new Set(b);
  const O = new Set(o);
  const T = new Set(th);
  const kept = (k) => !B.has(k) || (O.has(k) && T.has(k));
  const weMoved = reordered(o, b);
  const theyMoved = reordered(th, b);
  const useOurs = weMoved && !theyMoved;
  const skeleton = useOurs ? o : th;
  const other = useOurs ? th : o;
  const order = skeleton.filter(kept);
  const placed = new Set(order);
  other.forEach((k, i) => {
    if (!kept(k) || placed.has(k)) return;
    let at = -1;
    for (let j = i - 1; j >= 0 && at < 0; j--) if (placed.has(other[j])) at = order.indexOf(other[j]) + 1;
    for (let j = i + 1; j < other.length && at < 0; j++) if (placed.has(other[j])) at = order.indexOf(other[j]);
    order.splice(at < 0 ? order.length : at, 0, k);
    placed.add(k);
  });
  let lost = false;
  if (weMoved) {
    const inResult = new Set(order);
    const mine = o.filter((k) => kept(k) && inResult.has(k));
    const oSet = new Set(mine);
    lost = !sameRelative(order.filter((k) => oSet.has(k)), mine);
  }
  return { order, lost };
}

// Own orders per machine: {machine id: [keys]}.
export function mergeOwnOrder(base, ours, theirs, maxRids = 256, maxKeys = 4096) {
  const bs = base ?? {};
  const os = ours ?? {};
  const ts = theirs ?? {};
  const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  const order = {};
  let lost = false;
  for (const rid of new Set([...Object.keys(ts), ...Object.keys(os)])) {
    const inT = has(ts, rid);
    const inO = has(os, rid);
    const inB = has(bs, rid);
    if (inT && inO) {
      const m = mergeOrder(inB ? bs[rid] : [], os[rid], ts[rid]);
      if (m.lost) lost = true;
      const hub = new Set(ts[rid]);
      const keys = m.order;
      for (let i = keys.length - 1; keys.length > maxKeys && i >= 0; i--) {
        if (hub.has(keys[i])) continue;
        keys.splice(i, 1);
        lost = true;
      }
      order[rid] = keys;
    } else if (inT) {
      if (!inB || reordered(ts[rid], bs[rid])) order[rid] = firsts(ts[rid]);
    } else if (!inB) {
      order[rid] = firsts(os[rid]);
    } else if (reordered(os[rid], bs[rid])) lost = true;
  }
  const rids = Object.keys(order);
  for (let i = rids.length - 1; rids.length > maxRids && i >= 0; i--) {
    if (has(ts, rids[i])) continue;
    delete order[rids[i]];
    rids.splice(i, 1);
    lost = true;
  }
  return { order, lost };
}
