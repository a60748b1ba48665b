// The favicon pulses while a session waits: the brand mark swaps with a
// dimmed copy of itself.
import { contribute } from './core/registry.js';
import { prefersReducedMotion } from '../vendor/brisel-ui/ui.js';

export const PULSE_MS = 700;
const MARK = '/vendor/brisel-ui/brand/mark-on-dark.svg';

// A self-contained image of the mark: no role or label (a favicon is no
// part of the page), and when dimmed its dots fade to a quarter.
export function glyphSvg(markup, dim) {
  let s = String(markup).trim()
    .replace(/\s(role|aria-label)="[^"]*"/g, '')
    .replace(/<title>[\s\S]*?<\/title>/g, '');
  if (!/^<svg[^>]*\sxmlns=/.test(s)) s = s.replace(/^<svg/, '<svg xmlns="http://www.w3.org/2000/svg"');
  if (dim) {
    s = s.replace(/<circle\b([^>]*?)\s*\/>/g, (_, attrs) => `<circle${attrs.replace(/\sopacity="[^"]*"/, '')} opacity="0.25"/>`);
  }
  return s;
}

const dataAddress = (svg) => `data:image/svg+xml,${encodeURIComponent(svg)}`;

// Shows the full mark, and while waiting swaps it with the dimmed one every
// 700 ms, unless the user asks for reduced motion.
export function faviconPulse({ link, full, dimmed, reducedMotion = prefersReducedMotion,
  setTimer = setInterval, clearTimer = clearInterval }) {
  const a = dataAddress(full);
  const b = dataAddress(dimmed);
  let waiting = false;
  let timer = null;
  let bright = true;
  link.href = a;
  return {
    set(w) {
      const want = !!w;
      if (want === waiting) return;
      waiting = want;
      if (timer != null) clearTimer(timer);
      timer = null;
      bright = true;
      link.href = a;
      if (want && !reducedMotion()) {
        timer = setTimer(() => {
          bright = !bright;
          link.href = bright ? a : b;
        }, PULSE_MS);
      }
    },
    waiting: () => waiting,
    pulsing: () => timer != null,
  };
}

// The attention sink: the controller is made on first use, from the mark
// the page already serves.
export function faviconSink({ doc = globalThis.document, load = () => fetch(MARK).then((r) => r.text()) } = {}) {
  let pulse = null;
  let loading = null;
  let want = false;
  return {
    update(state) {
      want = !!state?.anyUnread;
      if (pulse) {
        pulse.set(want);
        return;
      }
      if (loading) return;
      const link = doc?.getElementById('favicon');
      if (!link) return;
      loading = Promise.resolve().then(load).then((markup) => {
        pulse = faviconPulse({ link, full: glyphSvg(markup, false), dimmed: glyphSvg(markup, true) });
        pulse.set(want);
      }).catch((e) => console.warn('brisel: favicon mark could not be read', e));
    },
  };
}

export function contributeFavicon() {
  contribute('attention', faviconSink());
}
