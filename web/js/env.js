// Page configuration (set by the shell before any page script runs) and the
// tab identity that travels with every attach and seeds the request ids.
function readConfig(raw) {
  const c = raw && typeof raw === 'object' ? raw : {};
  const text = (v, d) => (typeof v === 'string' ? v : d);
  const features = c.features && typeof c.features === 'object' && !Array.isArray(c.features) ? c.features : {};
  const instance = Number.isInteger(c.instance) ? c.instance : 0;
  return Object.freeze({
    edition: text(c.edition, 'web'),
    transport: text(c.transport, 'socket'),
    wsBase: text(c.wsBase, ''),
    features,
    instance,
  });
}

export { readConfig };
export const briselConfig = readConfig(globalThis.__BRISEL__);

// A version 4 UUID; without the platform's function, from 16 random bytes.
export function randomUuid(crypto = globalThis.crypto, rand = Math.random) {
  if (typeof crypto?.randomUUID === 'function') return crypto.randomUUID();
  const b = new Uint8Array(16);
  if (typeof crypto?.getRandomValues === 'function') crypto.getRandomValues(b);
  else for (let i = 0; i < 16; i++) b[i] = Math.floor(rand() * 256) & 255;
  b[6] = (b[6] & 15) | 64;
  b[8] = (b[8] & 63) | 128;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

export const CLIENT_TAB_KEY = 'brisel-client-tab';
export const CLIENT_LOAD_KEY = 'brisel-client-load';

// {client_tab, client_load} from the tab's session storage; in memory only
// when the storage fails.
export function computeTabIdentity(storage, uuid = randomUuid) {
  try {
    let tab = storage.getItem(CLIENT_TAB_KEY);
    if (!tab) {
      tab = uuid();
      storage.setItem(CLIENT_TAB_KEY, tab);
    }
    const prev = Number.parseInt(storage.getItem(CLIENT_LOAD_KEY) ?? '', 10);
    const load = (Number.isFinite(prev) && prev >= 0 ? prev : 0) + 1;
    storage.setItem(CLIENT_LOAD_KEY, String(load));
    return { client_tab: tab, client_load: load };
  } catch {
    return { client_tab: uuid(), client_load: 1 };
  }
}

let identity = null;
export function clientTabIdentity() {
  if (!identity) {
    let storage = null;
    try {
      storage = globalThis.sessionStorage ?? null;
    } catch {
      storage = null;
    }
    identity = computeTabIdentity(storage);
  }
  return identity;
}
