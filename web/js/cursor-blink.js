// One blinking cursor for the whole page: the terminal host that has focus.
import { reducedMotion } from '../vendor/brisel-ui/markup.js';

export const BLINK_HALF_MS = 500;
export const BLINK_KEY = 'brisel-term-cursor-blink';
const TICK_MS = 125;

let host = null;
let blink = true;
let timer = null;
let ticks = 0;
let off = false;

export function loadCursorBlink(storage = globalThis.localStorage) {
  try {
    blink = storage?.getItem(BLINK_KEY) !== '0';
  } catch {
    blink = true;
  }
  cursorRecheck();
  return blink;
}

export function setCursorBlink(on, { save = false } = {}, storage = globalThis.localStorage) {
  blink = !!on;
  if (save) {
    try {
      storage?.setItem(BLINK_KEY, blink ? '1' : '0');
    } catch {
      // kept for this page only
    }
  }
  cursorRecheck();
}

export const cursorBlinks = () => blink;

function wanted() {
  const doc = globalThis.document;
  return !!(blink && host && doc && doc.visibilityState !== 'hidden' && doc.hasFocus?.() !== false
    && !host.classList.contains('observer') && !host.classList.contains('cursor-hidden') && !reducedMotion());
}

export function cursorRecheck() {
  const run = wanted();
  if (run && !timer) {
    ticks = 0;
    timer = setInterval(() => {
      ticks++;
      if (ticks % (BLINK_HALF_MS / TICK_MS) === 0) {
        off = !off;
        host?.classList.toggle('cursor-blink-off', off);
      }
    }, TICK_MS);
  } else if (!run && timer) {
    clearInterval(timer);
    timer = null;
    off = false;
    host?.classList.remove('cursor-blink-off');
  }
}

export function cursorFocus(el) {
  if (host && host !== el) host.classList.remove('cursor-blink-off');
  host = el;
  cursorRecheck();
}

export function cursorBlur(el) {
  if (host !== el) return;
  el.classList.remove('cursor-blink-off');
  host = null;
  cursorRecheck();
}

export const blinkState = () => ({ host, running: !!timer, off });

if (globalThis.document) {
  for (const [t, ev] of [[globalThis.document, 'visibilitychange'], [globalThis, 'focus'], [globalThis, 'blur']]) {
    t.addEventListener?.(ev, cursorRecheck);
  }
  globalThis.matchMedia?.('(prefers-reduced-motion: reduce)')?.addEventListener?.('change', cursorRecheck);
}
