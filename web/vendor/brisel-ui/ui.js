// The UI kit's runtime: behaviours brought to life by hydration, tooltips,
// toasts, menu placement and the one animation clock of the page.
const behaviours = [];           // [{selector, Ctor}]
const started = new WeakMap();   // element -> Set of selectors started
const hooks = [];
let observer = null;

export function register(selector, Ctor) {
  behaviours.push({ selector, Ctor });
}

export function onHydrate(fn) {
  hooks.push(fn);
}

export function hydrate(root) {
  if (!root || typeof root.querySelectorAll !== 'function') return 0;
  let n = 0;
  for (const { selector, Ctor } of behaviours) {
    const els = [];
    if (root.matches?.(selector)) els.push(root);
    els.push(...root.querySelectorAll(selector));
    for (const el of els) {
      let set = started.get(el);
      if (!set) started.set(el, (set = new Set()));
      if (set.has(selector)) continue;
      set.add(selector);
      try {
        new Ctor(el); // eslint-disable-line no-new
        n++;
      } catch (e) {
        console.error(`[bt] ${selector} failed to initialise`, el, e);
      }
    }
  }
  for (const fn of hooks) {
    try {
      fn(root);
    } catch (e) {
      console.error('[bt] hydrate hook failed', e);
    }
  }
  return n;
}

export function autoInit(root = document.body) {
  const n = hydrate(root);
  stopAutoInit();
  observer = new MutationObserver((list) => {
    for (const m of list) for (const node of m.addedNodes) if (node.nodeType === 1) hydrate(node);
  });
  observer.observe(root, { childList: true, subtree: true });
  return n;
}

export function stopAutoInit() {
  observer?.disconnect();
  observer = null;
}

export function flag(el, name) {
  const v = el?.getAttribute?.(`data-bt-${name}`);
  return v != null && v !== 'false';
}

export function attr(el, name, fallback) {
  const v = el?.getAttribute?.(`data-bt-${name}`);
  return v == null ? fallback : v;
}

export function on(el, type, handler, opts) {
  el.addEventListener(type, handler, opts);
  return () => el.removeEventListener(type, handler, opts);
}

export function prefersReducedMotion() {
  return !!globalThis.matchMedia?.('(prefers-reduced-motion: reduce)')?.matches;
}

// ---- heartbeat: one 125 ms clock for every animation ----

export const BEAT_MS = 125;
export const REST_PHASE = Object.freeze({ beat: 0, pulse: 1, breathe: 2 });

export function phaseOf(n) {
  return { beat: n % 8, pulse: Math.floor(n / 4) % 2 === 0 ? 1 : 0, breathe: [0, 1, 2, 3][Math.floor(n / 5) % 4] };
}

const beatListeners = new Set();
let beatTimer = null;
let tick = 0;
let wanted = false;
let driven = false;

function spinnerShown() {
  return !!globalThis.document?.querySelector?.('.bt-spinner:not([hidden])');
}

function applyPhase(p, resting) {
  const root = globalThis.document?.documentElement;
  if (root) {
    if (resting) {
      delete root.dataset.pulse;
      delete root.dataset.breathe;
      delete root.dataset.beat;
    } else {
      root.dataset.pulse = String(p.pulse);
      root.dataset.breathe = String(p.breathe);
      if (spinnerShown()) root.dataset.beat = String(p.beat);
      else delete root.dataset.beat;
    }
  }
  for (const fn of beatListeners) {
    try {
      fn(p);
    } catch (e) {
      console.error('[bt] beat listener failed', e);
    }
  }
}

function canRun() {
  return wanted && globalThis.document?.visibilityState !== 'hidden' && !prefersReducedMotion();
}

function sync() {
  if (canRun() && !beatTimer) {
    beatTimer = setInterval(() => applyPhase(phaseOf(++tick), false), BEAT_MS);
  } else if (!canRun() && beatTimer) {
    clearInterval(beatTimer);
    beatTimer = null;
    applyPhase(REST_PHASE, true);
  } else if (!canRun() && !beatTimer) {
    applyPhase(REST_PHASE, true);
  }
}

export function setBeating(active) {
  driven = true;
  stopWatch();
  if (wanted === !!active && (!!beatTimer === canRun())) return;
  wanted = !!active;
  sync();
}
export function startBeat() { setBeating(true); }
export function stopBeat() { setBeating(false); }
export function onBeat(fn) {
  beatListeners.add(fn);
  return () => beatListeners.delete(fn);
}
export function beatState() {
  return { running: !!beatTimer, wanted, driven, tick };
}
export const setWaiting = setBeating;
export const startHeartbeat = startBeat;
export const stopHeartbeat = stopBeat;
export function syncHeartbeat() {}

// Automatic mode: beat while a moving element is shown.
const MOVING = ['.bt-state--working', '.bt-state--compacting', '.bt-state--waiting.bt-state--pulse', '.bt-termstub__cursor',
  '.bt-viewcell--alert', '.bt-row--unread .bt-state', '.bt-pane--unread', '.bt-conn--connecting',
  '[data-cache="soon"]', '[data-cache="late"]', '.bt-spinner', '.bt-progress--indeterminate'].join(',');
let watch = null;
let watchFrame = null;
function shown(el) {
  for (let e = el; e; e = e.parentElement) if (e.hidden) return false;
  return true;
}
function checkWatch() {
  watchFrame = null;
  const any = [...(globalThis.document?.querySelectorAll(MOVING) ?? [])].some(shown);
  if (any !== wanted) {
    wanted = any;
    sync();
  }
}
function startWatch() {
  if (driven || watch || typeof MutationObserver !== 'function' || !globalThis.document?.body) return;
  watch = new MutationObserver(() => {
    if (!watchFrame) watchFrame = requestAnimationFrame(checkWatch);
  });
  watch.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'data-cache', 'hidden'] });
  checkWatch();
}
function stopWatch() {
  watch?.disconnect();
  watch = null;
}

// ---- toasts ----

let toastRegionEl = null;
function toastRegion() {
  if (toastRegionEl?.isConnected) return toastRegionEl;
  toastRegionEl = document.createElement('div');
  toastRegionEl.className = 'bt-toasts';
  toastRegionEl.setAttribute('role', 'status');
  toastRegionEl.setAttribute('aria-live', 'polite');
  document.body.append(toastRegionEl);
  return toastRegionEl;
}

export function toastDuration({ ms, action, tone } = {}) {
  if (typeof ms === 'number') return ms;
  if (action) return 8000;
  return tone === 'error' ? 7000 : 4000;
}

// A timer that pauses while held and resumes with the time left.
export function pausableTimer(fn, ms, { now = () => Date.now(), setTimer = setTimeout, clearTimer = clearTimeout } = {}) {
  let left = ms;
  let startedAt = now();
  let id = setTimer(fn, left);
  return {
    pause() {
      if (id == null) return;
      clearTimer(id);
      id = null;
      left -= now() - startedAt;
    },
    resume() {
      if (id != null) return;
      startedAt = now();
      id = setTimer(fn, Math.max(0, left));
    },
    cancel() {
      clearTimer(id);
      id = null;
    },
  };
}

export function showToast(text, opts = {}) {
  const { tone = 'info', action, focus, closeLabel = 'Dismiss', onClose } = opts;
  const el = document.createElement('div');
  el.className = `bt-toast bt-toast--${tone}`;
  const msg = document.createElement('span');
  msg.className = 'bt-toast__text';
  msg.textContent = String(text);
  el.append(msg);
  let closed = false;
  const back = document.activeElement;
  const close = (why) => {
    if (closed) return;
    closed = true;
    timer.cancel();
    const gone = () => el.remove();
    if (prefersReducedMotion()) gone();
    else {
      el.classList.add('bt-toast--leaving');
      setTimeout(gone, 250);
    }
    if (focus && back && el.contains(document.activeElement)) back.focus?.();
    onClose?.(why);
  };
  if (action) {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'bt-btn bt-btn--sm bt-toast__action';
    btn.textContent = action.label;
    btn.addEventListener('click', () => {
      action.onClick?.();
      close('action');
    });
    const x = document.createElement('button');
    x.type = 'button';
    x.className = 'bt-btn bt-btn--icon bt-toast__close';
    x.setAttribute('aria-label', closeLabel);
    x.title = closeLabel;
    x.textContent = '×';
    x.addEventListener('click', () => close('dismiss'));
    el.append(btn, x);
    el.addEventListener('keydown', (e) => { if (e.key === 'Escape') close('dismiss'); });
  }
  const timer = pausableTimer(() => close('timeout'), toastDuration(opts));
  if (action) {
    el.addEventListener('mouseenter', () => timer.pause());
    el.addEventListener('mouseleave', () => { if (!el.contains(document.activeElement)) timer.resume(); });
    el.addEventListener('focusin', () => timer.pause());
    el.addEventListener('focusout', () => { if (!el.matches(':hover')) timer.resume(); });
  }
  toastRegion().append(el);
  if (action && focus) el.querySelector('.bt-toast__action')?.focus();
  return () => close('host');
}

// ---- menus ----

// Menu items in the order shown: dangerous ones last after a separator, the
// trailing notes and separators as a foot, no doubled or dangling separators.
export function arrangeMenu(items) {
  const isSep = (i) => !!i?.separator;
  const clean = (list) => {
    const out = [];
    for (const i of list) {
      if (isSep(i) && (!out.length || isSep(out.at(-1)))) continue;
      out.push(i);
    }
    while (out.length && isSep(out.at(-1))) out.pop();
    return out;
  };
  let end = items.length;
  while (end > 0 && (items[end - 1].note != null || isSep(items[end - 1]))) end--;
  const footRaw = items.slice(end);
  const body = items.slice(0, end);
  const plain = clean(body.filter((i) => !i.danger));
  const danger = clean(body.filter((i) => i.danger && !isSep(i)));
  const out = [...plain];
  if (danger.length) out.push({ separator: true }, ...danger);
  const foot = clean(footRaw);
  if (foot.length) {
    if (danger.length || isSep(footRaw[0])) out.push({ separator: true });
    out.push(...foot);
  }
  return out;
}

// Where a menu goes: below its anchor, above when that has more room, its
// height limited when it fits neither way.
export function placeMenu(anchor, size, view, gap = 4, edge = 8) {
  const below = view.height - edge - (anchor.bottom + gap);
  const above = anchor.top - gap - edge;
  let top;
  let maxHeight = null;
  if (size.height <= below) top = anchor.bottom + gap;
  else if (size.height <= above) top = anchor.top - gap - size.height;
  else if (above > below) {
    maxHeight = above;
    top = edge;
  } else {
    maxHeight = below;
    top = anchor.bottom + gap;
  }
  const left = Math.max(edge, Math.min(anchor.left, view.width - edge - size.width));
  return { top, left, maxHeight };
}

if (globalThis.document) {
  globalThis.document.addEventListener('visibilitychange', sync);
  globalThis.matchMedia?.('(prefers-reduced-motion: reduce)')?.addEventListener?.('change', sync);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => startWatch());
  else startWatch();
}
