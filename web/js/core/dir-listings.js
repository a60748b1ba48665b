// Folder listings, creations and searches of the runners: one lane per
// runner with one listing in flight, identical listings shared by their
// callers, each caller told "timeout" after 2 s while the request itself may
// wait 15 s for its answer.

export const NO_ANSWER_MS = 15_000;
export const NO_ANSWER_SHOWN_MS = 2_000;
export const SEARCH_NO_ANSWER = 'the search did not get an answer from the disk in time';

const timeout = () => ({ kind: 'timeout' });

export function createDirListings(host) {
  const setTimer = (fn, ms) => (host.setTimer ?? setTimeout)(fn, ms);
  const clearTimer = (id) => (host.clearTimer ?? clearTimeout)(id);
  const lanes = new Map();     // rid -> {queue: [listing], flying: listing|null}
  const makes = new Map();     // rid -> Map(id -> {resolve, reject, timer})
  const searches = new Map();  // rid -> {id, resolve, reject, timer}

  const lane = (rid) => {
    if (!lanes.has(rid)) lanes.set(rid, { queue: [], flying: null });
    return lanes.get(rid);
  };

  function dropReader(listing, reader) {
    listing.readers.delete(reader);
    if (reader.timer != null) clearTimer(reader.timer);
    if (reader.signal && reader.onAbort) reader.signal.removeEventListener('abort', reader.onAbort);
  }

  function settleAll(listing, fn) {
    for (const r of [...listing.readers]) {
      dropReader(listing, r);
      fn(r);
    }
  }

  function startReaderTimer(listing, reader) {
    reader.timer = setTimer(() => {
      reader.timer = null;
      if (!listing.readers.has(reader)) return;
      dropReader(listing, reader);
      reader.reject(timeout());
    }, NO_ANSWER_SHOWN_MS);
  }

  function pump(rid) {
    const l = lanes.get(rid);
    if (!l || l.flying) return;
    while (l.queue.length) {
      const next = l.queue.shift();
      if (!next.readers.size) continue;
      const id = host.request(rid, next.path, next.files);
      if (id == null) {
        settleAll(next, (r) => r.reject(timeout()));
        continue;
      }
      next.id = id;
      l.flying = next;
      for (const r of next.readers) startReaderTimer(next, r);
      next.timer = setTimer(() => finish(rid, next, (r) => r.reject(timeout())), NO_ANSWER_MS);
      return;
    }
  }

  function finish(rid, listing, fn) {
    const l = lanes.get(rid);
    if (!l || l.flying !== listing) return;
    clearTimer(listing.timer);
    l.flying = null;
    settleAll(listing, fn);
    pump(rid);
  }

  function load(rid, path, signal, includeFiles = false) {
    const key = path ?? null;
    const files = !!includeFiles;
    const l = lane(rid);
    return new Promise((resolve, reject) => {
      if (signal?.aborted) return;
      let listing = [l.flying, ...l.queue].find((x) => x && x.path === key && x.files === files);
      if (!listing) {
        listing = { path: key, files, readers: new Set(), id: null, timer: null };
        l.queue.push(listing);
      }
      const reader = { resolve, reject, timer: null, signal };
      listing.readers.add(reader);
      if (signal) {
        reader.onAbort = () => dropReader(listing, reader);
        signal.addEventListener('abort', reader.onAbort, { once: true });
      }
      if (listing === l.flying) startReaderTimer(listing, reader);
      else pump(rid);
    });
  }

  function answer(rid, id, entries) {
    const l = lanes.get(rid);
    const listing = l?.flying;
    if (!listing || listing.id !== id) return false;
    const list = Array.isArray(entries) ? entries.map((e) => (e?.is_dir === false
      ? { name: e.name, path: e.path, kind: 'file' } : { name: e?.name, path: e?.path })) : null;
    finish(rid, listing, (r) => (list ? r.resolve(list) : r.reject({ kind: 'error' })));
    return true;
  }

  function makeDir(rid, parent, name, signal) {
    return new Promise((resolve, reject) => {
      const id = host.make(rid, parent, name);
      if (id == null) return reject(timeout());
      if (!makes.has(rid)) makes.set(rid, new Map());
      const m = makes.get(rid);
      const timer = setTimer(() => {
        if (m.delete(id)) reject(timeout());
      }, NO_ANSWER_MS);
      m.set(id, { resolve, reject, timer });
      signal?.addEventListener('abort', () => {
        if (m.get(id)?.resolve === resolve) {
          clearTimer(timer);
          m.delete(id);
        }
      }, { once: true });
    });
  }

  function made(rid, id, path, message) {
    const w = makes.get(rid)?.get(id);
    if (!w) return false;
    makes.get(rid).delete(id);
    clearTimer(w.timer);
    if (typeof path === 'string') w.resolve(path);
    else w.reject({ kind: 'error', message: message ?? '' });
    return true;
  }

  function search(rid, query, signal, includeFiles = false) {
    const old = searches.get(rid);
    if (old) {
      searches.delete(rid);
      clearTimer(old.timer);
      old.reject(timeout());
    }
    return new Promise((resolve, reject) => {
      const id = host.find(rid, query, !!includeFiles);
      if (id == null) return reject(timeout());
      const w = { id, resolve, reject, timer: null };
      w.timer = setTimer(() => {
        if (searches.get(rid) === w) {
          searches.delete(rid);
          reject(timeout());
        }
      }, NO_ANSWER_MS);
      searches.set(rid, w);
      signal?.addEventListener('abort', () => {
        if (searches.get(rid) === w) {
          clearTimer(w.timer);
          searches.delete(rid);
        }
      }, { once: true });
    });
  }

  function found(rid, id, matches, incomplete, message) {
    const w = searches.get(rid);
    if (!w || w.id !== id) return false;
    searches.delete(rid);
    clearTimer(w.timer);
    if (Array.isArray(matches)) {
      w.resolve({
        hits: matches.map((m) => ({ path: m.path, kind: m.is_dir === false ? 'file' : 'dir',
          name: (typeof m.rel === 'string' && m.rel ? m.rel.split(/[\\/]/).filter(Boolean).at(-1) : null) ?? m.path,
          root: m.root })),
        more: !!incomplete,
      });
    } else if (message === SEARCH_NO_ANSWER) w.reject(timeout());
    else w.reject({ kind: 'error', message: message ?? '' });
    return true;
  }

  function drop(rid) {
    for (const w of makes.get(rid)?.values() ?? []) {
      clearTimer(w.timer);
      w.reject(timeout());
    }
    makes.delete(rid);
    const s = searches.get(rid);
    if (s) {
      clearTimer(s.timer);
      searches.delete(rid);
      s.reject(timeout());
    }
    const l = lanes.get(rid);
    lanes.delete(rid);
    if (!l) return;
    if (l.flying) clearTimer(l.flying.timer);
    for (const listing of [l.flying, ...l.queue]) if (listing) settleAll(listing, (r) => r.reject(timeout()));
  }

  const pending = (rid) => {
    const f = lanes.get(rid)?.flying;
    return f ? { rid, path: f.path, id: f.id } : null;
  };
  const searching = (rid) => searches.get(rid)?.id ?? null;

  return { load, answer, makeDir, made, search, found, drop, pending, searching };
}
