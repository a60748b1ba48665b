// The terminal's font: Cascadia Mono with the key-cap face, awaited once
// before any terminal exists so the first measurement is right.
export const TERM_FONT_FAMILY = '"Cascadia Mono", "Brisel Keys", ui-monospace, "Cascadia Code", "Consolas", monospace';
export const TERM_FONT_WAIT_MS = 2500;

const lateListeners = new Set();
export function onLateFont(fn) {
  lateListeners.add(fn);
  return () => lateListeners.delete(fn);
}

let ready = null;
export function termFontReady(fonts = globalThis.document?.fonts, waitMs = TERM_FONT_WAIT_MS) {
  if (ready) return ready;
  if (!fonts || typeof fonts.load !== 'function') {
    ready = Promise.resolve(false);
    return ready;
  }
  const loads = [fonts.load('13px "Cascadia Mono"'), fonts.load('13px "Brisel Keys"', '\u2318')]
    .map((p) => Promise.resolve(p).then((faces) => (Array.isArray(faces) ? faces.length : 0), () => 0));
  let timedOut = false;
  const all = Promise.all(loads);
  all.then((counts) => {
    if (timedOut && counts.some((n) => n > 0)) for (const fn of lateListeners) fn();
  });
  ready = Promise.race([
    all.then(() => true),
    new Promise((resolve) => setTimeout(() => { timedOut = true; resolve(false); }, waitMs)),
  ]);
  return ready;
}
