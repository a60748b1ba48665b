// Fits the top bar's buttons into one row: when the bar is too narrow, the
// buttons leave for the "More" menu in a fixed order.

export const LEAVE_ORDER = Object.freeze(['logout', 'theme-toggle', 'connections-btn', 'sound-toggle', 'bus-btn',
  'backups-btn', 'settings-btn', 'seen-all', 'update-pill']);
export const TOPBAR_FITTED = 'brisel:topbar-fitted';
const NO_SETTINGS_PX = 40;

// items: [{id, w, gap}] in leave order; avail: the room; needed: what the
// whole row takes; menu: what the "More" button adds once anything leaves.
// Returns the ids that move into the menu.
export function planTopbar({ avail, needed, items, menu }) {
  let need = needed;
  const moved = [];
  for (const it of items) {
    if (need <= avail) break;
    if (!it.w) continue;
    if (!moved.length) need += menu;
    moved.push(it);
    need -= it.w + it.gap;
  }
  // Items that still fit go back, the last to leave first; one item alone
  // stays in the menu.
  for (let i = moved.length - 1; i >= 0 && moved.length > 1; i--) {
    const it = moved[i];
    if (need + it.w + it.gap <= avail) {
      need += it.w + it.gap;
      moved.splice(i, 1);
    }
  }
  return moved.map((it) => it.id);
}

// The width of the row once `moved` left it.
export function rowWidth({ needed, menu, items }, moved) {
  if (!moved.length) return needed;
  const gone = items.filter((it) => moved.includes(it.id)).reduce((sum, it) => sum + it.w + it.gap, 0);
  return needed + menu - gone;
}

const px = (v) => parseFloat(v) || 0;
const gapOf = (el) => (el ? px(getComputedStyle(el).columnGap) : 0);

function measure(bar) {
  const cs = getComputedStyle(bar);
  const avail = bar.clientWidth - px(cs.paddingLeft) - px(cs.paddingRight) - 1;
  const kids = [...bar.children].filter((c) => getComputedStyle(c).display !== 'none');
  let needed = 0;
  for (const c of kids) {
    const s = getComputedStyle(c);
    let w = c.getBoundingClientRect().width;
    if (c.classList.contains('topbar-left')) w = c.firstElementChild?.getBoundingClientRect().width ?? w;
    if (c.hasAttribute('data-drag-region')) w = px(s.minWidth);
    needed += w + px(s.marginLeft) + px(s.marginRight);
  }
  needed += Math.max(0, kids.length - 1) * gapOf(bar);
  const items = [];
  for (const id of LEAVE_ORDER) {
    const el = document.getElementById(id);
    if (!el || !bar.contains(el)) continue;
    const shown = getComputedStyle(el).display !== 'none' && !el.hidden;
    items.push({ id, w: shown ? el.getBoundingClientRect().width : 0, gap: gapOf(el.parentElement) });
  }
  const more = bar.querySelector('.topbar-more');
  const settings = document.getElementById('settings-btn');
  const controls = bar.querySelector('.topbar-controls');
  const menu = more && !more.hidden ? 0 : (settings?.getBoundingClientRect().width || NO_SETTINGS_PX) + gapOf(controls);
  return { avail, needed, items, menu };
}

// Fits now and whenever the bar or its groups change size.
export function initTopbarFit({ bar = document.getElementById('topbar'), onChange = () => {} } = {}) {
  if (!bar) return () => {};
  let last = '';
  const fit = () => {
    for (const id of LEAVE_ORDER) document.getElementById(id)?.removeAttribute('data-in-menu');
    const more = bar.querySelector('.topbar-more');
    const onlyForMoved = more?.dataset.forMoved === '1';
    const wasHidden = more?.hidden;
    if (more && onlyForMoved) more.hidden = true;
    bar.removeAttribute('data-one-row');
    const m = measure(bar);
    const moved = planTopbar(m);
    for (const id of moved) document.getElementById(id)?.setAttribute('data-in-menu', '');
    if (more && onlyForMoved) more.hidden = wasHidden;
    if (rowWidth(m, moved) <= m.avail) {
      bar.setAttribute('data-one-row', '');
      const right = bar.getBoundingClientRect().right - px(getComputedStyle(bar).paddingRight);
      const over = [...bar.querySelectorAll(':scope > *, .topbar-controls > *')].some((c) => c.getBoundingClientRect().right > right + 1);
      if (over) bar.removeAttribute('data-one-row');
    }
    bar.dispatchEvent(new CustomEvent(TOPBAR_FITTED));
    const key = moved.join(' ');
    if (key !== last) {
      last = key;
      onChange(moved);
    }
  };
  let ro = null;
  if (typeof ResizeObserver === 'function') {
    ro = new ResizeObserver(() => fit());
    for (const el of [bar, bar.querySelector('.logo'), bar.querySelector('.topbar-attention'), bar.querySelector('.topbar-controls')]) {
      if (el) ro.observe(el);
    }
  } else globalThis.addEventListener('resize', fit);
  fit();
  return () => {
    ro?.disconnect();
    globalThis.removeEventListener('resize', fit);
  };
}
