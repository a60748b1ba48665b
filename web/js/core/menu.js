// A popup menu of actions at a button, at a box or at the pointer; closed by
// a choice, Escape or a press outside it. A menu with no item is not opened.
// Items are the UI kit's ({label, keys, checked, disabled, reason, detail,
// danger, children, note, separator}); a choice runs the item's `onClick`,
// and an item with `children` opens them as a menu in its place.
import { menu as kitMenu, menuLinesOf, menuStart, menuStep } from '../../vendor/brisel-ui/markup.js';
import { placeMenu } from '../../vendor/brisel-ui/ui.js';
import { isMac } from './platform.js';
import { shortcutLabels } from './kit-labels.js';

let open = null;

export const menuOpen = () => !!open;

export function closeMenu() {
  open?.close();
}

const boxOf = (at) => (at instanceof Element ? at.getBoundingClientRect()
  : at.x != null ? { left: at.x, right: at.x, top: at.y, bottom: at.y } : at);

// at: an element, a point {x, y} or a box {left, top, right, bottom}.
// focusChecked: open on the checked item rather than the first enabled one.
export function openMenu(at, items, { label, focusChecked = false, back: backTo } = {}) {
  closeMenu();
  const back = backTo ?? document.activeElement;
  const choose = (item) => {
    if (item.children?.length) {
      const box = menu.querySelector(`[data-bt-line="${lines.findIndex((l) => l.item === item)}"]`)?.getBoundingClientRect();
      openMenu(box ?? boxOf(at), item.children, { label: item.label, focusChecked: true, back });
      return;
    }
    close();
    item.onClick?.();
  };
  const menu = kitMenu(items, { label, mac: isMac(), keyLabels: shortcutLabels(), onChoose: choose });
  const lines = menuLinesOf(menu);
  if (!lines.some((l) => l.kind === 'item')) return null;
  document.body.append(menu);
  const opener = at instanceof Element ? at : null;
  const wasExpanded = opener?.getAttribute('aria-expanded');
  opener?.setAttribute('aria-expanded', 'true');
  const place = placeMenu(boxOf(at), menu.getBoundingClientRect(), { width: innerWidth, height: innerHeight });
  menu.style.top = `${place.top}px`;
  menu.style.left = `${place.left}px`;
  if (place.maxHeight) menu.style.maxHeight = `${place.maxHeight}px`;
  const lineEl = (n) => menu.querySelector(`[data-bt-line="${n}"]`);
  const onDown = (e) => { if (!menu.contains(e.target)) close(); };
  const onKey = (e) => {
    const here = Number(document.activeElement?.dataset?.btLine ?? -1);
    const steps = { ArrowDown: 1, ArrowUp: -1, Home: 'first', End: 'last' };
    if (e.key === 'Escape') {
      e.stopPropagation();
      close();
      back?.focus?.();
    } else if (Object.hasOwn(steps, e.key)) {
      e.preventDefault();
      lineEl(menuStep(lines, here, steps[e.key]))?.focus();
    } else if (e.key === 'ArrowRight' && lines[here]?.sub && !lines[here].disabled) {
      e.preventDefault();
      choose(lines[here].item);
    }
  };
  function close() {
    if (open?.menu !== menu) return;
    open = null;
    menu.remove();
    if (wasExpanded == null) opener?.removeAttribute('aria-expanded');
    else opener.setAttribute('aria-expanded', wasExpanded);
    document.removeEventListener('pointerdown', onDown, true);
    menu.removeEventListener('keydown', onKey);
  }
  setTimeout(() => document.addEventListener('pointerdown', onDown, true));
  menu.addEventListener('keydown', onKey);
  open = { menu, close };
  (lineEl(menuStart(lines, { focusChecked })) ?? menu).focus();
  return open;
}
