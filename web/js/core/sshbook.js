// The book of saved SSH connections: reading and cleaning, the checks with
// their fixed reasons, edits that return a new book, and the parameters a
// connection request carries. Pure functions; a given book is never changed.

export const BOOK_VERSION = 4;
export const MAX_TARGETS = 500;
export const MAX_GROUPS = 50;
export const MAX_DEPTH = 6;
export const MAX_SCREENS = 9;
export const MAX_TUNNELS = 8;
export const MAX_OPTIONS = 4;
export const RECENT_DEFAULT = 10;

// Why a text was refused: the raw reason of each problem.
export const WHY = Object.freeze({
  empty: 'empty',
  dash: "must not start with '-'",
  at: "must not contain '@'",
  nameChars: 'allowed characters are letters, digits and . _ - :',
  tooLong: 'too long',
  ipv6: "a host with ':' must be an IPv6 address",
  address: 'expected [user@]host[:port]',
  port: 'the port is 1..=65535',
  notTunnel: 'not a tunnel',
  ports: 'ports are 1..=65535',
  tunnelShape: "expected 'L|R <port> <host> <hostport>' or 'D <port>'",
  destination: 'the destination is host:port',
  control: 'must not contain control characters',
  percent: "must not contain '%' or '$'",
  slashes: "must not contain two backslashes or '//'",
  dotdot: "must not contain '..'",
  identityPlace: 'must start with ~/.ssh/ or be an absolute path',
  identityFile: 'must be an existing file under ~/.ssh',
  optionShape: 'expected Key=Value',
  optionUnknown: 'not an option a connection may set',
  optionRange: 'value out of range for this option',
  keepalive: 'must be 0 (off) or 1..=3600 seconds',
  optionTwice: 'sets an option another row already sets',
});

const DECIMAL = /^[1-9][0-9]*$/;
const range = (lo, hi) => (v) => DECIMAL.test(v) && Number(v) >= lo && Number(v) <= hi;
const oneOf = (...words) => (v) => words.includes(v);
export const OPTION_KEYS = Object.freeze({
  StrictHostKeyChecking: oneOf('yes', 'ask'),
  ConnectTimeout: range(1, 600),
  Compression: oneOf('yes', 'no'),
  ServerAliveCountMax: range(1, 100),
});

export const PARAM_ORDER = Object.freeze(['user', 'port', 'identity', 'agent_fwd',
  ...Array.from({ length: MAX_TUNNELS }, (_, i) => `tunnel${i + 1}`), 'jump', 'keepalive',
  ...Array.from({ length: MAX_OPTIONS }, (_, i) => `option${i + 1}`), 'host', 'screen']);

const isObj = (x) => !!x && typeof x === 'object' && !Array.isArray(x);
const text = (x) => (typeof x === 'string' ? x : '');
const trimCut = (x, n) => text(x).trim().slice(0, n);
const isWhole = (x) => Number.isInteger(x);

export const emptyBook = () => ({ v: BOOK_VERSION, groups: [], targets: [], recent: [], recentMax: RECENT_DEFAULT, defaults: {} });

// ---- checks ----

export function nameProblem(s) {
  const v = text(s);
  if (!v) return WHY.empty;
  if (v.startsWith('-')) return WHY.dash;
  if (v.includes('@')) return WHY.at;
  if (/[^A-Za-z0-9._:-]/.test(v)) return WHY.nameChars;
  if (v.length > 255) return WHY.tooLong;
  return '';
}

const IPV4 = /^(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$/;
function isIPv6(s) {
  const halves = s.split('::');
  if (halves.length > 2) return false;
  const groups = halves.map((h) => (h === '' ? [] : h.split(':')));
  let extra = 0;
  const last = groups[groups.length - 1];
  if (last.length && last[last.length - 1].includes('.')) {
    const four = last.pop().split('.');
    if (four.length !== 4 || !four.every((p) => IPV4.test(p))) return false;
    extra = 2;
  }
  const all = groups.flat();
  if (!all.every((g) => /^[0-9A-Fa-f]{1,4}$/.test(g))) return false;
  const n = all.length + extra;
  return halves.length === 2 ? n <= 7 : n === 8;
}

export function hostProblem(host) {
  const p = nameProblem(host);
  if (p) return p;
  return host.includes(':') && !isIPv6(host) ? WHY.ipv6 : '';
}

// A host in brackets with an optional port; with more than one colon the
// whole text is the host; else the text after the colon is the port.
function splitHostPort(s) {
  if (s.startsWith('[')) {
    const m = /^\[([^\]]*)\](?::(.*))?$/.exec(s);
    return m ? { host: m[1], port: m[2] } : null;
  }
  const colons = s.split(':').length - 1;
  if (colons !== 1) return { host: s, port: undefined };
  const i = s.lastIndexOf(':');
  return { host: s.slice(0, i), port: s.slice(i + 1) };
}

const portOf = (p) => (/^[0-9]+$/.test(p) && Number(p) >= 1 && Number(p) <= 65535 ? Number(p) : null);
export const cleanPort = (p) => (isWhole(p) && p >= 1 && p <= 65535 ? p : undefined);

export function cleanHost(h) {
  const v = trimCut(h, 255);
  if (!v || v.startsWith('-') || v.includes('@') || /[^A-Za-z0-9._:[\]-]/.test(v)) return '';
  return v;
}
export const cleanUser = (u) => trimCut(u, 64);

// "[user@]host[:port]": {user, host, port} or {error}.
export function parseJump(s) {
  const v = text(s).trim();
  const at = v.lastIndexOf('@');
  const out = {};
  if (at >= 0) {
    const p = nameProblem(v.slice(0, at));
    if (p) return { error: p };
    out.user = v.slice(0, at);
  }
  const hp = splitHostPort(v.slice(at + 1));
  if (!hp) return { error: WHY.address };
  const p = hostProblem(hp.host);
  if (p) return { error: p };
  out.host = hp.host;
  if (hp.port !== undefined) {
    const port = portOf(hp.port);
    if (port == null) return { error: WHY.port };
    out.port = port;
  }
  return out;
}
export const parseAddress = parseJump;

export function addressText({ user, host, port } = {}) {
  const h = port && host.includes(':') ? `[${host}]` : host;
  return `${user ? `${user}@` : ''}${h}${port ? `:${port}` : ''}`;
}

export function checkTunnel(t) {
  if (!isObj(t)) return { error: WHY.notTunnel };
  const port = portOf(String(t.port ?? ''));
  if (port == null) return { error: WHY.ports };
  if (t.kind === 'D') return { kind: 'D', port };
  if (t.kind !== 'L' && t.kind !== 'R') return { error: WHY.tunnelShape };
  const hp = splitHostPort(text(t.dest).trim());
  if (!hp || hp.port === undefined || hostProblem(hp.host)) return { error: WHY.destination };
  const dport = portOf(hp.port);
  if (dport == null) return { error: WHY.destination };
  return { kind: t.kind, port, dest: `${hp.host.includes(':') ? `[${hp.host}]` : hp.host}:${dport}` };
}

export function tunnelProblems(entry) {
  const out = [];
  (entry?.opts?.tunnels ?? []).forEach((t, i) => {
    const c = checkTunnel(t);
    if (c.error) out.push({ n: i + 1, why: c.error, kind: t?.kind, port: t?.port, dest: t?.dest });
  });
  return out;
}

export function jumpProblem(entry) {
  const j = entry?.opts?.jump;
  return j ? parseJump(j).error ?? '' : '';
}

export function identityProblem(path) {
  const p = text(path);
  if (!p) return WHY.empty;
  if (p.length > 1024) return WHY.tooLong;
  if (p.startsWith('-')) return WHY.dash;
  if (/[\u0000-\u001f\u007f-\u009f]/.test(p)) return WHY.control;
  if (/[%$]/.test(p)) return WHY.percent;
  if (p.includes('\\\\') || p.includes('//')) return WHY.slashes;
  if (p.split(/[\\/]/).includes('..')) return WHY.dotdot;
  const home = p.startsWith('~/') || p.startsWith('~\\');
  if (!home && !p.startsWith('/') && !/^[A-Za-z]:[\\/]/.test(p)) return WHY.identityPlace;
  if (home && !/^~[\\/]\.ssh[\\/]./.test(p)) return WHY.identityFile;
  return '';
}

export function parseOption(s) {
  const m = /^([^=]+)=(.*)$/.exec(text(s).trim());
  return m ? { key: m[1].trim(), value: m[2].trim() } : { error: WHY.optionShape };
}

export function optionProblem(o) {
  const check = Object.hasOwn(OPTION_KEYS, o?.key) ? OPTION_KEYS[o.key] : null;
  if (!check) return WHY.optionUnknown;
  return check(text(o.value)) ? '' : WHY.optionRange;
}

export function keepaliveValue(v) {
  const s = typeof v === 'number' ? String(v) : text(v).trim();
  if (s === '0') return 0;
  return DECIMAL.test(s) && Number(s) <= 3600 ? Number(s) : null;
}

// ---- cleaning ----

function cutJump(s) {
  return s.length > 255 ? `${s.slice(0, 254)}…` : s;
}

function cleanOpts(o, { entry }) {
  if (!isObj(o)) return undefined;
  const out = {};
  const id = text(o.identity).trim();
  if (id && !identityProblem(id)) out.identity = id;
  if (entry && o.agentFwd === true) out.agentFwd = true;
  if (entry && Array.isArray(o.tunnels)) {
    const tunnels = o.tunnels.slice(0, MAX_TUNNELS).map((t) => {
      const c = checkTunnel(t);
      if (!c.error) return c;
      const s = (x) => (x == null ? '' : String(x));
      return { kind: s(t?.kind).slice(0, 8), port: s(t?.port).slice(0, 16), dest: s(t?.dest).slice(0, 255) };
    });
    if (tunnels.length) out.tunnels = tunnels;
  }
  if (entry && typeof o.jump === 'string' && o.jump.trim()) {
    const j = parseJump(o.jump);
    out.jump = j.error ? cutJump(o.jump.trim()) : addressText(j);
  }
  const ka = o.keepalive == null ? null : keepaliveValue(o.keepalive);
  if (ka != null) out.keepalive = ka;
  if (Array.isArray(o.options)) {
    const seen = new Set();
    const options = [];
    for (const x of o.options) {
      if (options.length >= MAX_OPTIONS) break;
      if (!isObj(x) || typeof x.key !== 'string' || typeof x.value !== 'string') continue;
      const opt = { key: x.key.trim(), value: x.value.trim() };
      if (optionProblem(opt) || seen.has(opt.key)) continue;
      seen.add(opt.key);
      options.push(opt);
    }
    if (options.length) out.options = options;
  }
  return Object.keys(out).length ? out : undefined;
}

export function cleanDefaults(d) {
  if (!isObj(d)) return {};
  const out = {};
  const user = trimCut(d.user, 64);
  if (user && !nameProblem(user)) out.user = user;
  const port = cleanPort(d.port);
  if (port) out.port = port;
  Object.assign(out, cleanOpts(d, { entry: false }) ?? {});
  return out;
}

export function targetKey(t) {
  const jump = t?.opts?.jump;
  return `${t?.user ?? ''}@${String(t?.host ?? '').toLowerCase()}:${t?.port ?? ''}${jump ? ` via ${jump}` : ''}`;
}
export const screenKey = (t, n) => `${targetKey(t)}#${n}`;
export function screenFromKey(key) {
  const i = text(key).lastIndexOf('#');
  if (i < 0) return null;
  const n = key.slice(i + 1);
  return DECIMAL.test(n) ? { key: key.slice(0, i), n: Number(n) } : null;
}

function cleanScreens(list) {
  if (!Array.isArray(list)) return undefined;
  const seen = new Set();
  const out = [];
  for (const s of list) {
    if (out.length >= MAX_SCREENS) break;
    if (!isObj(s) || !isWhole(s.n) || s.n < 1 || s.n > MAX_SCREENS || seen.has(s.n)) continue;
    seen.add(s.n);
    const name = trimCut(s.name, 80);
    out.push(name ? { n: s.n, name } : { n: s.n });
  }
  out.sort((a, b) => a.n - b.n);
  return out.length ? out : undefined;
}

// One entry cleaned against the kept folder ids; null when its host fails.
export function cleanTarget(t, groupIds) {
  if (!isObj(t)) return null;
  const host = cleanHost(t.host);
  if (!host) return null;
  const out = { host };
  const user = cleanUser(t.user);
  if (user) out.user = user;
  const port = cleanPort(t.port);
  if (port) out.port = port;
  const name = trimCut(t.name, 80);
  if (name) out.name = name;
  if (typeof t.group === 'string' && groupIds.has(t.group)) out.group = t.group;
  const screens = cleanScreens(t.screens);
  if (screens) out.screens = screens;
  const opts = cleanOpts(t.opts, { entry: true });
  if (opts) out.opts = opts;
  return out;
}

function cleanGroups(list) {
  const out = [];
  const seen = new Set();
  for (const g of Array.isArray(list) ? list : []) {
    if (out.length >= MAX_GROUPS) break;
    if (!isObj(g) || typeof g.id !== 'string') continue;
    const id = g.id.trim().slice(0, 32);
    const name = trimCut(g.name, 60);
    if (!id || !name || seen.has(id)) continue;
    seen.add(id);
    const parent = trimCut(g.parent, 32);
    out.push(parent ? { id, name, parent } : { id, name });
  }
  // A parent that is unknown, loops back or sits too deep moves the folder to the top.
  const byId = new Map(out.map((g) => [g.id, g]));
  for (const g of out) {
    let ok = true;
    let steps = 0;
    for (let p = g.parent; p != null; p = byId.get(p)?.parent) {
      steps++;
      if (!byId.has(p) || p === g.id || steps >= MAX_DEPTH) {
        ok = false;
        break;
      }
    }
    if (!ok) delete g.parent;
  }
  return out;
}

export function sanitizeBook(doc) {
  if (!isObj(doc)) return emptyBook();
  let v = doc.v;
  let defaults = doc.defaults;
  if (v === 2) v = 3;
  if (v === 3) {
    v = 4;
    defaults = {};
  }
  if (v !== BOOK_VERSION) return emptyBook();
  const groups = cleanGroups(doc.groups);
  const groupIds = new Set(groups.map((g) => g.id));
  const targets = [];
  const keys = new Set();
  for (const t of Array.isArray(doc.targets) ? doc.targets : []) {
    if (targets.length >= MAX_TARGETS) break;
    const c = cleanTarget(t, groupIds);
    if (!c || keys.has(targetKey(c))) continue;
    keys.add(targetKey(c));
    targets.push(c);
  }
  const recentMax = isWhole(doc.recentMax) && doc.recentMax >= 0 && doc.recentMax <= 100 ? doc.recentMax : RECENT_DEFAULT;
  const known = knownKeys(targets);
  const recent = [...new Set((Array.isArray(doc.recent) ? doc.recent : []).filter((k) => typeof k === 'string' && known.has(k)))]
    .slice(0, recentMax);
  return { v: BOOK_VERSION, groups, targets, recent, recentMax, defaults: cleanDefaults(defaults) };
}

function knownKeys(targets) {
  const out = new Set();
  for (const t of targets) {
    out.add(targetKey(t));
    for (const s of t.screens ?? []) out.add(screenKey(t, s.n));
  }
  return out;
}

export function readBook(doc) {
  if (!isObj(doc) || typeof doc.v !== 'number') return { book: emptyBook(), status: 'unreadable' };
  if (doc.v > BOOK_VERSION) return { book: emptyBook(), status: 'newer' };
  if (doc.v === 1) return { book: emptyBook(), status: 'older' };
  return { book: sanitizeBook(doc), status: 'ok' };
}

// ---- edits ----

export function newEntry(book, address) {
  const d = book?.defaults ?? {};
  const e = { host: address.host };
  if (address.user) e.user = address.user;
  if (address.port) e.port = address.port;
  const opts = cleanOpts({ identity: d.identity, keepalive: d.keepalive, options: d.options }, { entry: true });
  if (opts) e.opts = opts;
  return e;
}

export function upsertTarget(book, entry) {
  const c = cleanTarget(entry, new Set(book.groups.map((g) => g.id)));
  if (!c) return book;
  const key = targetKey(c);
  const i = book.targets.findIndex((t) => targetKey(t) === key);
  if (i < 0) {
    if (book.targets.length >= MAX_TARGETS) return book;
    return { ...book, targets: [...book.targets, c] };
  }
  const old = book.targets[i];
  const next = { ...c };
  if (!next.screens && old.screens) next.screens = old.screens;
  if (!next.opts && old.opts) next.opts = old.opts;
  const targets = [...book.targets];
  targets[i] = next;
  return { ...book, targets };
}

export function removeTarget(book, key) {
  const t = book.targets.find((x) => targetKey(x) === key);
  if (!t) return book;
  const gone = knownKeys([t]);
  return { ...book, targets: book.targets.filter((x) => x !== t), recent: book.recent.filter((k) => !gone.has(k)) };
}

// An entry edited in place under a new address: refused (the book
// unchanged) when another entry has that address; the recent keys follow
// the entry, and those of screens it no longer has go.
export function updateTarget(book, oldKey, entry) {
  const i = book.targets.findIndex((t) => targetKey(t) === oldKey);
  const c = i < 0 ? null : cleanTarget(entry, new Set(book.groups.map((g) => g.id)));
  if (!c) return book;
  const key = targetKey(c);
  if (key !== oldKey && book.targets.some((t) => targetKey(t) === key)) return book;
  const targets = [...book.targets];
  targets[i] = c;
  const screens = new Set((c.screens ?? []).map((x) => x.n));
  const recent = book.recent.flatMap((k) => {
    if (k === oldKey) return [key];
    const sc = screenFromKey(k);
    if (sc?.key !== oldKey) return [k];
    return screens.has(sc.n) ? [screenKey(c, sc.n)] : [];
  });
  return { ...book, targets, recent: [...new Set(recent)] };
}

function withTarget(book, key, change) {
  const i = book.targets.findIndex((t) => targetKey(t) === key);
  if (i < 0) return book;
  const targets = [...book.targets];
  targets[i] = change(targets[i]);
  return { ...book, targets };
}

// The lowest free screen number (0 and the same book when all nine are used).
export function addScreen(book, key) {
  const t = book.targets.find((x) => targetKey(x) === key);
  const used = new Set((t?.screens ?? []).map((x) => x.n));
  const n = t ? Array.from({ length: MAX_SCREENS }, (_, i) => i + 1).find((x) => !used.has(x)) ?? 0 : 0;
  if (!n) return { book, n: 0 };
  return { book: withTarget(book, key, (x) => ({ ...x, screens: [...(x.screens ?? []), { n }].sort((a, b) => a.n - b.n) })), n };
}

export function renameScreen(book, key, n, name) {
  const clean = trimCut(name, 80);
  return withTarget(book, key, (x) => ({ ...x, screens: (x.screens ?? []).map((sc) => (sc.n === n ? (clean ? { n, name: clean } : { n }) : sc)) }));
}

export function removeScreen(book, key, n) {
  const next = withTarget(book, key, (x) => {
    const screens = (x.screens ?? []).filter((sc) => sc.n !== n);
    const { screens: _, ...rest } = x;
    return screens.length ? { ...rest, screens } : rest;
  });
  const gone = `${key}#${n}`;
  return next === book ? book : { ...next, recent: next.recent.filter((k) => k !== gone) };
}

// ---- folders ----

// The folder ids of a folder and everything under it.
function subtree(book, id) {
  const out = new Set([id]);
  for (let grew = true; grew;) {
    grew = false;
    for (const g of book.groups) {
      if (g.parent && out.has(g.parent) && !out.has(g.id)) {
        out.add(g.id);
        grew = true;
      }
    }
  }
  return out;
}
// How many levels a folder's subtree holds below and including it.
function height(book, id) {
  const kids = book.groups.filter((g) => g.parent === id);
  return 1 + Math.max(0, ...kids.map((g) => height(book, g.id)));
}

// Why no folder can be added under `parent`: "depth", "full", or "".
export function canAddGroup(book, parent) {
  if (parent && groupLevel(book, parent) >= MAX_DEPTH) return 'depth';
  return book.groups.length >= MAX_GROUPS ? 'full' : '';
}

export function addGroup(book, name, parent, random = Math.random) {
  const clean = trimCut(name, 60);
  const under = parent && book.groups.some((g) => g.id === parent) ? parent : undefined;
  if (!clean || canAddGroup(book, under)) return { book, id: null };
  const taken = new Set(book.groups.map((g) => g.id));
  let id;
  do id = `g${Array.from({ length: 7 }, () => Math.floor(random() * 36).toString(36)).join('')}`; while (taken.has(id));
  return { book: { ...book, groups: [...book.groups, under ? { id, name: clean, parent: under } : { id, name: clean }] }, id };
}

export function renameGroup(book, id, name) {
  const clean = trimCut(name, 60);
  const g = book.groups.find((x) => x.id === id);
  if (!clean || !g || g.name === clean) return book;
  return { ...book, groups: book.groups.map((x) => (x === g ? { ...x, name: clean } : x)) };
}

// A folder goes; what it held moves to its parent (or the top).
export function removeGroup(book, id) {
  const g = book.groups.find((x) => x.id === id);
  if (!g) return book;
  const up = (x) => {
    const { parent: _, group: __, ...rest } = x;
    return g.parent ? { ...rest, ...('host' in x ? { group: g.parent } : { parent: g.parent }) } : rest;
  };
  return {
    ...book,
    groups: book.groups.filter((x) => x !== g).map((x) => (x.parent === id ? up(x) : x)),
    targets: book.targets.map((t) => (t.group === id ? up(t) : t)),
  };
}

// Whether a folder may move under `parent` (null: the top).
export function canMoveGroup(book, id, parent) {
  if (!book.groups.some((g) => g.id === id)) return false;
  if (parent != null && !book.groups.some((g) => g.id === parent)) return false;
  if (parent != null && subtree(book, id).has(parent)) return false;
  const deep = (parent ? groupLevel(book, parent) : 0) + height(book, id);
  return deep <= MAX_DEPTH || deep <= groupLevel(book, id) + height(book, id) - 1;
}

// Moves an item within a list to just before `before` (which must satisfy `at`), else to the end of its place.
function placeIn(list, item, before, sameKey) {
  const rest = list.filter((x) => x !== item);
  const j = before == null ? -1 : rest.findIndex((x) => sameKey(x, before));
  if (j < 0) return [...rest, item];
  rest.splice(j, 0, item);
  return rest;
}

export function moveGroup(book, id, parent, before = null) {
  if (!canMoveGroup(book, id, parent ?? null)) return book;
  const g = book.groups.find((x) => x.id === id);
  const { parent: _, ...rest } = g;
  const moved = parent ? { ...rest, parent } : rest;
  const okBefore = before != null && book.groups.some((x) => x.id === before && x.id !== id && (x.parent ?? null) === (parent ?? null));
  return { ...book, groups: placeIn(book.groups.map((x) => (x === g ? moved : x)), moved, okBefore ? before : null, (x, b) => x.id === b) };
}

export function moveTarget(book, key, folder, before = null) {
  const t = book.targets.find((x) => targetKey(x) === key);
  if (!t || (folder != null && !book.groups.some((g) => g.id === folder))) return book;
  const { group: _, ...rest } = t;
  const moved = folder ? { ...rest, group: folder } : rest;
  const okBefore = before != null && before !== key
    && book.targets.some((x) => targetKey(x) === before && (x.group ?? null) === (folder ?? null));
  return { ...book, targets: placeIn(book.targets.map((x) => (x === t ? moved : x)), moved, okBefore ? before : null, (x, b) => targetKey(x) === b) };
}

// A folder's path from the top, its names joined.
export const groupPath = (book, id, sep = ' / ') => groupChain(book, id).map((g) => book.groups.find((x) => x.id === g)?.name).join(sep);

const rowKeyOf = (row) => (row?.screen ? screenKey(row, row.screen.n ?? row.screen) : targetKey(row));

export function touchRecent(book, row) {
  const key = rowKeyOf(row);
  if (!knownKeys(book.targets).has(key)) return book;
  const recent = [key, ...book.recent.filter((k) => k !== key)].slice(0, book.recentMax);
  if (recent.length === book.recent.length && recent.every((k, i) => k === book.recent[i])) return book;
  return { ...book, recent };
}

export function removeRecent(book, row) {
  const key = typeof row === 'string' ? row : rowKeyOf(row);
  return book.recent.includes(key) ? { ...book, recent: book.recent.filter((k) => k !== key) } : book;
}

export const clearRecent = (book) => (book.recent.length ? { ...book, recent: [] } : book);

// ---- showing ----

export const screenLetter = (n) => String.fromCharCode(64 + n);

export function screenLabel(screen, screenWord = (letter) => `Screen ${letter}`) {
  return screen?.name || screenWord(screenLetter(screen?.n ?? 1));
}

export function targetLabel(t, screenWord) {
  if (t?.screen) return screenLabel(t.screen, screenWord);
  if (t?.name) return t.name;
  return addressText({ user: t?.user, host: t?.host ?? '', port: t?.port && t.port !== 22 ? t.port : undefined });
}

export function connectionName(session, screenWord) {
  if (!session?.target || !(session.screen >= 1)) return '';
  const bare = String(session.target).split(' via ')[0];
  const host = bare.includes('@') ? bare.slice(bare.lastIndexOf('@') + 1) : bare;
  const plain = /^\[(.*)\](?::\d+)?$/.exec(host)?.[1] ?? host.replace(/:\d+$/, '');
  return `${plain} · ${screenLabel({ n: session.screen, name: session.screenName }, screenWord)}`;
}

function groupChain(book, id) {
  const byId = new Map(book.groups.map((g) => [g.id, g]));
  const chain = [];
  for (let g = byId.get(id); g && chain.length <= MAX_DEPTH; g = byId.get(g.parent)) chain.unshift(g.id);
  return chain;
}
export const groupLevel = (book, id) => groupChain(book, id).length;

const rowsOf = (t) => [{ ...t, key: targetKey(t) }, ...(t.screens ?? []).map((s) => ({ ...t, screen: s, key: screenKey(t, s.n) }))];

// The connection picker's sections: the form, the recent rows, the entries
// without folder, then one section per folder, shallow folders first.
export function sections(book) {
  const rowByKey = new Map(book.targets.flatMap(rowsOf).map((r) => [r.key, r]));
  const out = [
    { key: '@new', kind: 'new', rows: [{ form: true }] },
    { key: '@recent', kind: 'recent', rows: book.recent.map((k) => rowByKey.get(k)).filter(Boolean) },
    { key: '@stored', kind: 'stored', rows: book.targets.filter((t) => !t.group).flatMap(rowsOf) },
  ];
  const folders = book.groups.map((g) => ({ g, chain: groupChain(book, g.id) }))
    .sort((a, b) => a.chain.length - b.chain.length);
  for (const { g, chain } of folders) {
    out.push({ key: `@stored/${chain.join('/')}`, kind: 'folder', label: g.name, depth: chain.length,
      rows: book.targets.filter((t) => t.group === g.id).flatMap(rowsOf) });
  }
  return out;
}
export const groupIdFromKey = (key) => (text(key).startsWith('@stored/') ? key.split('/').at(-1) : null);

// ---- connecting ----

const nbsp = (s) => String(s ?? '').replace(/ /g, '\u00a0');

export function entryParams(row, defaults = {}) {
  const o = row?.opts ?? {};
  const out = [];
  const user = row?.user || defaults.user;
  if (user) out.push(['user', user]);
  const port = row?.port || defaults.port;
  if (port) out.push(['port', String(port)]);
  const identity = o.identity || defaults.identity;
  if (identity) out.push(['identity', identity]);
  if (o.agentFwd === true) out.push(['agent_fwd', 'yes']);
  (o.tunnels ?? []).slice(0, MAX_TUNNELS).forEach((t, i) => {
    const c = checkTunnel(t);
    const v = c.error ? [t.kind, t.port, t.dest].map(nbsp).join(' ')
      : c.kind === 'D' ? `D ${c.port}` : `${c.kind} ${c.port} ${splitDest(c.dest).join(' ')}`;
    out.push([`tunnel${i + 1}`, v]);
  });
  if (o.jump) {
    const j = parseJump(o.jump);
    out.push(['jump', j.error ? nbsp(o.jump) : `${j.user ? `${j.user}@` : ''}${j.host}${j.port ? ` ${j.port}` : ''}`]);
  }
  const ka = o.keepalive ?? defaults.keepalive;
  if (ka != null) out.push(['keepalive', String(ka)]);
  (o.options ?? defaults.options ?? []).slice(0, MAX_OPTIONS).forEach((x, i) => out.push([`option${i + 1}`, `${x.key}=${x.value}`]));
  out.push(['host', row.host]);
  if (row?.screen) out.push(['screen', String(row.screen.n ?? row.screen)]);
  return out;
}

function splitDest(dest) {
  const hp = splitHostPort(dest);
  return [hp.host, hp.port];
}

// Declared parameters pass; a few may be dropped silently; any other one
// makes the connection impossible.
export function fitCatalog(params, declared) {
  const names = new Set(declared);
  const quiet = (n) => n === 'keepalive' || n.startsWith('option') || n === 'user' || n === 'port' || n === 'screen';
  const out = [];
  for (const [n, v] of params) {
    if (names.has(n)) out.push([n, v]);
    else if (!quiet(n)) return { missing: n.replace(/[0-9]+$/, '') };
  }
  return { params: out };
}

const slug = (s) => s.replace(/[^A-Za-z0-9_-]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 40);

export function sshArgv(params, { screen = false } = {}) {
  const byName = new Map();
  for (const [n, v] of params) {
    if (!PARAM_ORDER.includes(n) || (n === 'screen' && !screen)) return { error: 'unknown parameter', name: n };
    if (v !== '' && v != null) byName.set(n, String(v));
  }
  const argv = screen ? ['-t'] : [];
  let forwards = false;
  const endForwards = () => {
    if (forwards) argv.push('-o', 'ExitOnForwardFailure=yes');
    forwards = false;
  };
  if (!byName.has('keepalive')) byName.set('keepalive', '15');
  const optionKeys = new Set();
  for (const n of PARAM_ORDER) if (n.startsWith('option') && byName.has(n)) optionKeys.add(byName.get(n).split('=')[0]);
  let jump = null;
  for (const n of PARAM_ORDER) {
    if (!byName.has(n) || n === 'host' || n === 'screen') continue;
    const v = byName.get(n);
    if (n.startsWith('tunnel')) {
      const f = v.split(' ');
      if ((f[0] === 'L' || f[0] === 'R') && f.length === 4) {
        const c = checkTunnel({ kind: f[0], port: f[1], dest: `${f[2].includes(':') ? `[${f[2]}]` : f[2]}:${f[3]}` });
        if (c.error) return { error: c.error, name: n };
        argv.push(`-${c.kind}`, `localhost:${c.port}:${c.dest}`);
      } else if (f[0] === 'D' && f.length === 2) {
        const c = checkTunnel({ kind: 'D', port: f[1] });
        if (c.error) return { error: c.error, name: n };
        argv.push('-D', `localhost:${c.port}`);
      } else if (f[0] === 'R') return { error: 'a remote forward binds only to localhost', name: n };
      else return { error: WHY.tunnelShape, name: n };
      forwards = true;
      continue;
    }
    endForwards();
    if (n === 'user') argv.push('-l', v);
    else if (n === 'port') {
      if (portOf(v) == null) return { error: 'must be 1..=65535', name: n };
      argv.push('-p', v);
    } else if (n === 'identity') argv.push('-i', v);
    else if (n === 'agent_fwd') {
      if (v !== 'yes') return { error: "the only value is 'yes'", name: n };
      argv.push('-A');
    } else if (n === 'jump') {
      const [who, port] = v.split(' ');
      jump = `${who}${port ? `:${port}` : ''}`;
      argv.push('-J', jump);
    } else if (n === 'keepalive') {
      const k = keepaliveValue(v);
      if (k == null) return { error: WHY.keepalive, name: n };
      if (k > 0) {
        argv.push('-o', `ServerAliveInterval=${k}`);
        if (!optionKeys.has('ServerAliveCountMax')) argv.push('-o', 'ServerAliveCountMax=3');
      }
    } else if (n.startsWith('option')) {
      const o = parseOption(v);
      if (o.error || optionProblem(o)) return { error: o.error || optionProblem(o), name: n };
      argv.push('-o', `${o.key}=${o.value}`);
    }
  }
  endForwards();
  if (byName.has('screen') && !/^[1-9][0-9]?$/.test(byName.get('screen'))) return { error: 'must be a number 1..99', name: 'screen' };
  const host = byName.get('host');
  if (!host) return { error: 'missing', name: 'host' };
  argv.push(host);
  const user = byName.get('user');
  if (screen) {
    let s = slug(`${user ? `${user}@` : ''}${host}`);
    if (jump) s += `-via-${slug(jump)}`;
    argv.push('tmux', 'new', '-A', '-s', `brisel-${s}-${byName.get('screen') ?? '1'}`);
  }
  const port = byName.get('port');
  const target = `${addressText({ user, host, port })}${jump ? ` via ${jump}` : ''}`;
  return { argv, target };
}

// Options that reach far (agent forwarding, SOCKS, remote forwards, a jump
// host) are confirmed once per entry and text.
export function confirmationKinds(entry) {
  const o = entry?.opts ?? {};
  const out = [];
  if (o.agentFwd === true) out.push({ kind: 'agent', flag: '-A' });
  for (const t of o.tunnels ?? []) {
    const c = checkTunnel(t);
    if (c.error) continue;
    if (c.kind === 'D') out.push({ kind: 'socks', flag: `-D ${c.port}` });
    else if (c.kind === 'R') out.push({ kind: 'remote', flag: `-R localhost:${c.port}:${c.dest}` });
  }
  if (o.jump) out.push({ kind: 'jump', flag: `-J ${o.jump}` });
  return out;
}

export function confirmationText(entry, defaults = {}) {
  const kinds = confirmationKinds(entry);
  if (!kinds.length) return '';
  const user = entry?.user || defaults.user;
  const port = entry?.port || defaults.port;
  return [...(user ? ['-l', user] : []), ...(port ? ['-p', String(port)] : []), ...kinds.map((k) => k.flag)].join(' ');
}

// ---- merging ----

const json = (x) => JSON.stringify(x ?? null);
const sameList = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

// Keyed items of three versions, each {key, content, place}; decides per
// key what stays and with which content and place.
function mergeItems(base, ours, theirs, flag) {
  const B = new Map(base.map((x) => [x.key, x]));
  const O = new Map(ours.map((x) => [x.key, x]));
  const T = new Map(theirs.map((x) => [x.key, x]));
  const out = new Map();
  const pick = (b, o, t, part) => {
    const ob = json(o[part]) !== json(b[part]);
    const tb = json(t[part]) !== json(b[part]);
    if (ob && tb && json(o[part]) !== json(t[part])) flag();
    return ob && !tb ? o[part] : t[part];
  };
  const changed = (a, b) => json(a.content) !== json(b.content) || json(a.place) !== json(b.place);
  for (const t of theirs) {
    const o = O.get(t.key);
    const b = B.get(t.key);
    if (!o) {
      if (b && !changed(b, t)) continue;
      if (b) flag();
      out.set(t.key, t);
    } else if (!b) {
      if (changed(o, t)) flag();
      out.set(t.key, t);
    } else out.set(t.key, { key: t.key, content: pick(b, o, t, 'content'), place: pick(b, o, t, 'place') });
  }
  for (const o of ours) {
    if (T.has(o.key)) continue;
    const b = B.get(o.key);
    if (b) {
      if (changed(b, o)) flag();
      continue;
    }
    out.set(o.key, o);
  }
  return out;
}

// The order inside one place: the side that alone reordered its common
// items leads; the other side's items go after their nearest earlier
// neighbour, else before their nearest later one; the rest at the end.
function mergeOrder(baseKeys, oursKeys, theirsKeys, kept, flag) {
  const reordered = (side) => {
    const common = side.filter((k) => baseKeys.includes(k));
    return !sameList(common, baseKeys.filter((k) => common.includes(k)));
  };
  const oursMoved = reordered(oursKeys);
  const lead = oursMoved && !reordered(theirsKeys) ? oursKeys : theirsKeys;
  const other = lead === oursKeys ? theirsKeys : oursKeys;
  const result = lead.filter((k) => kept.has(k));
  other.forEach((k, i) => {
    if (!kept.has(k) || result.includes(k)) return;
    const before = other.slice(0, i).reverse().find((x) => result.includes(x));
    if (before != null) {
      result.splice(result.indexOf(before) + 1, 0, k);
      return;
    }
    const after = other.slice(i + 1).find((x) => result.includes(x));
    if (after != null) result.splice(result.indexOf(after), 0, k);
    else result.push(k);
  });
  for (const k of [...theirsKeys, ...oursKeys, ...kept]) if (kept.has(k) && !result.includes(k)) result.push(k);
  if (oursMoved) {
    const common = oursKeys.filter((k) => result.includes(k));
    if (!sameList(common, result.filter((k) => common.includes(k)))) flag();
  }
  return result;
}

function mergePlaced(base, ours, theirs, merged, flag) {
  const places = [];
  for (const side of [theirs, ours, base]) for (const x of side) if (!places.includes(x.place ?? null)) places.push(x.place ?? null);
  for (const x of merged.values()) if (!places.includes(x.place ?? null)) places.push(x.place ?? null);
  const order = [];
  for (const p of places) {
    const keysAt = (side) => side.filter((x) => (x.place ?? null) === p).map((x) => x.key);
    const kept = new Set([...merged.values()].filter((x) => (x.place ?? null) === p).map((x) => x.key));
    if (kept.size) order.push(...mergeOrder(keysAt(base), keysAt(ours), keysAt(theirs), kept, flag));
  }
  return order.map((k) => merged.get(k));
}

const entryItem = (t) => {
  const { group, ...content } = t;
  return { key: targetKey(t), content, place: group ?? null };
};
const groupItem = (g) => ({ key: g.id, content: g.name, place: g.parent ?? null });
const sameButAddress = (a, b) => {
  const strip = ({ host, user, port, ...rest }) => rest;
  return json(strip(a)) === json(strip(b));
};

// Entries whose address alone changed in ours: old key -> new key.
function addressChanges(base, ours) {
  const bKeys = new Set(base.targets.map(targetKey));
  const oKeys = new Set(ours.targets.map(targetKey));
  const anchorOf = (list, i, both) => {
    for (let j = i - 1; j >= 0; j--) if (both.has(targetKey(list[j]))) return targetKey(list[j]);
    return '';
  };
  const both = new Set([...bKeys].filter((k) => oKeys.has(k)));
  const gone = base.targets.map((t, i) => ({ t, at: anchorOf(base.targets, i, both) })).filter((x) => !oKeys.has(targetKey(x.t)));
  const fresh = ours.targets.map((t, i) => ({ t, at: anchorOf(ours.targets, i, both) })).filter((x) => !bKeys.has(targetKey(x.t)));
  const pairs = new Map();
  for (const g of gone) {
    const fits = fresh.filter((f) => f.at === g.at && sameButAddress(f.t, g.t));
    const back = gone.filter((x) => fits.length === 1 && x.at === fits[0].at && sameButAddress(fits[0].t, x.t));
    if (fits.length === 1 && back.length === 1) pairs.set(targetKey(g.t), targetKey(fits[0].t));
  }
  return pairs;
}

function renameKeys(keys, pairs) {
  return keys.map((k) => {
    const s = screenFromKey(k);
    const head = s ? s.key : k;
    return pairs.has(head) ? `${pairs.get(head)}${s ? `#${s.n}` : ''}` : k;
  });
}

function mergeValue(b, o, t, flag) {
  const ob = json(o) !== json(b);
  const tb = json(t) !== json(b);
  if (ob && tb && json(o) !== json(t)) flag();
  return ob && !tb ? o : t;
}

// Over a limit, what only ours added goes first, from the end.
function capOurs(list, theirs, max, flag) {
  const known = new Set(theirs.map((x) => x.key));
  while (list.length > max) {
    const i = list.findLastIndex((x) => !known.has(x.key));
    if (i < 0) break;
    list.splice(i, 1);
    flag();
  }
}

// The entry under the address of another.
function withAddressOf(entry, other) {
  const out = { ...entry, host: other.host };
  for (const k of ['user', 'port']) {
    if (other[k] != null) out[k] = other[k];
    else delete out[k];
  }
  return out;
}

export function mergeBook(base0, ours0, theirs0) {
  let lost = false;
  const flag = () => { lost = true; };
  const base = sanitizeBook(base0);
  const ours = sanitizeBook(ours0);
  let theirs = sanitizeBook(theirs0);
  // An address changed in ours is the same entry in theirs under its new key.
  const pairs = addressChanges(base, ours);
  const baseTargets = [...base.targets];
  for (const [oldKey, newKey] of pairs) {
    const i = theirs.targets.findIndex((t) => targetKey(t) === oldKey);
    const fresh = ours.targets.find((t) => targetKey(t) === newKey);
    if (i < 0) {
      ours.targets = ours.targets.filter((t) => t !== fresh);
      flag();
      continue;
    }
    const moved = withAddressOf(theirs.targets[i], fresh);
    theirs = { ...theirs, targets: theirs.targets.map((t, j) => (j === i ? moved : t)) };
    const bi = baseTargets.findIndex((t) => targetKey(t) === oldKey);
    baseTargets[bi] = withAddressOf(baseTargets[bi], fresh);
  }
  const baseRecent = renameKeys(base.recent, pairs);
  const theirsRecent = [...new Set(renameKeys(theirs.recent, pairs))];

  const gB = base.groups.map(groupItem);
  const gO = ours.groups.map(groupItem);
  const gT = theirs.groups.map(groupItem);
  const groupsKept = mergeItems(gB, gO, gT, flag);
  // A place that is gone is followed up through the parents known before.
  const parentIn = (list, id) => list.find((g) => g.id === id)?.parent;
  const existing = (id, has) => {
    let p = id;
    for (let n = 0; p != null && !has(p) && n < 3 * MAX_GROUPS; n++) {
      p = parentIn(base.groups, p) ?? parentIn(theirs.groups, p) ?? parentIn(ours.groups, p) ?? null;
    }
    return p != null && has(p) ? p : null;
  };
  for (const [k, g] of groupsKept) groupsKept.set(k, { ...g, place: existing(g.place, (p) => groupsKept.has(p) && p !== k) });
  const groups = mergePlaced(gB, gO, gT, groupsKept, flag);

  const tB = baseTargets.map(entryItem);
  const tO = ours.targets.map(entryItem);
  const tT = theirs.targets.map(entryItem);
  const entriesKept = mergeItems(tB, tO, tT, flag);
  const groupIds = new Set(groups.map((g) => g.key));
  for (const [k, e] of entriesKept) entriesKept.set(k, { ...e, place: existing(e.place, (p) => groupIds.has(p)) });
  const entries = mergePlaced(tB, tO, tT, entriesKept, flag);

  capOurs(groups, gT, MAX_GROUPS, flag);
  capOurs(entries, tT, MAX_TARGETS, flag);

  const recent = [...new Set(mergeValue(baseRecent, ours.recent, theirsRecent, flag))];
  const doc = {
    v: BOOK_VERSION,
    groups: groups.map((g) => (g.place ? { id: g.key, name: g.content, parent: g.place } : { id: g.key, name: g.content })),
    targets: entries.map((e) => (e.place ? { ...e.content, group: e.place } : e.content)),
    recent,
    recentMax: mergeValue(base.recentMax, ours.recentMax, theirs.recentMax, flag),
    defaults: mergeValue(base.defaults, ours.defaults, theirs.defaults, flag),
  };
  const book = sanitizeBook(doc);
  if (book.groups.some((g, i) => (g.parent ?? null) !== (doc.groups[i]?.parent ?? null))) flag();
  return { book, lost };
}
