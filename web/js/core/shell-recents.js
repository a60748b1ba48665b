// Plain shells started, per machine and folder, newest first; kept only in
// this page's local storage.
export const SHELL_RECENTS_VERSION = 1;
export const SHELL_MAX = 10;
export const RUNNERS_MAX = 20;
export const SHELL_RECENTS_ITEM = 'brisel-shell-recents';

const isObj = (x) => !!x && typeof x === 'object' && !Array.isArray(x);
const TYPE = /^[A-Za-z0-9._-]{1,64}$/;

export const emptyShellRecents = () => ({ v: SHELL_RECENTS_VERSION, runners: {} });

// A Windows verbatim prefix names the same folder as the plain path.
const plainPath = (p) => (p.startsWith('\\\\?\\UNC\\') ? `\\\\${p.slice(8)}` : p.startsWith('\\\\?\\') ? p.slice(4) : p);
export const shellKey = (row) => `${row.cmd}\n${plainPath(row.cwd)}`;

function cleanRow(r) {
  if (!isObj(r) || typeof r.cmd !== 'string' || !TYPE.test(r.cmd)) return null;
  if (typeof r.cwd !== 'string' || !r.cwd || r.cwd.length > 4096 || /[\u0000-\u001f\u007f]/.test(r.cwd)) return null;
  if (!Number.isInteger(r.at) || r.at < 0) return null;
  return { cmd: r.cmd, cwd: r.cwd, at: r.at };
}

export function sanitizeShellRecents(raw) {
  if (!isObj(raw) || raw.v !== SHELL_RECENTS_VERSION || !isObj(raw.runners)) return emptyShellRecents();
  const lists = [];
  for (const [rid, rows] of Object.entries(raw.runners)) {
    if (!Array.isArray(rows)) continue;
    const seen = new Set();
    const kept = [];
    for (const r of rows.map(cleanRow).filter(Boolean).sort((a, b) => b.at - a.at)) {
      const k = shellKey(r);
      if (seen.has(k)) continue;
      seen.add(k);
      kept.push(r);
      if (kept.length >= SHELL_MAX) break;
    }
    if (kept.length) lists.push([rid, kept]);
  }
  lists.sort((a, b) => b[1][0].at - a[1][0].at);
  return { v: SHELL_RECENTS_VERSION, runners: Object.fromEntries(lists.slice(0, RUNNERS_MAX)) };
}

export function touchShell(doc, rid, cmd, cwd, at) {
  const rows = doc.runners[rid] ?? [];
  return sanitizeShellRecents({ ...doc, runners: { ...doc.runners, [rid]: [{ cmd, cwd, at }, ...rows] } });
}

// The machine's rows of its plain shell types.
export function shownShell(doc, rid, types) {
  const plain = new Set((types ?? []).filter((c) => c && !c.needs_params && !c.file && c.resumable === false).map((c) => c.id));
  return (doc.runners[rid] ?? []).filter((r) => plain.has(r.cmd));
}

export function loadShellRecents(storage = globalThis.localStorage) {
  try {
    return sanitizeShellRecents(JSON.parse(storage.getItem(SHELL_RECENTS_ITEM) ?? 'null'));
  } catch {
    return emptyShellRecents();
  }
}

// A start is recorded on the stored document read again, so two tabs do
// not undo each other's rows.
export function recordShellStart(rid, cmd, cwd, at, storage = globalThis.localStorage) {
  const next = touchShell(loadShellRecents(storage), rid, cmd, cwd, at);
  try {
    storage.setItem(SHELL_RECENTS_ITEM, JSON.stringify(next));
  } catch {
    // a full or refused storage keeps the start unrecorded
  }
  return next;
}
