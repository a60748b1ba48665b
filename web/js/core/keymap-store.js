// The user's changed shortcuts as a small document per user, one table per
// operating system: cleaning, a three-way merge, and reading and writing
// the overrides of one system.
export const OSES = Object.freeze(['mac', 'windows', 'linux']);
export const STORE_KEY = 'brisel-keymap';
export const KEYMAP_MAX_IDS = 256;
export const KEYMAP_MAX_CHORDS = 8;

const isObj = (x) => !!x && typeof x === 'object' && !Array.isArray(x);
export const emptyKeymap = () => ({ v: 1, mac: {}, windows: {}, linux: {} });

function cleanChord(ch) {
  if (!isObj(ch) || typeof ch.mods !== 'string') return null;
  if (typeof ch.key === 'string' && ch.key) return { mods: ch.mods, key: ch.key };
  if (typeof ch.code === 'string' && ch.code) return { mods: ch.mods, code: ch.code };
  return null;
}
const cleanChords = (list, max = Infinity) => (Array.isArray(list) ? list.slice(0, max).map(cleanChord).filter(Boolean) : []);

function cleanTable(t, limits = true) {
  const out = {};
  if (!isObj(t)) return out;
  let ids = Object.keys(t).sort();
  if (limits) ids = ids.filter((id) => id.length <= 128).slice(0, KEYMAP_MAX_IDS);
  for (const id of ids) {
    const chords = cleanChords(t[id], limits ? KEYMAP_MAX_CHORDS : Infinity);
    if (chords.length) out[id] = chords;
  }
  return out;
}

export function readKeymap(doc) {
  if (isObj(doc) && typeof doc.v === 'number' && doc.v > 1) return { doc: emptyKeymap(), status: 'newer' };
  if (!isObj(doc) || doc.v !== 1) return { doc: emptyKeymap(), status: 'unreadable' };
  const out = emptyKeymap();
  for (const os of OSES) out[os] = cleanTable(doc[os]);
  return { doc: out, status: 'ok' };
}

const json = (x) => JSON.stringify(x ?? null);

export function mergeKeymap(base, ours, theirs) {
  let lost = false;
  const out = emptyKeymap();
  for (const os of OSES) {
    const [b, o, t] = [base?.[os] ?? {}, ours?.[os] ?? {}, theirs?.[os] ?? {}];
    const table = {};
    for (const id of new Set([...Object.keys(b), ...Object.keys(o), ...Object.keys(t)])) {
      let v;
      if (json(o[id]) === json(b[id])) v = t[id];
      else if (json(t[id]) === json(b[id])) v = o[id];
      else {
        v = t[id];
        if (json(o[id]) !== json(t[id])) lost = true;
      }
      if (v !== undefined) table[id] = v;
    }
    out[os] = cleanTable(table);
    if (json(out[os]) !== json(table)) lost = true;
  }
  return { doc: out, lost };
}

export const osKey = (mac, linux) => (mac ? 'mac' : linux ? 'linux' : 'windows');

// The object a text holds, or null for empty text, bad JSON or no object.
const parse = (text) => {
  if (!text) return null;
  try {
    const v = JSON.parse(text);
    return isObj(v) ? v : null;
  } catch {
    return null;
  }
};

export function readOverrides(text, system) {
  const doc = parse(text);
  return doc?.v === 1 ? cleanTable(doc[system], false) : {};
}

// changes: action id -> chords, or null to go back to the default.
export function writeOverrides(text, system, changes) {
  const doc = parse(text) ?? { v: 1 };
  if (doc.v !== 1) return null;
  const table = { ...(isObj(doc[system]) ? doc[system] : {}) };
  for (const [id, chords] of Object.entries(changes ?? {})) {
    const clean = chords == null ? [] : cleanChords(chords);
    if (clean.length) table[id] = clean;
    else delete table[id];
  }
  return JSON.stringify({ ...doc, v: 1, [system]: table });
}

export const writeOverride = (text, system, id, chords) => writeOverrides(text, system, { [id]: chords });
