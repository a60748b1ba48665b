// The user's documents kept on the hub that the workspace needs: the view
// sets ("views"), the own session order ("ownlist"), the machine order
// ("runnerorder"), the SSH book ("sshbook"), the recent SSH addresses
// ("recents") and the changed shortcuts ("keymap"). Each has a local copy per hub and user, goes up with
// put_workspace and is merged three ways when the hub's copy moved on.
import { SyncDocs } from './sync-docs.js';
import { parseViewsDoc, wireBody, tooBig, mergeSets, withSetsMadeHere, FIRST_SET_ID, MAX_SETS, MAX_SET_NAME } from './view-sets.js';
import { sameViewsBody, withoutWebLeaves } from './pane-tree.js';
import { readOwnlist, sameOwnlist, readRunnerOrder, sameRunnerOrder, mergeRunnerOrder, emptyRunnerOrder } from './runner-order.js';
import { mergeOwnOrder } from './merge-order.js';
import { readBook, mergeBook, emptyBook } from './sshbook.js';
import { readRecents, emptyRecents } from './recents.js';
import { readKeymap, mergeKeymap, emptyKeymap, STORE_KEY as OLD_KEYMAP_KEY } from './keymap-store.js';

export const VIEWS_ITEM = 'brisel-vs.workspaces';
const USER_KEY = (hub) => `brisel-docs-user:${encodeURIComponent(hub)}`;
const DOC_KEY = (name, hub, user) => `brisel-${name}:${encodeURIComponent(hub)}|${encodeURIComponent(user)}`;

const readJson = (text) => {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
};
function storageOf(storage) {
  return {
    get: (k) => {
      try {
        return (storage ?? globalThis.localStorage).getItem(k);
      } catch {
        return null;
      }
    },
    set: (k, v) => {
      try {
        (storage ?? globalThis.localStorage).setItem(k, v);
        return true;
      } catch {
        return false;
      }
    },
    remove: (k) => {
      try {
        (storage ?? globalThis.localStorage).removeItem(k);
      } catch {
        // a storage that refuses keeps the old key; it is never read
      }
    },
  };
}

export function createDocs(io) {
  const store = storageOf(io.storage);
  const hub = io.origin;
  let user = store.get(USER_KEY(hub)) ?? '';
  const frozen = new Set();
  let tooBigShown = false;
  let setsHeard = false;
  let sets = null;               // the view sets; the active one holds the free views on screen
  let activeSet = FIRST_SET_ID;
  let meta = {};
  let ownOrder = {};
  let runnerOrder = emptyRunnerOrder();
  const frozenWhy = new Map();

  const sync = new SyncDocs({
    send: (req) => io.sendControl(req),
    canSend: () => io.canSend(),
    fits: (name, text) => name !== 'views' || !tooBig(text),
    onBase: () => {},
    onLost: (name, { dropped }) => { if (dropped && name !== 'recents') io.onLost?.(name); },
  });

  const setsNow = () => {
    const first = { id: FIRST_SET_ID, name: io.views.firstName(), views: [] };
    const list = sets?.length ? sets : [first];
    const cur = withoutWebLeaves(io.views.current());
    const out = list.map((s) => (s.id === activeSet ? { ...s, views: cur } : s));
    if (!out.some((s) => s.id === activeSet)) {
      activeSet = out[0].id;
      out[0] = { ...out[0], views: cur };
    }
    return out;
  };

  function ownerOf(owner) {
    const o = { hub, user: owner ?? '' };
    if (owner && owner !== user) {
      const first = !user;
      user = owner;
      store.set(USER_KEY(hub), owner);
      if (first) {
        // what changed before the owner was known is kept under the owner's key
        for (const [name, doc] of [['ownlist', { v: 1, order: ownOrder }], ['runnerorder', runnerOrder], ['sshbook', sshbook.get()],
          ['recents', recents.get()]]) if (!store.get(DOC_KEY(name, hub, user))) localCopy(name, JSON.stringify(doc));
        if (!store.get(DOC_KEY('keymap', hub, user))) takeOverOldKeymap();
      }
    }
    return o;
  }

  function push(name, text) {
    if (frozen.has(name)) return 'frozen';
    const r = sync.push(name, text);
    if (name === 'views') {
      if (r === 'too_big' && !tooBigShown) {
        tooBigShown = true;
        io.onTooBig?.();
      } else if (r !== 'too_big') tooBigShown = false;
    }
    return r;
  }

  // Why a document cannot be written: "newer" (a later program saved it),
  // "older" (a book too old to read), or "" when it can be.
  function frozenBy(name, doc) {
    if (name === 'sshbook') {
      const st = readBook(doc).status;
      return st === 'newer' || st === 'older' ? st : '';
    }
    return doc && typeof doc.v === 'number' && doc.v > (name === 'views' ? 2 : 1) ? 'newer' : '';
  }

  function freezeOrHeal(name, doc, own) {
    const why = frozenBy(name, doc);
    if (why) {
      frozenWhy.set(name, why);
      frozen.add(name);
      sync.drop(name);
      io.onFrozen?.(name);
      return;
    }
    push(name, own());
  }

  // ---- views ----

  function writeViewsItem() {
    const all = setsNow();
    const item = { v: 1, wsPid: meta.wsPid ?? 1, activeWs: meta.activeWs ?? 0, directSess: meta.directSess ?? null,
      workspaces: [{ id: 'direct', kind: 'direct' }, ...withoutWebLeaves(io.views.current())], sets: all, activeSet,
      owner: { hub, user } };
    const body = wireBody(all);
    const rec = sync.record('views', body);
    if (!(rec && store.set(VIEWS_ITEM, JSON.stringify({ ...item, sync: rec })))) store.set(VIEWS_ITEM, JSON.stringify(item));
  }

  function saveViews(m) {
    meta = { ...meta, ...m };
    push('views', wireBody(setsNow()));
    writeViewsItem();
  }

  function loadViews() {
    const item = readJson(store.get(VIEWS_ITEM));
    if (!item || item.v !== 1 || !Array.isArray(item.workspaces) || item.workspaces[0]?.kind !== 'direct') return null;
    const read = parseViewsDoc({ v: 2, sets: item.sets }, '');
    if (read?.some((s) => s.id === item.activeSet)) {
      sets = read;
      activeSet = item.activeSet;
      if (item.sync && item.owner?.hub === hub) {
        sync.restore('views', item.sync, wireBody(read));
        setsHeard = true;
      }
    }
    return { views: item.workspaces.slice(1), wsPid: item.wsPid, activeWs: item.activeWs, directSess: item.directSess };
  }

  function applyViews(version, body, owner) {
    sync.own('views', ownerOf(owner));
    let text = typeof body === 'string' ? body : '';
    let doc = text ? readJson(text) : null;
    if (doc && doc.v === 1) {
      const read = parseViewsDoc(doc, io.views.firstName());
      if (read) {
        text = wireBody(read);
        doc = JSON.parse(text);
      }
    }
    text = sync.asOwn('views', text, sameViewsBody);
    const mine = () => wireBody(setsNow());
    const cls = sync.classify('views', version, text, (b) => sameViewsBody(b, mine()));
    if (cls === 'stale') return cls;
    if (cls === 'echo') sync.markEcho('views', version, text);
    else if (cls === 'same') sync.markSame('views', version, text);
    else if (cls === 'seed') {
      sync.markSeed('views', version);
      push('views', mine());
    } else {
      const theirs = doc === undefined ? null : parseViewsDoc(doc, io.views.firstName());
      if (!theirs) {
        sync.markVersion('views', version);
        freezeOrHeal('views', doc, mine);
        return cls;
      }
      const local = setsNow();
      const baseText = setsHeard ? sync.mergeBase('views', version) : null;
      const base = baseText ? parseViewsDoc(readJson(baseText), io.views.firstName()) : null;
      let result;
      let lost = false;
      if (base) ({ sets: result, lost } = mergeSets(base, local, theirs));
      else result = withSetsMadeHere(theirs, local, setsHeard ? new Set((sets ?? []).map((s) => s.id)) : null);
      sets = result;
      const act = result.find((s) => s.id === activeSet) ?? result[0];
      activeSet = act.id;
      if (!sameViewsBody(JSON.stringify(act.views), JSON.stringify(withoutWebLeaves(io.views.current())))) {
        sync.suppressed(() => io.views.apply(act.views.map((v) => structuredClone(v))));
      }
      sync.markApplied('views', version, text, lost);
      const merged = wireBody(setsNow());
      if (!sameViewsBody(merged, text)) push('views', merged);
    }
    setsHeard = true;
    writeViewsItem();
    return cls;
  }

  // ---- own order and machine order ----

  function localCopy(name, text) {
    if (user) store.set(DOC_KEY(name, hub, user), text);
  }

  function saveOwnlist(order) {
    ownOrder = order;
    const text = JSON.stringify({ v: 1, order });
    push('ownlist', text);
    localCopy('ownlist', text);
  }

  // Takes in the hub's text of an order document: the sync classifies it,
  // a readable document is merged on the race base when the hub's order was
  // whole, and the result is applied, kept locally and sent when it differs.
  function takeIn(name, version, body, owner, d) {
    sync.own(name, ownerOf(owner));
    const mineText = () => JSON.stringify(d.mine());
    const sameText = (a, b) => d.same(readJson(a), readJson(b));
    const text = sync.asOwn(name, typeof body === 'string' ? body : '', sameText);
    const cls = sync.classify(name, version, text, (b) => d.same(readJson(b), d.mine()));
    if (cls === 'stale') return cls;
    if (cls === 'echo') sync.markEcho(name, version, text);
    else if (cls === 'same') sync.markSame(name, version, text);
    else if (cls === 'seed') {
      sync.markSeed(name, version);
      if (d.seedSends()) push(name, mineText());
    } else {
      const doc = readJson(text);
      const read = d.read(doc);
      if (!read) {
        sync.markVersion(name, version);
        freezeOrHeal(name, doc, mineText);
        return cls;
      }
      const baseText = sync.mergeBase(name, version);
      const base = baseText ? d.read(readJson(baseText)) : null;
      const { doc: next, lost } = read.whole && base ? d.merge(base.doc, read.doc) : { doc: read.doc, lost: false };
      d.take(next);
      sync.markApplied(name, version, text, lost);
      if (!d.same(doc, next)) push(name, mineText());
    }
    localCopy(name, mineText());
    return cls;
  }

  const applyOwnlist = (version, body, owner) => takeIn('ownlist', version, body, owner, {
    mine: () => ({ v: 1, order: ownOrder }), same: sameOwnlist, read: readOwnlist, seedSends: () => true,
    merge: (base, theirs) => {
      const m = mergeOwnOrder(base.order, ownOrder, theirs.order);
      return { doc: { v: 1, order: m.order }, lost: m.lost };
    },
    take: (doc) => {
      ownOrder = doc.order;
      io.ownlist.apply(doc.order);
    },
  });

  function saveRunnerOrder(doc) {
    runnerOrder = doc;
    const text = JSON.stringify(doc);
    push('runnerorder', text);
    localCopy('runnerorder', text);
    io.runnerOrder.apply(doc.order);
  }

  const applyRunnerOrder = (version, body, owner) => takeIn('runnerorder', version, body, owner, {
    mine: () => runnerOrder, same: sameRunnerOrder, read: readRunnerOrder, seedSends: () => runnerOrder.order.length > 0,
    merge: (base, theirs) => mergeRunnerOrder(base, runnerOrder, theirs),
    take: (doc) => {
      runnerOrder = doc;
      io.runnerOrder.apply(doc.order);
    },
  });

  // ---- the SSH book, the recent addresses and the shortcuts ----

  // A document kept whole: read through its reader, merged three ways when
  // it has a merge (else the hub's copy replaces this page's), written only
  // while not frozen and while `mayWrite` allows.
  function holder(name, { empty, read, merge = null, mayWrite = () => true }) {
    let doc = empty();
    const text = (d) => JSON.stringify(d);
    const ok = (d) => (read(d).status === 'ok' ? read(d).doc : null);
    const same = (a, b) => !!ok(a) && !!ok(b) && text(ok(a)) === text(ok(b));
    const take = (d) => {
      doc = d;
      io[name]?.apply(d);
    };
    return {
      get: () => doc,
      save(next) {
        if (frozen.has(name) || !mayWrite()) return false;
        take(next);
        push(name, text(next));
        localCopy(name, text(next));
        return true;
      },
      apply: (version, body, owner) => takeIn(name, version, body, owner, {
        mine: () => doc, same, take,
        seedSends: () => mayWrite() && text(doc) !== text(empty()),
        read: (d) => (ok(d) ? { doc: ok(d), whole: !!merge } : null),
        merge: (base, theirs) => merge(base, doc, theirs),
      }),
      load() {
        const d = ok(readJson(store.get(DOC_KEY(name, hub, user))));
        if (d) take(d);
        return !!d;
      },
    };
  }

  const sshbook = holder('sshbook', {
    empty: emptyBook,
    read: (d) => {
      const r = readBook(d);
      return { status: r.status, doc: r.book };
    },
    merge: (base, ours, theirs) => {
      const m = mergeBook(base, ours, theirs);
      return { doc: m.book, lost: m.lost };
    },
  });
  const recents = holder('recents', { empty: emptyRecents, read: readRecents });
  const keymap = holder('keymap', { empty: emptyKeymap, read: readKeymap, merge: mergeKeymap, mayWrite: () => io.mayAct?.() !== false });

  // The shortcuts this page kept for itself before they were kept per user
  // are taken over once, when the user has no copy of their own yet.
  function takeOverOldKeymap() {
    const old = readKeymap(readJson(store.get(OLD_KEYMAP_KEY)));
    store.remove(OLD_KEYMAP_KEY);
    if (old.status === 'ok' && JSON.stringify(old.doc) !== JSON.stringify(emptyKeymap())) keymap.save(old.doc);
  }

  function loadLocal() {
    if (!user) return;
    for (const name of ['ownlist', 'runnerorder', 'sshbook', 'recents']) store.remove(`brisel-${name}`);
    if (keymap.load()) store.remove(OLD_KEYMAP_KEY);
    else takeOverOldKeymap();
    sshbook.load();
    recents.load();
    const own = readOwnlist(readJson(store.get(DOC_KEY('ownlist', hub, user))));
    if (own) {
      ownOrder = own.doc.order;
      io.ownlist.apply(ownOrder);
    }
    const ro = readRunnerOrder(readJson(store.get(DOC_KEY('runnerorder', hub, user))));
    if (ro) {
      runnerOrder = ro.doc;
      io.runnerOrder.apply(ro.doc.order);
    }
  }

  // ---- set operations; each answers what to show, or why nothing changed ----

  const setOps = {
    list: () => setsNow(),
    active: () => activeSet,
    switchTo(id) {
      const all = setsNow();
      const target = all.find((x) => x.id === id);
      if (!target || id === activeSet) return null;
      sets = all;
      activeSet = id;
      return structuredClone(target.views);
    },
    create(set) {
      const all = setsNow();
      if (all.length >= MAX_SETS) return { refused: 'many' };
      if (tooBig(wireBody([...all, set]))) return { refused: 'big' };
      sets = [...all, set];
      activeSet = set.id;
      return { views: structuredClone(set.views) };
    },
    rename(id, name) {
      const clean = String(name ?? '').trim().slice(0, MAX_SET_NAME);
      if (!clean) return false;
      sets = setsNow().map((x) => (x.id === id ? { ...x, name: clean } : x));
      return true;
    },
    remove(id) {
      const all = setsNow();
      const index = all.findIndex((x) => x.id === id);
      if (index < 0 || all.length < 2) return null;
      const removed = all[index];
      sets = all.filter((x) => x.id !== id);
      const wasActive = activeSet === id;
      if (wasActive) activeSet = sets[Math.min(index, sets.length - 1)].id;
      return { removed, index, wasActive, views: wasActive ? structuredClone(sets.find((x) => x.id === activeSet).views) : null };
    },
    putBack({ removed, index }) {
      const all = setsNow();
      if (all.some((x) => x.id === removed.id)) return { refused: 'exists' };
      if (all.length >= MAX_SETS) return { refused: 'many' };
      const next = [...all];
      next.splice(Math.min(index, next.length), 0, removed);
      if (tooBig(wireBody(next))) return { refused: 'big' };
      sets = next;
      return { ok: true };
    },
  };

  return {
    sync, saveViews, setOps, loadViews, applyViews, saveOwnlist, applyOwnlist, saveRunnerOrder, applyRunnerOrder, loadLocal,
    saveSshbook: sshbook.save, applySshbook: sshbook.apply, sshbook: sshbook.get,
    saveRecents: recents.save, applyRecents: recents.apply, recents: recents.get,
    saveKeymap: keymap.save, applyKeymap: keymap.apply, keymap: keymap.get,
    frozenWhy: (name) => frozenWhy.get(name) ?? '',
    channelLost: () => sync.clear(),
    runnerOrder: () => runnerOrder,
    sets: () => setsNow(),
    frozen: (name) => frozen.has(name),
  };
}
