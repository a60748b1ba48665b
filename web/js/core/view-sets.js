// View sets and the "views" document the hub keeps for the user.
import { validWorkspaceViews, withoutWebLeaves, sameViewsBody } from './pane-tree.js';

export const FIRST_SET_ID = '00000000';
export const MAX_SETS = 20;
export const MAX_SET_NAME = 64;
export const MAX_BODY_BYTES = 240 * 1024;
export const MAX_SENT = 64;
const ID_RE = /^[0-9a-f]{8,32}$/;

const isObj = (x) => !!x && typeof x === 'object' && !Array.isArray(x);
const cleanViews = (views) => withoutWebLeaves(views.filter((v) => v.kind === 'free'));

export const firstSet = (name) => ({ id: FIRST_SET_ID, name, views: [] });

// The sets of a document, or null when it does not read.
export function parseViewsDoc(doc, firstName) {
  if (!isObj(doc)) return null;
  if (doc.v === 1) {
    if (!validWorkspaceViews(doc.views)) return null;
    return [{ id: FIRST_SET_ID, name: firstName, views: cleanViews(doc.views) }];
  }
  if (doc.v !== 2 || !Array.isArray(doc.sets) || !doc.sets.length) return null;
  const ids = new Set();
  const out = [];
  for (const s of doc.sets) {
    if (!isObj(s) || typeof s.id !== 'string' || !ID_RE.test(s.id) || ids.has(s.id)) return null;
    if (typeof s.name !== 'string' || !s.name.trim()) return null;
    if (!validWorkspaceViews(s.views) || !s.views.every((v) => v.kind === 'free')) return null;
    ids.add(s.id);
    out.push({ id: s.id, name: s.name, views: cleanViews(s.views) });
  }
  return out;
}

export const wireBody = (sets) => JSON.stringify({ v: 2, sets: sets.map((s) => ({ id: s.id, name: s.name, views: s.views })) });
export const tooBig = (body) => new TextEncoder().encode(body).length > MAX_BODY_BYTES;

const sameSet = (a, b) => !!a && !!b && a.name === b.name && sameViewsBody(JSON.stringify(a.views), JSON.stringify(b.views));

// Three ways by set id: a change of this window wins where the hub kept the
// base; otherwise the hub wins and a change of ours is reported lost.
export function mergeSets(base, ours, theirs) {
  const byId = (l) => new Map(l.map((s) => [s.id, s]));
  const B = byId(base);
  const O = byId(ours);
  const T = byId(theirs);
  const sets = [];
  let lost = false;
  for (const h of theirs) {
    const b = B.get(h.id);
    const o = O.get(h.id);
    const weChanged = b ? !o || !sameSet(o, b) : !!o;
    if (weChanged && b && sameSet(h, b)) {
      if (o) sets.push(o);
      continue;
    }
    sets.push(h);
    if (weChanged && !(o && sameSet(o, h))) lost = true;
  }
  for (const b of base) {
    if (T.has(b.id)) continue;
    const o = O.get(b.id);
    if (o && !sameSet(o, b)) lost = true;
  }
  for (const o of ours) if (!B.has(o.id) && !T.has(o.id)) sets.push(o);
  return { sets, lost };
}

export function withSetsMadeHere(hub, local, known) {
  if (!known) return hub;
  const hubIds = new Set(hub.map((s) => s.id));
  return [...hub, ...local.filter((s) => !known.has(s.id) && !hubIds.has(s.id))];
}

export function setsTheHubHad(ids, sent, version, missed) {
  const known = new Set(ids ?? []);
  if (missed) for (const [id, at] of Object.entries(sent ?? {})) if (at < version) known.add(id);
  return known.size || ids ? known : null;
}

export function newSetName(sets, template) {
  let max = 0;
  for (const s of sets) {
    const m = /^(?:Set|Sada) (\d+)$/.exec(String(s.name).trim());
    if (m) max = Math.max(max, Number(m[1]));
  }
  return template.replace('{n}', String(max + 1));
}

export function newSetId(sets, random = (n) => crypto.getRandomValues(new Uint8Array(n))) {
  const used = new Set(sets.map((s) => s.id));
  for (;;) {
    const id = [...random(4)].map((b) => b.toString(16).padStart(2, '0')).join('');
    if (id !== FIRST_SET_ID && !used.has(id)) return id;
  }
}

// Copies of views with new ids; session references are copied.
export function copyViews(views, nextPid) {
  const copy = (n) => (n.kind === 'split' ? { ...n, id: nextPid(), a: copy(n.a), b: copy(n.b) }
    : { ...n, id: nextPid(), sess: n.sess ? { ...n.sess } : null });
  return views.map((v) => ({ ...v, id: `ws${nextPid()}`, root: copy(v.root) }));
}

export const hubSetsKey = (hub, user) => `brisel-vs.hubsets:${encodeURIComponent(hub)}|${encodeURIComponent(user)}`;

function readHubItem(text) {
  try {
    const j = JSON.parse(text);
    if (!isObj(j) || j.v !== 1 || !Array.isArray(j.ids) || !j.ids.every((x) => typeof x === 'string')) return null;
    return j;
  } catch {
    return null;
  }
}

export const readHubSets = (text) => readHubItem(text)?.ids ?? null;
export function readHubSent(text) {
  const s = readHubItem(text)?.sent;
  const out = {};
  if (isObj(s)) for (const [k, v] of Object.entries(s)) if (Number.isSafeInteger(v)) out[k] = v;
  return out;
}
export const hubSetsWire = (ids, sent) => JSON.stringify({ v: 1, ids, sent });

// Notes that a set id went out on a base version; at most MAX_SENT entries,
// the oldest dropped.
export function withSent(sent, id, version) {
  const out = Object.fromEntries(Object.entries(sent ?? {}).filter(([k]) => k !== id));
  out[id] = sent?.[id] ?? version;
  const keys = Object.keys(out);
  for (const k of keys.slice(0, Math.max(0, keys.length - MAX_SENT))) delete out[k];
  return out;
}
