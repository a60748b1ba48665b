// Addresses connected to that are not in the SSH book, newest first, so the
// dashboard can offer them again. Every read and write is cleaned.
import { addressText as bookAddress, cleanHost, entryParams, sshArgv, targetKey, MAX_SCREENS } from './sshbook.js';

export const RECENTS_VERSION = 1;
export const SSH_MAX = 10;

const isObj = (x) => !!x && typeof x === 'object' && !Array.isArray(x);
const TYPE = /^[A-Za-z0-9._-]{1,64}$/;

export const emptyRecents = () => ({ v: RECENTS_VERSION, ssh: [] });

export function addressKey(a) {
  return targetKey({ user: a?.user ?? '', host: a?.host ?? '', port: a?.port });
}
export const rowKey = (row) => `${addressKey(row)}${row?.screen ? `#${row.screen}` : ''}`;
export const addressText = (a) => bookAddress({ user: a?.user, host: a?.host ?? '', port: a?.port });

function cleanRow(r) {
  if (!isObj(r)) return null;
  const host = cleanHost(r.host);
  if (!host || typeof r.type !== 'string' || !TYPE.test(r.type) || !Number.isInteger(r.at) || r.at < 0) return null;
  const out = { host, type: r.type, at: r.at };
  const user = typeof r.user === 'string' ? r.user.trim().slice(0, 64) : '';
  if (user) out.user = user;
  if (Number.isInteger(r.port) && r.port >= 1 && r.port <= 65535) out.port = r.port;
  if (Number.isInteger(r.screen) && r.screen >= 1 && r.screen <= MAX_SCREENS) out.screen = r.screen;
  return out;
}

export function sanitizeRecents(raw) {
  if (!isObj(raw) || raw.v !== RECENTS_VERSION || !Array.isArray(raw.ssh)) return emptyRecents();
  const rows = raw.ssh.map(cleanRow).filter(Boolean).sort((a, b) => b.at - a.at);
  const seen = new Set();
  const ssh = [];
  for (const r of rows) {
    const k = rowKey(r);
    if (seen.has(k)) continue;
    seen.add(k);
    ssh.push(r);
    if (ssh.length >= SSH_MAX) break;
  }
  return { v: RECENTS_VERSION, ssh };
}

export function readRecents(raw) {
  if (!isObj(raw) || typeof raw.v !== 'number') return { doc: emptyRecents(), status: 'unreadable' };
  if (raw.v > RECENTS_VERSION) return { doc: emptyRecents(), status: 'newer' };
  return { doc: sanitizeRecents(raw), status: 'ok' };
}

export const inBook = (book, a) => (book?.targets ?? []).some((t) => !t.opts?.jump && targetKey(t) === addressKey(a));

const limitOf = (book) => Math.min(SSH_MAX, Number.isInteger(book?.recentMax) ? book.recentMax : SSH_MAX);

export function touchSsh(doc, address, way, book, at) {
  const limit = limitOf(book);
  if (limit <= 0 || inBook(book, address) || address?.jump) return doc;
  const row = cleanRow({ ...address, type: way?.type, screen: way?.screen || undefined, at });
  if (!row) return doc;
  const key = rowKey(row);
  const rest = doc.ssh.filter((r) => rowKey(r) !== key && !inBook(book, r));
  return sanitizeRecents({ v: RECENTS_VERSION, ssh: [row, ...rest].slice(0, limit) });
}

export function removeSsh(doc, key) {
  const ssh = doc.ssh.filter((r) => rowKey(r) !== key);
  return ssh.length === doc.ssh.length ? doc : { ...doc, ssh };
}

export function shownSsh(doc, book) {
  return doc.ssh.filter((r) => !inBook(book, r)).slice(0, Math.max(0, limitOf(book)));
}

// The target the runner reports for a connection to this address.
export function runnerTarget(address, defaults = {}) {
  const r = sshArgv(entryParams({ host: address.host, user: address.user, port: address.port, opts: address.opts }, defaults));
  if (r.target) return r.target;
  return bookAddress({ user: address.user || defaults.user, host: address.host, port: address.port || defaults.port });
}

export function liveAt(sessions, address, defaults) {
  const want = runnerTarget(address, defaults).toLowerCase();
  return [...sessions].filter((s) => typeof s?.target === 'string' && s.target.toLowerCase() === want);
}

export function liveOn(sessions, address, screen, defaults) {
  const all = liveAt(sessions, address, defaults);
  if (all.some((s) => s.screen != null && !Number.isInteger(s.screen))) return [];
  return all.filter((s) => (screen ? s.screen === screen : !s.screen));
}

export function hostKeyKept(records, address, defaults) {
  const want = runnerTarget(address, defaults).toLowerCase();
  let best = null;
  for (const r of records ?? []) {
    if (String(r?.target ?? '').toLowerCase() !== want) continue;
    if (!best || (r.at ?? 0) > (best.at ?? 0)) best = r;
  }
  return best;
}

// Per target and screen, the sessions numbered 1, 2, … by start time.
export function screenOrder(sessions) {
  const groups = new Map();
  for (const s of sessions) {
    if (!s?.target) continue;
    const k = `${s.target}#${s.screen ?? ''}`;
    if (!groups.has(k)) groups.set(k, []);
    groups.get(k).push(s);
  }
  const out = new Map();
  const started = (s) => (Number.isFinite(s.started_at) ? s.started_at : Infinity);
  for (const list of groups.values()) {
    list.sort((a, b) => started(a) - started(b)
      || String(a.agent_session_id ?? a.session_id).localeCompare(String(b.agent_session_id ?? b.session_id))
      || String(a.session_id).localeCompare(String(b.session_id)));
    list.forEach((s, i) => out.set(s.session_id, i + 1));
  }
  return out;
}

// The session a row's lead shows: an unread waiting one, else a waiting
// one, else the first.
export function pressing(sessions, isUnread, stateOf) {
  const waiting = sessions.filter((s) => stateOf(s) === 'waiting');
  return waiting.find((s) => isUnread(s)) ?? waiting[0] ?? sessions[0] ?? null;
}
