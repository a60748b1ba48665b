// The page's popup menus: the UI kit's menu of `items` with the keys drawn
// for this system, shown at a button, a box or the pointer by the kit's
// runtime (one at a time, closed by a choice, Escape or a press outside).
// Items are the kit's ({label, keys, checked, disabled, reason, detail,
// danger, children, note, separator}); a choice runs the item's `onClick`.
import { menu as kitMenu } from '../../vendor/brisel-ui/markup.js';
import { showMenu, hideMenu, menuOpen } from '../../vendor/brisel-ui/ui.js';
import { isMac } from './platform.js';
import { shortcutLabels } from './kit-labels.js';

export { hideMenu, menuOpen };

// at: an element, a point {x, y} or a box {left, top, right, bottom}.
// focusChecked: open on the checked item rather than the first enabled one.
// Returns the menu element, or null for a menu with no item (not opened).
export function openMenu(at, items, { label, focusChecked = false, back } = {}) {
  const menu = kitMenu(items, { label, mac: isMac(), keyLabels: shortcutLabels(), onChoose: (item) => item.onClick?.() });
  if (!menu.querySelector(':scope > .bt-menu__item')) return null;
  showMenu(menu, at, { focusChecked, back });
  return menu;
}
