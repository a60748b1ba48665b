// The top bar's "More" menu: first the controls that left the bar for lack
// of room, then the entries modules contributed ("menu-item").
import { contributions } from './registry.js';
import { openMenu, hideMenu } from './menu.js';
import { t } from './i18n.js';

export function menuLabelOf(el) {
  return el.dataset.menuLabel || el.getAttribute('aria-label') || el.textContent.trim() || el.getAttribute('data-bt-tip') || el.id;
}

function contributedEntries() {
  const list = [...contributions('menu-item')].sort((a, b) => (a.order ?? 100) - (b.order ?? 100));
  const out = [];
  for (const item of list) {
    let label;
    try {
      label = typeof item.label === 'function' ? item.label() : item.label;
    } catch (e) {
      console.warn('brisel: menu label failed', e);
      continue;
    }
    if (item.separator && out.length) out.push({ separator: true });
    out.push({ id: item.id, label, onClick: () => {
      try {
        item.onClick?.();
      } catch (e) {
        console.warn('brisel: menu item failed', e);
      }
    } });
  }
  return out;
}

export function mountOverflowMenu({ forMoved = () => [], controls = document.querySelector('#topbar .topbar-controls') } = {}) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'btn topbar-more';
  button.textContent = t('topbar.more', null, 'More');
  button.setAttribute('aria-haspopup', 'menu');
  controls?.append(button);
  let menu = null;
  const entries = () => {
    const moved = forMoved().map((el) => ({ id: el.id, label: menuLabelOf(el), onClick: () => el.click() }));
    const more = contributedEntries();
    return moved.length && more.length ? [...moved, { separator: true }, ...more] : [...moved, ...more];
  };
  const sync = () => {
    hideMenu(menu);
    menu = null;
    // Shown only for moved controls when nothing else is contributed; the
    // fitting then measures the bar without it.
    button.dataset.forMoved = contributions('menu-item').length ? '0' : '1';
    button.hidden = entries().length === 0;
  };
  button.addEventListener('click', () => {
    menu = openMenu(button, entries(), { label: t('topbar.more', null, 'More') });
  });
  sync();
  return { sync, button };
}
