// A popup menu of actions at a button or at the pointer; closed by a choice,
// Escape or a press outside it. A menu with no item is not opened.
import { el } from '../../vendor/brisel-ui/markup.js';
import { arrangeMenu, placeMenu } from '../../vendor/brisel-ui/ui.js';

let open = null;

export const menuOpen = () => !!open;

export function closeMenu() {
  open?.close();
}

export function openMenu(at, items, { label } = {}) {
  closeMenu();
  const list = arrangeMenu(items.filter(Boolean));
  if (!list.some((i) => !i.separator)) return null;
  const back = document.activeElement;
  const menu = el('div', { class: 'bt-menu', role: 'menu', 'aria-label': label ?? null, tabindex: '-1' });
  for (const i of list) {
    if (i.separator) {
      menu.append(el('div', { class: 'bt-menu__sep', role: 'separator' }));
      continue;
    }
    const b = el('button', { type: 'button', role: 'menuitem', class: `bt-menu__item${i.danger ? ' bt-menu__item--danger' : ''}`,
      'data-action': i.id ?? null, disabled: !!i.disabled, text: i.label });
    b.addEventListener('click', () => {
      close();
      i.onClick?.();
    });
    menu.append(b);
  }
  document.body.append(menu);
  const box = at instanceof Element ? at.getBoundingClientRect()
    : { left: at.x, right: at.x, top: at.y, bottom: at.y };
  const size = menu.getBoundingClientRect();
  const place = placeMenu(box, size, { width: innerWidth, height: innerHeight });
  menu.style.top = `${place.top}px`;
  menu.style.left = `${place.left}px`;
  if (place.maxHeight) menu.style.maxHeight = `${place.maxHeight}px`;
  const onDown = (e) => { if (!menu.contains(e.target)) close(); };
  const onKey = (e) => {
    const buttons = [...menu.querySelectorAll('button:not([disabled])')];
    const i = buttons.indexOf(document.activeElement);
    if (e.key === 'Escape') {
      e.stopPropagation();
      close();
      back?.focus?.();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      buttons[(i + (e.key === 'ArrowDown' ? 1 : buttons.length - 1)) % buttons.length]?.focus();
    }
  };
  function close() {
    if (open?.menu !== menu) return;
    open = null;
    menu.remove();
    document.removeEventListener('pointerdown', onDown, true);
    menu.removeEventListener('keydown', onKey);
  }
  setTimeout(() => document.addEventListener('pointerdown', onDown, true));
  menu.addEventListener('keydown', onKey);
  open = { menu, close };
  menu.querySelector('button:not([disabled])')?.focus();
  return open;
}
