// Developer mode and its hidden gesture.
export const DEVMODE_KEY = 'brisel.devmode';
export const PHASE_CLICKS = 10;
export const IDLE_RESET_MS = 3000;
const listeners = new Set();

export function isDevMode(storage = globalThis.localStorage) {
  try {
    return storage?.getItem(DEVMODE_KEY) === '1';
  } catch {
    return false;
  }
}

export function setDevMode(on, storage = globalThis.localStorage) {
  try {
    if (on) storage?.setItem(DEVMODE_KEY, '1');
    else storage?.removeItem(DEVMODE_KEY);
  } catch {
    // kept off when storage refuses
  }
  for (const fn of listeners) {
    try {
      fn(!!on);
    } catch (e) {
      console.warn('brisel: devmode listener failed', e);
    }
  }
}

export function onDevModeChange(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

// Ten Ctrl+Shift clicks, no more than 3 s apart, toggle developer mode.
export function createDevGesture({ onToggle, now = () => Date.now() }) {
  let count = 0;
  let last = -Infinity;
  return {
    click(ev) {
      if (!ev?.ctrlKey || !ev?.shiftKey) {
        count = 0;
        return;
      }
      const t = now();
      if (t - last > IDLE_RESET_MS) count = 0;
      last = t;
      if (++count >= PHASE_CLICKS) {
        count = 0;
        onToggle?.();
      }
    },
    reset() {
      count = 0;
    },
  };
}
