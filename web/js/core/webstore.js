// Backup of the page's local storage to the desktop shell, which puts it back
// when the webview's own storage was lost or is older.
export const GEN_KEY = 'brisel-webstore-gen';
const TRANSIENT = new Set(['brisel.devreload', GEN_KEY]);

export function snapshotOf(storage) {
  const out = {};
  for (let i = 0; i < storage.length; i++) {
    const k = storage.key(i);
    if (k == null || !k.startsWith('brisel') || TRANSIENT.has(k)) continue;
    out[k] = storage.getItem(k);
  }
  return out;
}

// Saves at start, 200 ms after the last change (each change moves the save)
// and at once on "pagehide". Returns the first save's promise.
export function installBackup({ storage, save, debounceMs = 200, target = globalThis }) {
  let timer = null;
  let lastSent = null;
  const saveNow = async () => {
    clearTimeout(timer);
    timer = null;
    let text;
    try {
      text = JSON.stringify(snapshotOf(storage));
    } catch {
      return false;
    }
    if (text === lastSent) return true;
    lastSent = text;
    let gen = 0;
    try {
      gen = (Number(storage.getItem(GEN_KEY)) || 0) + 1;
      setGen(String(gen));
    } catch {
      // a storage that refuses the generation still gets its backup sent
    }
    const body = { ...JSON.parse(text), [GEN_KEY]: String(gen) };
    try {
      const r = await save(JSON.stringify(body));
      if (r === false) throw new Error('refused');
      return true;
    } catch {
      lastSent = null;
      return false;
    }
  };
  const schedule = () => {
    clearTimeout(timer);
    timer = setTimeout(saveNow, debounceMs);
  };
  const proto = Object.getPrototypeOf(storage);
  const original = {};
  for (const name of ['setItem', 'removeItem', 'clear']) {
    const fn = proto[name];
    original[name] = fn;
    proto[name] = function wrapped(...args) {
      const r = fn.apply(this, args);
      if (this === storage) schedule();
      return r;
    };
  }
  // The generation itself is written past the wrapper: it is no change.
  const setGen = (v) => original.setItem.call(storage, GEN_KEY, v);
  target?.addEventListener?.('pagehide', () => { saveNow(); });
  return saveNow();
}
