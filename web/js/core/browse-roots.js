// The order of a machine's browse roots with the roots that are missing now.

export function missingOf(browse) {
  const list = Array.isArray(browse?.missing) ? browse.missing : [];
  return list.filter((m) => typeof m?.path === 'string' && typeof m.at === 'number' && Number.isFinite(m.at))
    .map((m, i) => [m, i]).sort(([a, i], [b, j]) => a.at - b.at || i - j).map(([m]) => m);
}

export function withMissing(order, browse) {
  const out = [...order];
  for (const m of missingOf(browse)) {
    if (out.includes(m.path)) continue;
    out.splice(Math.min(Math.max(0, m.at), out.length), 0, m.path);
  }
  return out;
}

export const allRoots = (browse) => withMissing(Array.isArray(browse?.roots) ? browse.roots : [], browse);
