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

// ---- switches ----

const isDisabled = (el) => el.disabled === true || el.getAttribute('aria-disabled') === 'true';

// `[data-bt-switch]`: a click flips `aria-checked` and sends "bt:switch" {checked}.
export class Switch {
  constructor(el) {
    el.addEventListener('click', () => {
      if (isDisabled(el)) return;
      const checked = el.getAttribute('aria-checked') !== 'true';
      el.setAttribute('aria-checked', String(checked));
      el.dispatchEvent(new CustomEvent('bt:switch', { bubbles: true, detail: { checked } }));
    });
  }
}
register('[data-bt-switch]', Switch);

// ---- dialogs ----

const insideBox = (box, x, y) => x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;

// `dialog.bt-modal`: a press that starts and ends outside the dialog's box
// (on its backdrop) closes it, unless it has `data-bt-modal-hold`; a press
// that only ends there, as when text is selected past the edge, does not.
export class ModalDismiss {
  constructor(d) {
    let outside = false;
    const out = (e) => !insideBox(d.getBoundingClientRect(), e.clientX, e.clientY);
    d.addEventListener('pointerdown', (e) => { outside = e.target === d && out(e); });
    d.addEventListener('pointerup', (e) => {
      const close = outside && e.target === d && out(e) && !flag(d, 'modal-hold');
      outside = false;
      if (close) d.close();
    });
  }
}
register('dialog.bt-modal', ModalDismiss);

// The dialog an opener names: the one of that id nearest to it, when ids repeat.
function namedDialog(opener, id) {
  const all = [...document.querySelectorAll('dialog')].filter((d) => d.id === id);
  for (let a = opener.parentElement; a && all.length > 1; a = a.parentElement) {
    const near = all.find((d) => a.contains(d));
    if (near) return near;
  }
  return all[0] ?? null;
}

// `[data-bt-modal-open]`: a click opens the dialog whose id it names.
export class ModalOpen {
  constructor(b) {
    b.addEventListener('click', () => {
      const d = namedDialog(b, b.getAttribute('data-bt-modal-open'));
      if (d && !d.open) d.showModal();
    });
  }
}
register('[data-bt-modal-open]', ModalOpen);

// `[data-bt-modal-close]`: a click closes its dialog.
export class ModalClose {
  constructor(b) {
    b.addEventListener('click', () => b.closest('dialog')?.close());
  }
}
register('[data-bt-modal-close]', ModalClose);

// ---- choice controls ----

// Where an arrow key moves in `count` choices laid out `columns` to a line:
// Left and Right step one and wrap at the ends, Up and Down step a line
// (one, wrapping, when all stand on one line), Home and End go to the ends;
// null for any other key.
export function choiceStep(count, index, key, columns = count) {
  if (count < 1) return null;
  const wrap = (i) => (i + count) % count;
  const line = columns >= count ? 1 : columns;
  const inside = (i) => (i >= 0 && i < count ? i : index);
  switch (key) {
    case 'ArrowRight': return wrap(index + 1);
    case 'ArrowLeft': return wrap(index - 1);
    case 'ArrowDown': return line === 1 ? wrap(index + 1) : inside(index + line);
    case 'ArrowUp': return line === 1 ? wrap(index - 1) : inside(index - line);
    case 'Home': return 0;
    case 'End': return count - 1;
    default: return null;
  }
}

// kind -> [role of its items, the attribute of the chosen one, the event of a choice]
const CHOICES = {
  tilegrid: ['radio', 'aria-checked', 'bt:tilepick'], tilepicker: ['radio', 'aria-checked', 'bt:tilepick'],
  avatarpicker: ['radio', 'aria-checked', 'bt:avatarpick'], seg: ['radio', 'aria-checked', 'bt:segchange'],
  screenradio: ['radio', 'aria-checked', 'bt:screenpick'], tabs: ['tab', 'aria-selected', 'bt:tabchange'],
};
const CHOICE_SELECTOR = Object.keys(CHOICES).map((k) => `[data-bt-${k}]`).join(', ');
const ROW_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'Home', 'End']);

// A group of radios or tabs: the chosen one (else the first) is the one tab
// stop, and a choice is sent as the kind's event with the item's
// `data-value`. The arrows move a radio choice at once; in tabs they only
// move the focus along the strip (Left, Right, Home, End), and Enter or
// Space chooses, so the page is not redrawn under each step.
export class Choice {
  constructor(root) {
    const kind = Object.keys(CHOICES).find((k) => root.hasAttribute(`data-bt-${k}`));
    const [role, chosenAttr, event] = CHOICES[kind];
    const items = () => [...root.querySelectorAll(`[role="${role}"]`)].filter((r) => !isDisabled(r) && r.closest(CHOICE_SELECTOR) === root);
    const rove = (stop) => {
      const list = items();
      const on = stop ?? list.find((r) => r.getAttribute(chosenAttr) === 'true') ?? list[0];
      for (const r of list) r.tabIndex = r === on ? 0 : -1;
    };
    const columns = (list) => list.filter((r) => r.offsetTop === list[0].offsetTop).length;
    root.addEventListener('click', (e) => {
      const r = e.target.closest?.(`[role="${role}"]`);
      if (!r || !items().includes(r)) return;
      for (const x of items()) x.setAttribute(chosenAttr, String(x === r));
      rove();
      root.dispatchEvent(new CustomEvent(event, { bubbles: true, detail: { value: r.dataset.value ?? null } }));
    });
    root.addEventListener('keydown', (e) => {
      if (e.altKey || e.ctrlKey || e.metaKey || (role === 'tab' && !ROW_KEYS.has(e.key))) return;
      const list = items();
      const at = list.indexOf(e.target.closest?.(`[role="${role}"]`));
      const next = at < 0 ? null : choiceStep(list.length, at, e.key, role === 'tab' ? list.length : columns(list));
      if (next == null) return;
      e.preventDefault();
      list[next].focus();
      if (role === 'tab') rove(list[next]);
      else if (next !== at) list[next].click();
    });
    rove();
  }
}
register(CHOICE_SELECTOR, Choice);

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
    x.setAttribute('data-bt-tip', closeLabel);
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

export const MENU_GAP = 4;
export const MENU_EDGE = 8;
// Pixels a menu opened at the pointer reaches past it, so the pointer rests
// on the menu and not on its edge.
export const POINTER_INSET = 3;

// Where a menu goes: below its anchor, above when that has more room, its
// height limited when it fits neither way.
export function placeMenu(anchor, size, view, gap = MENU_GAP, edge = MENU_EDGE) {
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

// Where a menu opened at a point goes: the pointer `POINTER_INSET` inside
// its top left corner, or inside its bottom corner when it opens upwards.
export function placeAtPoint(point, size, view, edge = MENU_EDGE) {
  const at = { left: point.x - POINTER_INSET, top: point.y + POINTER_INSET, bottom: point.y - POINTER_INSET };
  return placeMenu(at, size, view, 0, edge);
}

// Where a sub-menu goes: beside its parent menu, level with its item, on
// the left when the right has no room; inside the window's edges.
export function placeSubMenu(item, parent, size, view, edge = MENU_EDGE) {
  let left = parent.right;
  if (left + size.width > view.width - edge && parent.left - size.width >= edge) left = parent.left - size.width;
  left = Math.max(edge, Math.min(left, view.width - edge - size.width));
  const room = view.height - 2 * edge;
  const maxHeight = size.height > room ? room : null;
  const top = Math.max(edge, Math.min(item.top, view.height - edge - Math.min(size.height, room)));
  return { top, left, maxHeight };
}

// Open menus: the one top menu first, then its open sub-menus in order.
// {el, place, opener, back, added, expanded, item}
const shownMenus = [];
const canPopover = () => typeof globalThis.HTMLElement?.prototype?.showPopover === 'function';
const menuItems = (m) => [...m.children].filter((c) => c.classList.contains('bt-menu__item') && !c.disabled);
const viewSize = () => ({ width: innerWidth, height: innerHeight });

// Whether `el` is shown as a menu; without `el`, whether any menu is.
export function menuOpen(el) {
  return el ? shownMenus.some((m) => m.el === el) : shownMenus.length > 0;
}

// Places a shown menu again, as when the window or its content changed.
export function fitMenu(el) {
  const m = shownMenus.find((x) => x.el === el);
  if (!m) return;
  // measured at the corner, so the window's edge does not squeeze it
  el.style.maxHeight = '';
  el.style.setProperty('--bt-menu-x', '0px');
  el.style.setProperty('--bt-menu-y', '0px');
  const size = el.getBoundingClientRect();
  let p;
  if (m.item) p = placeSubMenu(m.item.getBoundingClientRect(), m.item.closest('.bt-menu').getBoundingClientRect(), size, viewSize());
  else if (m.place?.nodeType === 1) p = placeMenu(m.place.getBoundingClientRect(), size, viewSize());
  else if (m.place?.left != null) p = placeMenu(m.place, size, viewSize());
  else p = placeAtPoint(m.place ?? { x: 0, y: 0 }, size, viewSize());
  el.style.setProperty('--bt-menu-x', `${p.left}px`);
  el.style.setProperty('--bt-menu-y', `${p.top}px`);
  if (p.maxHeight != null) el.style.maxHeight = `${p.maxHeight}px`;
}

function reveal(el) {
  el.hidden = false;
  if (!canPopover()) return;
  if (!el.hasAttribute('popover')) el.setAttribute('popover', 'manual');
  if (!el.matches(':popover-open')) el.showPopover();
}

function conceal(el) {
  if (el.matches?.(':popover-open')) el.hidePopover();
  el.hidden = true;
}

function focusStart(el, checked) {
  const list = menuItems(el);
  const on = (checked && list.find((i) => i.getAttribute('aria-checked') === 'true')) || list.find((i) => !isDisabled(i));
  (on ?? el).focus();
}

// Shows `el` (a `.bt-menu`) as the one open menu, at `place`: its opener
// element, a box {left, top, right, bottom} or a point {x, y}. A menu not in
// the document is put in (inside the opener's open dialog, else the body)
// and taken out again when hidden. Focus goes to the checked item when
// `focusChecked`, else to the first enabled one, and comes back to `back`
// (by default what had it) when the menu is left with Escape or a choice.
export function showMenu(el, place, { focusChecked = false, back } = {}) {
  if (!el) return;
  if (shownMenus[0]?.el === el) return fitMenu(el);
  if (shownMenus.length) hideMenu(shownMenus[0].el);
  const opener = place?.nodeType === 1 ? place : null;
  const m = { el, place, opener, back: back ?? document.activeElement, added: !el.isConnected,
    expanded: opener?.getAttribute('aria-expanded') ?? null };
  if (m.added) (opener?.closest('dialog[open]') ?? document.body).append(el);
  shownMenus.push(m);
  opener?.setAttribute('aria-expanded', 'true');
  hydrate(el);
  reveal(el);
  fitMenu(el);
  focusStart(el, focusChecked);
}

// Hides `el` and the sub-menus open under it; with `focusBack` the focus
// goes back to where it was before it opened (a sub-menu's own item).
export function hideMenu(el, { focusBack = false } = {}) {
  const at = shownMenus.findIndex((m) => m.el === el);
  if (at < 0) return;
  const gone = shownMenus.splice(at);
  for (const m of gone.reverse()) {
    conceal(m.el);
    m.item?.setAttribute('aria-expanded', 'false');
    if (m.opener) {
      if (m.expanded == null) m.opener.removeAttribute('aria-expanded');
      else m.opener.setAttribute('aria-expanded', m.expanded);
    }
    if (m.added) m.el.remove();
  }
  const first = gone.at(-1);
  if (focusBack) (first.item ?? first.back)?.focus?.();
}

// Opens the sub-menu of `item` beside it, closing any other open at its level.
function openSubMenu(item) {
  const sub = document.getElementById(item.getAttribute('aria-controls') ?? '');
  const at = shownMenus.findIndex((m) => m.el === item.closest('.bt-menu'));
  if (!sub || at < 0 || isDisabled(item)) return;
  if (shownMenus[at + 1]?.el !== sub) {
    if (shownMenus[at + 1]) hideMenu(shownMenus[at + 1].el);
    shownMenus.push({ el: sub, item, back: item });
    item.setAttribute('aria-expanded', 'true');
    reveal(sub);
    fitMenu(sub);
  }
  focusStart(sub, true);
}

const MENU_STEPS = new Set(['ArrowDown', 'ArrowUp', 'Home', 'End']);

// `.bt-menu`: the arrows, Home and End move along the items (wrapping);
// ArrowRight, Enter or a click opens an item's sub-menu and ArrowLeft or
// Escape leaves it for its item; Escape leaves the top menu for where the
// focus came from. A choice closes every open menu before the item acts.
export class MenuKeys {
  constructor(menu) {
    menu.addEventListener('keydown', (e) => {
      if (e.target.closest?.('.bt-menu') !== menu || e.altKey || e.ctrlKey || e.metaKey) return;
      const item = e.target.closest('.bt-menu__item');
      const sub = shownMenus.find((m) => m.el === menu)?.item;
      if (e.key === 'Escape' || (e.key === 'ArrowLeft' && sub)) {
        e.preventDefault();
        e.stopPropagation();
        hideMenu(menu, { focusBack: true });
      } else if (e.key === 'ArrowRight' && item?.getAttribute('aria-haspopup') === 'menu') {
        e.preventDefault();
        openSubMenu(item);
      } else if (MENU_STEPS.has(e.key)) {
        e.preventDefault();
        const list = menuItems(menu);
        let at = list.indexOf(item);
        if (at < 0) at = e.key === 'ArrowUp' ? 0 : list.length - 1;
        list[choiceStep(list.length, at, e.key)]?.focus();
      }
    });
    // In the capture phase, so the menus are gone before the item acts and
    // the focus it moves stays where it put it.
    menu.addEventListener('click', (e) => {
      const item = e.target.closest?.('.bt-menu__item');
      if (!item || item.closest('.bt-menu') !== menu || isDisabled(item)) return;
      if (item.getAttribute('aria-haspopup') === 'menu') openSubMenu(item);
      else if (menuOpen(menu)) hideMenu(shownMenus[0].el, { focusBack: true });
    }, true);
  }
}
register('.bt-menu', MenuKeys);

// `[data-bt-menu-open]` (the id of its menu) or `[data-bt-menu]` (its menu
// named, or the menu that follows it): a click opens the menu or closes it.
export class MenuOpener {
  constructor(opener) {
    opener.setAttribute('aria-haspopup', 'menu');
    opener.addEventListener('click', () => {
      const id = opener.getAttribute('data-bt-menu-open') || opener.getAttribute('data-bt-menu');
      const next = opener.nextElementSibling;
      const m = (id && document.getElementById(id)) || (next?.classList.contains('bt-menu') ? next : null);
      if (!m) return;
      if (menuOpen(m)) hideMenu(m, { focusBack: true });
      else showMenu(m, opener);
    });
  }
}
register('[data-bt-menu], [data-bt-menu-open]', MenuOpener);

// A press outside the open menus closes them; a press on the top menu's
// opener is left to the opener, which may close it itself.
function installMenus(doc) {
  doc.addEventListener('pointerdown', (e) => {
    const top = shownMenus[0];
    if (!top || top.el.contains(e.target) || top.opener?.contains(e.target)) return;
    hideMenu(top.el);
  }, true);
  globalThis.addEventListener?.('resize', () => { for (const m of [...shownMenus]) fitMenu(m.el); });
}

// ---- views ----

// `[data-bt-views]`: the strip of view tabs. A click on a tab sends
// "bt:viewpick" {id}, on a close button "bt:viewclose" {id}, on the add
// button "bt:viewadd"; a double click on a free view's tab "bt:viewrename"
// {id, tab}. The tabs are one tab stop: the arrows, Home and End move the
// focus along them and Enter or Space picks, so the stage is not redrawn
// under each step.
export class ViewStrip {
  constructor(strip) {
    const send = (type, detail = {}) => strip.dispatchEvent(new CustomEvent(type, { bubbles: true, detail }));
    strip.addEventListener('click', (e) => {
      const close = e.target.closest?.('.bt-views__close');
      const tab = e.target.closest?.('.bt-views__tab');
      if (close) send('bt:viewclose', { id: close.dataset.view });
      else if (tab) send('bt:viewpick', { id: tab.dataset.view });
      else if (e.target.closest?.('.bt-views__add')) send('bt:viewadd');
    });
    strip.addEventListener('dblclick', (e) => {
      const tab = e.target.closest?.('.bt-views__tab[data-kind="free"]');
      if (tab) send('bt:viewrename', { id: tab.dataset.view, tab });
    });
    strip.addEventListener('keydown', (e) => {
      const tab = e.target.closest?.('.bt-views__tab');
      if (!tab || e.altKey || e.ctrlKey || e.metaKey || !ROW_KEYS.has(e.key)) return;
      const list = [...strip.querySelectorAll('.bt-views__tab')];
      const next = list[choiceStep(list.length, list.indexOf(tab), e.key)];
      e.preventDefault();
      for (const t of list) t.tabIndex = t === next ? 0 : -1;
      next.focus();
    });
  }
}
register('[data-bt-views]', ViewStrip);

// ---- trees ----

// The items of a tree one can reach: those not inside a shut item.
function treeItems(tree) {
  return [...tree.querySelectorAll('[role="treeitem"]')].filter((i) => !i.parentElement.closest('[role="treeitem"][aria-expanded="false"]'));
}

// `.bt-ftree`: a tree of `[role="treeitem"]` items, each with `data-id`. The
// items are one tab stop: Up and Down go to the item above and below, Home
// and End to the ends, Right opens a shut item or goes to its first child,
// Left shuts an open one or goes to its parent. A click on an item's row, or
// Space, sends "bt:treeselect" {id}; a double click or Enter "bt:treechoose"
// {id}; a click on the fold mark, Right or Left "bt:treetoggle" {id, open}.
// The owner draws the new state.
export class Tree {
  constructor(tree) {
    const send = (type, item, more = {}) => item.dispatchEvent(new CustomEvent(type, { bubbles: true, detail: { id: item.dataset.id, ...more } }));
    const go = (item) => {
      if (!item) return;
      for (const i of tree.querySelectorAll('[role="treeitem"]')) i.tabIndex = i === item ? 0 : -1;
      item.focus();
    };
    const itemOf = (e) => {
      const item = e.target.closest?.('[role="treeitem"]');
      return item && tree.contains(item) ? item : null;
    };
    tree.addEventListener('click', (e) => {
      const item = itemOf(e);
      if (!item || !e.target.closest('.bt-ftree__row')) return;
      go(item);
      if (e.target.closest('.bt-ftree__toggle') && item.hasAttribute('aria-expanded')) {
        send('bt:treetoggle', item, { open: item.getAttribute('aria-expanded') !== 'true' });
      } else send('bt:treeselect', item);
    });
    tree.addEventListener('dblclick', (e) => {
      const item = itemOf(e);
      if (item && e.target.closest('.bt-ftree__row') && !e.target.closest('.bt-ftree__toggle')) send('bt:treechoose', item);
    });
    tree.addEventListener('keydown', (e) => {
      const item = itemOf(e);
      if (!item || e.target !== item || e.altKey || e.ctrlKey || e.metaKey) return;
      const list = treeItems(tree);
      const at = list.indexOf(item);
      const open = item.getAttribute('aria-expanded');
      const parent = item.parentElement.closest('[role="treeitem"]');
      const acts = {
        ArrowDown: () => go(list[at + 1]),
        ArrowUp: () => go(list[at - 1]),
        Home: () => go(list[0]),
        End: () => go(list.at(-1)),
        ArrowRight: () => (open === 'false' ? send('bt:treetoggle', item, { open: true })
          : go(item.querySelector(':scope > [role="group"] > [role="treeitem"]'))),
        ArrowLeft: () => (open === 'true' ? send('bt:treetoggle', item, { open: false }) : go(parent)),
        Enter: () => send('bt:treechoose', item),
        ' ': () => send('bt:treeselect', item),
      };
      if (!acts[e.key]) return;
      e.preventDefault();
      acts[e.key]();
    });
  }
}
register('.bt-ftree', Tree);

// `[data-bt-fpick]`: the folder a picker has chosen shows its whole path as
// a tip where the line cuts it short.
export class FolderPickTip {
  constructor(picker) {
    picker.addEventListener('pointerover', (e) => {
      const line = e.target.closest?.('.bt-fpick__chosen');
      if (!line) return;
      if (line.scrollWidth > line.clientWidth) line.setAttribute('data-bt-tip', line.textContent);
      else line.removeAttribute('data-bt-tip');
    }, true);
  }
}
register('[data-bt-fpick]', FolderPickTip);

// ---- settings ----

// `[data-bt-settingsshell]`: a click on an item of the rail sends
// "bt:settingsnav" {id} with where it goes.
export class SettingsNav {
  constructor(shell) {
    shell.addEventListener('click', (e) => {
      const item = e.target.closest?.('.bt-settingsshell__item');
      if (item && shell.contains(item)) {
        item.dispatchEvent(new CustomEvent('bt:settingsnav', { bubbles: true, detail: { id: item.dataset.go ?? item.dataset.nav } }));
      }
    });
  }
}
register('[data-bt-settingsshell]', SettingsNav);

// ---- split panes ----

export const SPLIT_MIN_PX = 80;
export const SPLIT_STEP = 0.03;

// The share of the first side for a pointer `at` px along a split `size` px
// long: each side keeps at least `min` px, or half of a split too small for that.
export function splitRatio(at, size, min = SPLIT_MIN_PX) {
  if (!(size > 0)) return 0.5;
  const keep = Math.min(min, size / 2);
  return Math.min(size - keep, Math.max(keep, at)) / size;
}

// -1 or 1 for an arrow key along a divider that moves across (left and
// right) or down (up and down); undefined for any other key.
function arrowStep(e, across) {
  return (across ? { ArrowLeft: -1, ArrowRight: 1 } : { ArrowUp: -1, ArrowDown: 1 })[e.key];
}

// Follows the pointer that pressed `el` until it is let go, calling `move`
// with each move.
function followPointer(el, e, move) {
  e.preventDefault();
  el.setPointerCapture?.(e.pointerId);
  const up = () => {
    el.removeEventListener('pointermove', move);
    el.removeEventListener('pointerup', up);
  };
  el.addEventListener('pointermove', move);
  el.addEventListener('pointerup', up);
}

// Gives the two sides of a split their shares and its divider its value.
export function setSplitRatio(split, ratio) {
  const [a, divider, b] = split.children;
  a.style.flex = `${ratio} 1 0`;
  b.style.flex = `${1 - ratio} 1 0`;
  divider.setAttribute('aria-valuenow', String(Math.round(ratio * 100)));
}

// `[data-bt-split]`: its divider dragged, or moved by the arrow keys of its
// direction (a step of 0.03 within 0.1 to 0.9), sets the shares and sends
// "bt:paneresize" {ratio} from the split.
export class Split {
  constructor(split) {
    const row = () => split.dataset.dir !== 'col';
    const divider = () => split.children[1];
    const set = (ratio) => {
      setSplitRatio(split, ratio);
      split.dispatchEvent(new CustomEvent('bt:paneresize', { bubbles: true, detail: { ratio } }));
    };
    split.addEventListener('keydown', (e) => {
      if (e.target !== divider()) return;
      const step = arrowStep(e, row());
      if (!step) return;
      e.preventDefault();
      const now = Number(divider().getAttribute('aria-valuenow') ?? 50) / 100;
      set(Math.round(Math.min(0.9, Math.max(0.1, now + step * SPLIT_STEP)) * 1000) / 1000);
    });
    split.addEventListener('pointerdown', (e) => {
      const d = divider();
      if (e.target !== d) return;
      followPointer(d, e, (ev) => {
        const box = split.getBoundingClientRect();
        set(row() ? splitRatio(ev.clientX - box.left, box.width) : splitRatio(ev.clientY - box.top, box.height));
      });
    });
  }
}
register('[data-bt-split]', Split);

// `.bt-workarea__divider`: the band between the work area's side panel (the
// element before it) and the rest. Dragged, or moved by the arrow keys of
// its orientation in steps of `data-bt-step` pixels (16 by default), it
// sends "bt:workarearesize" {size}: the size asked for the panel, which the
// owner bounds and applies.
export class WorkareaDivider {
  constructor(band) {
    const across = () => band.getAttribute('aria-orientation') !== 'horizontal';
    const panel = () => band.previousElementSibling?.getBoundingClientRect();
    const ask = (size) => band.dispatchEvent(new CustomEvent('bt:workarearesize', { bubbles: true, detail: { size } }));
    band.addEventListener('keydown', (e) => {
      const dir = arrowStep(e, across());
      const box = panel();
      if (!dir || !box) return;
      e.preventDefault();
      ask((across() ? box.width : box.height) + dir * Number(attr(band, 'step', 16)));
    });
    band.addEventListener('pointerdown', (e) => {
      const box = panel();
      if (!box) return;
      followPointer(band, e, (ev) => ask(across() ? ev.clientX - box.left : ev.clientY - box.top));
    });
  }
}
register('.bt-workarea__divider', WorkareaDivider);

// ---- tooltips ----

export const TIP_DELAY_MS = 350;
export const TIP_WARM_MS = 400;
export const TIP_HIDE_MS = 120;
export const TIP_GAP = 6;
export const TIP_EDGE = 8;

// The tip delay from the `--tip-delay` token ("350ms", "0.35s").
export function tipDelayMs(value) {
  const m = /^\s*(\d*\.?\d+)\s*(ms|s)\s*$/.exec(String(value ?? ''));
  return m ? Math.round(Number(m[1]) * (m[2] === 's' ? 1000 : 1)) : TIP_DELAY_MS;
}

// Where a tip goes: centred below its control, above it when only that
// fits, and inside the window's edges.
export function placeTip(box, size, view, gap = TIP_GAP, edge = TIP_EDGE) {
  const below = box.bottom + gap;
  const above = box.top - gap - size.height;
  const side = below + size.height <= view.height - edge || above < edge ? 'below' : 'above';
  const centre = (box.left + box.right) / 2;
  const left = Math.max(edge, Math.min(centre - size.width / 2, view.width - edge - size.width));
  return { top: side === 'below' ? below : above, left, side };
}

// When tips show and hide. The pointer entering a control shows its tip
// after the delay, at once while another tip shows by hovering or shortly
// after one hid; leaving hides it a little later unless the pointer went
// onto the tip or the control has the focus. A press hides it, and a
// control that is `blocked` (expanded, as a button is while its menu is
// open) shows none.
export function tipTimer({ show, hide, blocked = () => false, delay = () => TIP_DELAY_MS,
  now = () => Date.now(), setTimer = setTimeout, clearTimer = clearTimeout }) {
  let shown = null;
  let byHover = false;
  let hovered = null;
  let focused = null;
  let onTip = false;
  let hiddenAt = -Infinity;
  let pending = null;
  const cancel = () => {
    if (pending) clearTimer(pending);
    pending = null;
  };
  const later = (fn, ms) => {
    cancel();
    pending = setTimer(() => {
      pending = null;
      fn();
    }, ms);
  };
  const open = (c, hover) => {
    cancel();
    if (blocked(c)) return;
    shown = c;
    byHover = hover;
    show(c);
  };
  const close = () => {
    cancel();
    if (!shown) return;
    shown = null;
    hiddenAt = now();
    hide();
  };
  const kept = () => onTip || (shown && (hovered === shown || focused === shown));
  const letGo = () => {
    if (shown && !kept()) later(close, TIP_HIDE_MS);
  };
  const warm = () => (shown && byHover) || now() - hiddenAt < TIP_WARM_MS;
  const want = (c, hover) => {
    if (shown === c) return cancel();
    if (warm()) open(c, hover);
    else later(() => open(c, hover), delay(c));
  };
  return {
    enter(c) {
      hovered = c;
      want(c, true);
    },
    leave(c) {
      if (hovered === c) hovered = null;
      if (shown === c) letGo();
      else if (focused !== c) cancel();
    },
    focus(c) {
      focused = c;
      want(c, false);
    },
    blur(c) {
      if (focused === c) focused = null;
      if (shown === c) letGo();
      else if (hovered !== c) cancel();
    },
    tipEnter() {
      onTip = true;
      if (shown) cancel();
    },
    tipLeave() {
      onTip = false;
      letGo();
    },
    press: close,
    escape: close,
    shown: () => shown,
  };
}

let tipBox = null;
let tips = null;

function tipHost(el) {
  return el?.closest?.('[data-bt-tip]') ?? null;
}

const tipText = (c) => c?.getAttribute('data-bt-tip') ?? '';

function showTipOf(c) {
  const text = tipText(c);
  if (!text || !c.isConnected) return;
  if (!tipBox?.isConnected) {
    tipBox = document.createElement('div');
    tipBox.className = 'bt-tip';
    tipBox.id = 'bt-tip';
    tipBox.setAttribute('role', 'tooltip');
    tipBox.addEventListener('pointerenter', () => tips.tipEnter());
    tipBox.addEventListener('pointerleave', () => tips.tipLeave());
    document.body.append(tipBox);
  }
  tipBox.textContent = text;
  tipBox.hidden = false;
  const place = placeTip(c.getBoundingClientRect(), tipBox.getBoundingClientRect(), { width: innerWidth, height: innerHeight });
  tipBox.style.top = `${place.top}px`;
  tipBox.style.left = `${place.left}px`;
  tipBox.dataset.side = place.side;
  const ids = (c.getAttribute('aria-describedby') ?? '').split(/\s+/).filter(Boolean);
  if (!ids.includes('bt-tip')) c.setAttribute('aria-describedby', [...ids, 'bt-tip'].join(' '));
}

function hideTipOf(c) {
  if (tipBox) tipBox.hidden = true;
  const ids = (c?.getAttribute('aria-describedby') ?? '').split(/\s+/).filter((x) => x && x !== 'bt-tip');
  if (ids.length) c.setAttribute('aria-describedby', ids.join(' '));
  else c?.removeAttribute('aria-describedby');
}

// Tips for every element with `data-bt-tip`, from one set of listeners on
// the document, so controls built later and disabled ones have them too.
function installTips(doc) {
  let owner = null;
  const watch = new MutationObserver(() => {
    if (!owner) return;
    if (!owner.isConnected || !tipText(owner)) tips.escape();
    else if (tipBox) tipBox.textContent = tipText(owner);
  });
  tips = tipTimer({
    show(c) {
      owner = c;
      showTipOf(c);
      watch.observe(c, { attributes: true, attributeFilter: ['data-bt-tip'] });
    },
    hide() {
      watch.disconnect();
      hideTipOf(owner);
      owner = null;
    },
    blocked: (c) => c.getAttribute('aria-expanded') === 'true',
    delay: () => tipDelayMs(getComputedStyle(doc.documentElement).getPropertyValue('--tip-delay')),
  });
  doc.addEventListener('pointerover', (e) => {
    const c = tipHost(e.target);
    if (c && !c.contains(e.relatedTarget)) tips.enter(c);
  });
  doc.addEventListener('pointerout', (e) => {
    const c = tipHost(e.target);
    if (c && !c.contains(e.relatedTarget)) tips.leave(c);
  });
  doc.addEventListener('focusin', (e) => {
    const c = tipHost(e.target);
    if (c === e.target && c.matches(':focus-visible')) tips.focus(c);
  });
  doc.addEventListener('focusout', (e) => {
    const c = tipHost(e.target);
    if (c) tips.blur(c);
  });
  // A press on a disabled control with a tip reaches nothing under it.
  for (const type of ['pointerdown', 'mousedown', 'click']) {
    doc.addEventListener(type, (e) => {
      const c = tipHost(e.target);
      if (!c) return;
      if (type === 'pointerdown') tips.press(c);
      if (isDisabled(c)) {
        e.preventDefault();
        e.stopPropagation();
      }
    }, true);
  }
  doc.addEventListener('keydown', (e) => { if (e.key === 'Escape') tips.escape(); }, true);
}

// One tooltip per element: `text` shown as its tip, kept in step by `update`.
export function tip(el, text) {
  el.setAttribute('data-bt-tip', String(text ?? ''));
  el.removeAttribute('title');
  return {
    update(next) {
      el.setAttribute('data-bt-tip', String(next ?? ''));
    },
    destroy() {
      el.removeAttribute('data-bt-tip');
    },
  };
}

if (globalThis.document) {
  globalThis.document.addEventListener('visibilitychange', sync);
  globalThis.matchMedia?.('(prefers-reduced-motion: reduce)')?.addEventListener?.('change', sync);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => startWatch());
  else startWatch();
  installTips(globalThis.document);
  installMenus(globalThis.document);
}

// ---- folding ----

// The element a fold control shows and hides: the one its `data-bt-fold`
// (or else its `aria-controls`) names by id, else the element after it.
export function foldTargetOf(control) {
  const id = control?.getAttribute('data-bt-fold') || control?.getAttribute('aria-controls');
  if (!id) return control?.nextElementSibling ?? null;
  const root = control.getRootNode();
  return root.getElementById?.(id) ?? root.querySelector?.(`#${CSS.escape(id)}`) ?? null;
}

export function isFolded(control) {
  return control?.getAttribute('aria-expanded') === 'false';
}

// Folds or unfolds what `control` controls: the control says so with
// `aria-expanded` (and names it with `aria-controls` when it has an id),
// the target is hidden or shown. With `announce` the change goes up as
// "bt:fold" {folded}, as it does when the user presses the control; an
// owner that draws the fold from its own state sets it quietly.
export function setFolded(control, folded, { announce = false } = {}) {
  const target = foldTargetOf(control);
  control.setAttribute('aria-expanded', String(!folded));
  if (target) {
    target.hidden = !!folded;
    if (target.id) control.setAttribute('aria-controls', target.id);
  }
  if (announce) control.dispatchEvent(new CustomEvent('bt:fold', { bubbles: true, detail: { folded: !!folded } }));
}

// `[data-bt-fold]`: starts as its `aria-expanded` says (else as its target
// is shown), and a press flips it.
export class Fold {
  constructor(control) {
    const said = control.getAttribute('aria-expanded');
    setFolded(control, said != null ? said === 'false' : !!foldTargetOf(control)?.hidden);
    control.addEventListener('click', () => {
      if (!isDisabled(control)) setFolded(control, !isFolded(control), { announce: true });
    });
  }
}
register('[data-bt-fold]', Fold);

// ---- scroll fades ----

// Which edges of a scroller have content past them: `start` once it is
// scrolled from its start, `end` while more lies past its end (a pixel of
// slack for fractional scrolling).
export function fadeEdges({ pos, view, size }) {
  return { start: pos > 1, end: pos + view < size - 1 };
}

// `[data-bt-fade]` ("x" for a horizontal scroller, else vertical): the
// scroller fades out at an edge with content past it, so a cut-off line
// reads as more to scroll to. Checked once a frame after a scroll, a
// resize or a change of its content.
export class Fade {
  constructor(box) {
    const x = attr(box, 'fade', 'y') === 'x';
    let frame = null;
    const check = () => {
      frame = null;
      const e = fadeEdges(x ? { pos: box.scrollLeft, view: box.clientWidth, size: box.scrollWidth }
        : { pos: box.scrollTop, view: box.clientHeight, size: box.scrollHeight });
      box.classList.toggle('bt-fade--start', e.start);
      box.classList.toggle('bt-fade--end', e.end);
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(check);
    };
    box.addEventListener('scroll', later, { passive: true });
    if (typeof ResizeObserver === 'function') new ResizeObserver(later).observe(box);
    new MutationObserver(later).observe(box, { childList: true, subtree: true, characterData: true, attributes: true,
      attributeFilter: ['hidden', 'open'] });
    check();
  }
}
register('[data-bt-fade]', Fade);

// ---- in-place rename ----

const FIELD_KEEPS = ['keyup', 'keypress', 'click', 'dblclick', 'mousedown', 'pointerdown', 'auxclick', 'input'];

// `[data-bt-edit]` (its value names the field for assistive technology):
// a double click, F2 or the event "bt:edit" puts a text field in place of
// the element's text, selected. Enter or leaving the field commits, Escape
// cancels; a changed name that is not empty goes up from the element as
// "bt:rename" {name, previous}, and the element shows it unless a listener
// prevents that (an owner that draws the name from its own state).
// Keys, clicks and presses in the field stay there, so the row or tab
// around it does not act on them; a space is typed at the caret.
export class InPlaceEdit {
  constructor(target) {
    let field = null;
    const start = () => {
      if (field || isDisabled(target)) return;
      const previous = target.textContent.trim();
      field = document.createElement('input');
      field.type = 'text';
      field.className = 'bt-inline-input bt-edit__field';
      field.value = previous;
      const label = target.getAttribute('data-bt-edit');
      if (label) field.setAttribute('aria-label', label);
      const own = field;
      let done = false;
      const end = (commit, back) => {
        if (done) return;
        done = true;
        const name = own.value.trim();
        field = null;
        target.hidden = false;
        own.remove();
        if (commit && name && name !== previous) {
          const shown = target.dispatchEvent(new CustomEvent('bt:rename', { bubbles: true, cancelable: true, detail: { name, previous } }));
          if (shown) target.textContent = name;
        }
        if (back) target.focus?.({ preventScroll: true });
      };
      own.addEventListener('keydown', (e) => {
        e.stopPropagation();
        if (e.key === 'Enter' || e.key === 'Escape') {
          e.preventDefault();
          end(e.key === 'Enter', true);
        } else if (e.key === ' ' && !e.ctrlKey && !e.metaKey && !e.altKey) {
          e.preventDefault();
          own.setRangeText(' ', own.selectionStart ?? own.value.length, own.selectionEnd ?? own.value.length, 'end');
        }
      });
      for (const type of FIELD_KEEPS) own.addEventListener(type, (e) => e.stopPropagation());
      own.addEventListener('blur', () => end(true, false));
      target.hidden = true;
      target.after(own);
      own.focus();
      own.select();
    };
    target.addEventListener('dblclick', start);
    target.addEventListener('bt:edit', start);
    target.addEventListener('keydown', (e) => {
      if (e.key === 'F2' && !e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
        e.preventDefault();
        start();
      }
    });
  }
}
register('[data-bt-edit]', InPlaceEdit);

// ---- machine order ----

// The ids with `id` moved to place `to`; null when nothing moves.
export function moveRunner(ids, id, to) {
  const from = ids.indexOf(id);
  if (from < 0) return null;
  const at = Math.max(0, Math.min(to, ids.length - 1));
  if (at === from) return null;
  const out = ids.filter((x) => x !== id);
  out.splice(at, 0, id);
  return out;
}

// The ids after dropping `dragged` before or after `target`; null when it
// would land where it already is.
export function dropRunner(ids, dragged, target, after) {
  if (dragged === target || !ids.includes(dragged) || !ids.includes(target)) return null;
  const rest = ids.filter((x) => x !== dragged);
  rest.splice(rest.indexOf(target) + (after ? 1 : 0), 0, dragged);
  return rest.every((x, i) => x === ids[i]) ? null : rest;
}

// Makes `items` (drawn just now) orderable by hand: an item's handle drags
// it onto another item's upper or lower half (marked with `data-drop`),
// and Alt+ArrowUp / Alt+ArrowDown on the handle move it one place.
// `onOrder` (ids, movedId) is told every new order; the drag carries
// "application/x-bt-" and `kind`.
export function wireOrder(items, { idOf, handleOf = (x) => x, onOrder, kind }) {
  const ids = items.map(idOf);
  let dragging = null;
  const clear = () => { for (const x of items) delete x.dataset.drop; };
  const half = (item, e) => {
    const box = item.getBoundingClientRect();
    return e.clientY > box.top + box.height / 2;
  };
  for (const item of items) {
    const id = idOf(item);
    const handle = handleOf(item);
    handle.draggable = true;
    handle.addEventListener('dragstart', (e) => {
      if (e.target !== handle) return;
      dragging = id;
      e.dataTransfer.setData(`application/x-bt-${kind}`, id);
      e.dataTransfer.effectAllowed = 'move';
    });
    handle.addEventListener('dragend', () => {
      dragging = null;
      clear();
    });
    item.addEventListener('dragover', (e) => {
      if (dragging == null) return;
      clear();
      if (!dropRunner(ids, dragging, id, half(item, e))) return;
      e.preventDefault();
      item.dataset.drop = half(item, e) ? 'after' : 'before';
    });
    item.addEventListener('dragleave', () => { delete item.dataset.drop; });
    item.addEventListener('drop', (e) => {
      const next = dragging == null ? null : dropRunner(ids, dragging, id, half(item, e));
      clear();
      if (!next) return;
      e.preventDefault();
      onOrder(next, dragging);
    });
    item.addEventListener('keydown', (e) => {
      if (!e.altKey || e.ctrlKey || e.metaKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
      if (!handle.contains(e.target)) return;
      const next = moveRunner(ids, id, ids.indexOf(id) + (e.key === 'ArrowUp' ? -1 : 1));
      e.preventDefault();
      if (next) onOrder(next, id);
    });
  }
}

const orderedLists = new WeakMap(); // list -> the items its ordering was wired to

// Wires the ordering of a machine list to its items, once for each set of
// items drawn; an item's handle drags only while the list is orderable.
export function wireRunnerOrder(list) {
  const items = [...list.children].filter((x) => x.hasAttribute('data-bt-runner-id'));
  const had = orderedLists.get(list);
  if (had && had.length === items.length && had.every((x, i) => x === items[i])) return;
  orderedLists.set(list, items);
  if (!flag(list, 'runner-order') || items.length < 2) return;
  wireOrder(items, { kind: 'runner', idOf: (x) => x.getAttribute('data-bt-runner-id'),
    handleOf: (x) => x.querySelector('[data-bt-runner-handle]') ?? x,
    onOrder: (order, moved) => list.dispatchEvent(new CustomEvent('bt:runnerorder', { bubbles: true, detail: { order, moved } })) });
}

// `[data-bt-runner-order]`: a list of machines the user orders by hand
// while the attribute is not "false"; its items carry `data-bt-runner-id`
// and their handles `data-bt-runner-handle`. A new order is sent as
// "bt:runnerorder" {order, moved}.
export class RunnerOrderList {
  constructor(list) {
    wireRunnerOrder(list);
  }
}
register('[data-bt-runner-order]', RunnerOrderList);
