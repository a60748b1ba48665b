// The common base of the page's two transports and their reconnect policy.
export const RECONNECT_START_MS = 500;
export const RECONNECT_CAP_MS = 5000;

export function nextBackoff(ms) {
  return Math.min(2 * ms, RECONNECT_CAP_MS);
}

let tlsHook = null;
// The one function told the address when a WebSocket leg that never opened
// closed with code 1015 (a refused certificate); a later call replaces it.
export function onTlsHandshakeFail(fn) {
  tlsHook = typeof fn === 'function' ? fn : null;
}
export function tlsHandshakeFailed(url) {
  try {
    tlsHook?.(url);
  } catch (e) {
    console.warn('brisel: TLS hook failed', e);
  }
}

export class Channel extends EventTarget {
  connect() { throw new Error('Channel.connect() is abstract'); }
  stop() {}
  resume() {}
  reconnectNow() {}
  send(_bytes) {}
  get bufferedAmount() { return 0; }
  isOpen() { return false; }
}
