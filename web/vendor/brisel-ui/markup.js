// Component builders of the UI kit: plain functions returning elements, and
// the shared vocabulary (session states, ended states, connection labels,
// session type names).
import { arrangeMenu, hydrate, showMenu, hideMenu, menuOpen, setSplitRatio, moveRunner, wireRunnerOrder } from './ui.js';

export const STATES = Object.freeze({
  working: { label: 'working', wants: 'running — leave it alone', glyph: 'dots' },
  active: { label: 'active', wants: 'Looks busy — not confirmed', glyph: 'dot' },
  running: { label: 'running', wants: 'traffic on the line — alive, nothing asked of you', glyph: 'dot' },
  starting: { label: 'starting', wants: 'coming up — nothing asked of you yet', glyph: 'half' },
  compacting: { label: 'compacting', wants: 'summarizing the conversation — leave it alone', glyph: 'lines' },
  limited: { label: 'limited', wants: 'held by a usage limit — it goes on by itself', glyph: 'hourglass' },
  following: { label: 'following', wants: 'Following file', glyph: 'outline' },
  stopped: { label: 'stopped', wants: 'not running — start it when you want it', glyph: 'block' },
  waiting: { label: 'waiting', wants: 'needs you now', glyph: 'dots' },
  idle: { label: 'idle', wants: 'Likely waiting for you', glyph: 'dots' },
  done: { label: 'done', wants: 'Done — waiting for your next prompt', glyph: 'check' },
  dead: { label: 'dead', wants: 'gone — killed or vanished, no exit code', glyph: 'block' },
  failed: { label: 'failed', wants: 'exited with an error code — it ran and it failed', glyph: 'cross' },
  unreachable: { label: 'unreachable', wants: 'the machine cannot be reached', glyph: 'ring' },
  unknown: { label: 'unknown', wants: 'no state reported', glyph: 'ring' },
});

export const ENDED_STATES = Object.freeze({
  en: {
    done: ['finished', 'Ended on its own, successfully. It no longer runs.'],
    failed: ['failed', 'Ended on its own with an error. It no longer runs.'],
    dead: ['interrupted', 'Stopped from outside while it was working. It no longer runs.'],
    idle: ['closed', 'Ended while it was waiting for input. It no longer runs and asks nothing of you.'],
  },
  cs: {
    done: ['dokončeno', 'Skončila sama a úspěšně. Už neběží.'],
    failed: ['selhalo', 'Skončila sama s chybou. Už neběží.'],
    dead: ['přerušeno', 'Byla zastavena zvenčí, když pracovala. Už neběží.'],
    idle: ['zavřeno', 'Skončila, když čekala na vstup. Už neběží a nic od vás nechce.'],
  },
});

export function endedState(state, locale = 'en') {
  const table = ENDED_STATES[locale] ?? ENDED_STATES.en;
  const e = table[state] ?? ENDED_STATES.en[state];
  return e ? { word: e[0], text: e[1] } : null;
}

export const CONN_LABEL = Object.freeze({ open: 'connected', connecting: 'connecting', closed: 'not reachable', unknown: 'connection unknown' });
export const CONTEXT_WARN_AT = 0.8;
export const EDITION_WORD_MIN = 28;
export const EDITION_WORD_BAR_MIN = 20;
export const STACKED_LABEL_MIN = 64;
export const HOST_PART_MAX = 24;
export const PANE_STONES_MAX = 3;

const TYPE_NAMES = { claude: 'Claude Code', codex: 'Codex CLI', powershell: 'PowerShell', pwsh: 'PowerShell', bash: 'Bash', zsh: 'Zsh' };
export function typeName(type) {
  const k = String(type ?? '').toLowerCase();
  return Object.hasOwn(TYPE_NAMES, k) ? TYPE_NAMES[k] : String(type ?? '');
}

const TERMINAL_TYPES = new Set(['powershell', 'pwsh', 'cmd', 'shell', 'sh', 'fish', 'mosh', 'terminal']);
// Which mark a session type gets; none for types the kit does not know.
export function typeMarkOf(type, thirdParty = true) {
  const k = String(type ?? '').toLowerCase();
  if (k === 'claude' || k === 'codex') return thirdParty ? k : null;
  if (k === 'bash' || k === 'zsh') return thirdParty ? k : 'terminal';
  if (TERMINAL_TYPES.has(k)) return 'terminal';
  if (k === 'ssh' || k === 'ssh-screen' || k === 'watch' || k === 'agent' || k === 'provider') return k;
  if (k === 'screen' || k === 'tmux') return 'screen';
  if (k === 'com' || k === 'serial') return 'serial';
  if (k === 'file' || k === 'tail') return 'file';
  return null;
}

// The marks of session types, drawn on a 16-unit grid in the text colour.
const MARK_PATHS = {
  terminal: '<rect x="1.5" y="2.5" width="13" height="11" rx="2"/><path d="M4.5 6l2.5 2-2.5 2M8.5 10.5h3"/>',
  bash: '<rect x="1.5" y="1.5" width="13" height="13" rx="2.5"/><path d="M9.8 5.6c-.4-.6-1-.9-1.8-.9-1 0-1.8.5-1.8 1.4 0 1.9 3.8 1 3.8 3.1 0 .9-.8 1.5-2 1.5-.9 0-1.6-.4-2-1M8 3.5v9"/>',
  zsh: '<rect x="1.5" y="1.5" width="13" height="13" rx="2.5"/><path d="M5 5.5h6l-6 5h6"/>',
  claude: '<path d="M8 1.5v13M1.5 8h13M3.4 3.4l9.2 9.2M12.6 3.4l-9.2 9.2"/>',
  codex: '<path d="M8 1.5l5.6 3.25v6.5L8 14.5l-5.6-3.25v-6.5z"/><path d="M6.2 6.3L4.6 8l1.6 1.7M9.8 6.3L11.4 8l-1.6 1.7"/>',
  ssh: '<circle cx="5" cy="8" r="3"/><path d="M8 8h6.5M12 8v2.5M14 8v2"/>',
  'ssh-screen': '<circle cx="4.5" cy="6" r="2.5"/><path d="M7 6h6M11 6v2"/><rect x="6.5" y="9.5" width="8" height="5" rx="1"/>',
  screen: '<rect x="1.5" y="1.5" width="10" height="8" rx="1.5"/><path d="M4.5 12.5h8a2 2 0 002-2v-6"/>',
  agent: '<rect x="2.5" y="4.5" width="11" height="9" rx="2.5"/><path d="M8 4.5v-3M6 9v1M10 9v1"/>',
  provider: '<path d="M5.5 1.5v4M10.5 1.5v4M3.5 5.5h9v3a4.5 4.5 0 01-9 0zM8 13v1.5"/>',
  serial: '<path d="M1.5 4.5h13l-2 7h-9z"/><path d="M5 7.5h.01M8 7.5h.01M11 7.5h.01"/>',
  file: '<path d="M3.5 1.5h6l3 3v10h-9z"/><path d="M9.5 1.5v3h3M5.5 8.5h5M5.5 11h5"/>',
  watch: '<path d="M1.5 8s2.5-4.5 6.5-4.5S14.5 8 14.5 8 12 12.5 8 12.5 1.5 8 1.5 8z"/><circle cx="8" cy="8" r="2"/>',
};
const THIRD_PARTY = new Set(['claude', 'codex', 'bash', 'zsh']);
export const MARK_THIRD_PARTY_MAX = 14;

// The mark of a session type at `size` pixels (third-party marks at most 14),
// or null for a type without one; it is decoration unless labelled.
export function typeMark(type, size = 16, { thirdParty = true } = {}) {
  const k = typeMarkOf(type, thirdParty);
  if (!k || !MARK_PATHS[k]) return null;
  const px = THIRD_PARTY.has(k) ? Math.min(size, MARK_THIRD_PARTY_MAX) : size;
  return svg(MARK_PATHS[k], { viewBox: '0 0 16 16', width: px, height: px, fill: 'none', stroke: 'currentColor', 'stroke-width': '1.3',
    'stroke-linecap': 'round', 'stroke-linejoin': 'round', class: `bt-type-mark bt-type-mark--${k}`, 'aria-hidden': 'true' });
}

export function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (v == null || v === false) continue;
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on') && typeof v === 'function') e.addEventListener(k.slice(2).toLowerCase(), v);
    else e.setAttribute(k, v === true ? '' : String(v));
  }
  return append(e, ...children);
}

export function cx(...names) {
  return names.flat().filter(Boolean).join(' ');
}

// The kit's icons: a glyph of the monospace face where one reads well at
// the size of a label, a drawing where none does.
const ICON_GLYPHS = Object.freeze({ more: '\u22ef', plus: '+', close: '\u00d7', open: '\u25be', shut: '\u25b8' });
const ICON_PATHS = Object.freeze({
  wrench: '<path d="M10.6 2.2a3.4 3.4 0 0 0-3.9 4.5L2.6 10.8a1.3 1.3 0 0 0 1.8 1.8l4.1-4.1a3.4 3.4 0 0 0 4.5-3.9l-1.9 1.9-1.8-.5-.5-1.8z"/>',
});

// An icon by name, decoration beside a control's own name; a name the kit
// does not draw gives an empty mark.
export function icon(name) {
  const i = el('span', { class: `bt-ico bt-ico--${name}`, 'aria-hidden': 'true', text: ICON_GLYPHS[name] ?? null });
  if (ICON_PATHS[name]) {
    i.innerHTML = `<svg viewBox="0 0 14 14" width="14" height="14" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linejoin="round">${ICON_PATHS[name]}</svg>`;
  }
  return i;
}

export function button({ label, variant, size, iconOnly = false, icon: ico, disabled = false, type = 'button', onClick, busy = false } = {}) {
  if (iconOnly && !label) throw new Error('[bt] an icon-only button needs a label: it is its accessible name');
  const b = el('button', {
    type, class: cx('bt-btn', variant && `bt-btn--${variant}`, size && `bt-btn--${size}`, iconOnly && 'bt-btn--icon'),
    disabled, onClick,
  });
  if (ico) b.append(icon(ico));
  if (iconOnly) {
    b.setAttribute('aria-label', label);
    b.setAttribute('data-bt-tip', label);
  } else if (label) b.append(label);
  return busy ? setButtonBusy(b, true) : b;
}

// A button showing only its icon: the label is its accessible name and its
// tip. `expanded` marks a button that shows or hides something.
export function iconButton({ label, icon: ico, size = 'sm', variant, disabled, expanded, className, onClick } = {}) {
  const b = button({ label, icon: ico, size, variant, disabled, onClick, iconOnly: true });
  if (className) b.classList.add(...className.split(' '));
  if (expanded != null) b.setAttribute('aria-expanded', String(!!expanded));
  return b;
}

// An action that reads as a link inside text: for lesser actions beside a
// notice or an empty list.
export function linkButton({ label, disabled, className, onClick } = {}) {
  return el('button', { type: 'button', class: cx('bt-link', className), disabled, text: label, onClick });
}

// A line of help or explanation beside a control or in a panel: quieter
// than the text it explains.
export function infoText({ text, className } = {}) {
  return el('p', { class: cx('bt-info', className), text });
}

// The line that stands where a list has nothing to show.
export function empty({ text, className } = {}) {
  return el('p', { class: cx('bt-empty', className), text });
}

export function state(name, { label } = {}) {
  const s = STATES[name] ? name : 'unknown';
  return el('span', { class: cx('bt-state', `bt-state--${s}`), role: 'img', 'aria-label': label ?? STATES[s].label,
    'data-glyph': STATES[s].glyph });
}

// ---- views ----

// The six colours a free view takes, in the order new views take them.
export const VIEW_COLOURS = Object.freeze([1, 2, 3, 4, 5, 6].map((n) => `var(--view-${n})`));

export const VIEWS_EN = Object.freeze({ strip: 'Views', direct: 'Direct', add: 'New view', close: 'Close view “{name}”' });
export const VIEW_SETS_EN = Object.freeze({ label: 'View set: {name}', menu: 'View sets', fromCurrent: 'New set from these views',
  empty: 'New empty set', rename: 'Rename set', delete: 'Delete set', lastOne: 'The last set cannot be deleted' });

// A free view's panes in small: its tile tree ({row: [a, b]}, {col: [a, b]},
// {filled: false}, {filled: true, state, alert, num}) as nested cells, each
// filled one with its pane's number and state; decoration beside the name.
export function viewThumb(tile) {
  const part = (t) => {
    const kids = t.row ?? t.col;
    if (kids) return el('span', { class: `bt-viewthumb__split bt-viewthumb__split--${t.row ? 'row' : 'col'}` }, ...kids.map(part));
    return el('span', { class: cx('bt-viewcell', t.alert && 'bt-viewcell--alert'), 'data-state': t.filled ? t.state ?? 'unknown' : 'empty',
      text: t.filled ? String(t.num ?? '') : '' });
  };
  return el('span', { class: 'bt-viewthumb', 'aria-hidden': 'true' }, part(tile ?? { filled: false }));
}

const viewSetSwitchers = new WeakMap(); // button -> {data, send, menu}

// The switcher of view sets: a button named by the set on screen whose menu
// picks a set, makes a new one (from the views on screen or empty), renames
// or deletes the one on screen. data {sets [{id, name}], active, labels};
// each choice goes to `onViewSet` {action "pick" id, "new" from "current" or
// "empty", "rename" id, "delete" id}, else up as "bt:viewset".
export const ViewSets = Object.freeze({
  create(data = {}, handlers = {}) {
    const b = el('button', { type: 'button', class: cx('bt-viewsets', data.className), 'aria-haspopup': 'menu' });
    const send = (detail) => {
      if (handlers.onViewSet) handlers.onViewSet(detail);
      else b.dispatchEvent(new CustomEvent('bt:viewset', { bubbles: true, detail }));
    };
    viewSetSwitchers.set(b, { data, send, menu: null });
    b.addEventListener('click', () => ViewSets.open(b));
    return ViewSets.update(b, data);
  },
  update(b, data = {}) {
    const st = viewSetSwitchers.get(b);
    st.data = data;
    const labels = { ...VIEW_SETS_EN, ...data.labels };
    const name = (data.sets ?? []).find((s) => s.id === data.active)?.name ?? '';
    b.textContent = name;
    b.setAttribute('aria-label', fillIn(labels.label, { name }));
    return b;
  },
  // Opens the menu (or closes it when open), on the set on screen.
  open(b) {
    const st = viewSetSwitchers.get(b);
    if (!st) return;
    if (st.menu && menuOpen(st.menu)) {
      hideMenu(st.menu, { focusBack: true });
      return;
    }
    const { sets = [], active } = st.data;
    const labels = { ...VIEW_SETS_EN, ...st.data.labels };
    const last = sets.length < 2;
    st.menu = menu([
      ...sets.map((s) => ({ id: 'pick', label: s.name, checked: s.id === active, act: { action: 'pick', id: s.id } })),
      { separator: true },
      { id: 'new-current', label: labels.fromCurrent, act: { action: 'new', from: 'current' } },
      { id: 'new-empty', label: labels.empty, act: { action: 'new', from: 'empty' } },
      { id: 'rename-set', label: labels.rename, act: { action: 'rename', id: active } },
      { id: 'delete-set', label: last ? labels.lastOne : labels.delete, disabled: last, act: { action: 'delete', id: active } },
    ], { label: labels.menu, onChoose: (item) => st.send(item.act) });
    showMenu(st.menu, b, { focusChecked: true });
  },
});

export const viewSets = (opts = {}) => ViewSets.create(opts, opts);
// The sets of a views document as the switcher lists them.
export const viewSetsOf = (sets = []) => sets.map((s) => ({ id: s.id, name: s.name }));

const viewStrips = new WeakMap(); // strip -> {shape, list, sets}

function viewTab(v, labels) {
  const tab = el('button', { type: 'button', role: 'tab', class: 'bt-views__tab', 'data-view': v.id, 'data-kind': v.kind });
  if (v.kind === 'direct') tab.append(el('span', { class: 'bt-views__glyph' }));
  tab.append(el('span', { class: 'bt-views__name', text: v.kind === 'direct' ? labels.direct : v.name }));
  const item = el('span', { class: cx('bt-views__item', `bt-views__item--${v.kind}`), role: 'presentation' }, tab);
  item.style.setProperty('--view-colour', v.colour ?? 'var(--accent)');
  // beside the tab, not in it: a control inside another is out of reach
  if (v.kind === 'free') {
    const close = iconButton({ label: fillIn(labels.close, { name: v.name }), icon: 'close', size: null, className: 'bt-views__close' });
    close.dataset.view = v.id;
    close.tabIndex = -1;
    item.append(close);
  }
  return item;
}

// The strip of view tabs: the view-set switcher, the tabs and the button
// that adds a view. data {views: [{id, name, kind ("direct", "free"),
// colour, selected, state, alert, empty, tile}], viewSets (the switcher's
// data, none without), labels, className}. The direct view shows its
// session's state, a free view its panes in small and a close button.
// handlers {onPick (id), onAdd (), onClose (id), onRename (id, tab) on a
// double click of a free view's tab, onViewSet (detail), canDrop (id) and
// onDrop (id, {already ()}) for what is dragged onto a free view's tab
// (`already` shows that the view has it)}. The strip is rebuilt when its
// views' ids, names, kinds or colours change, else patched in place.
export const Views = Object.freeze({
  create(data = {}, handlers = {}) {
    const strip = el('nav', { class: cx('bt-views', data.className), 'data-bt-views': true });
    viewStrips.set(strip, { shape: null, list: null, sets: null });
    const on = (type, fn) => strip.addEventListener(type, (e) => fn(e.detail ?? {}));
    on('bt:viewpick', (d) => handlers.onPick?.(d.id));
    on('bt:viewadd', () => handlers.onAdd?.());
    on('bt:viewclose', (d) => handlers.onClose?.(d.id));
    on('bt:viewrename', (d) => handlers.onRename?.(d.id, d.tab));
    on('bt:viewset', (d) => handlers.onViewSet?.(d));
    const dropItem = (e) => {
      const tab = e.target.closest?.('.bt-views__item--free')?.querySelector('.bt-views__tab');
      return tab && handlers.canDrop?.(tab.dataset.view) ? tab : null;
    };
    strip.addEventListener('dragover', (e) => {
      const tab = dropItem(e);
      if (!tab) return;
      e.preventDefault();
      tab.parentElement.classList.add('bt-views__item--drop');
    });
    strip.addEventListener('dragleave', (e) => {
      const item = e.target.closest?.('.bt-views__item');
      if (item && !item.contains(e.relatedTarget)) item.classList.remove('bt-views__item--drop');
    });
    strip.addEventListener('drop', (e) => {
      const tab = dropItem(e);
      if (!tab) return;
      e.preventDefault();
      tab.parentElement.classList.remove('bt-views__item--drop');
      const id = tab.dataset.view;
      handlers.onDrop?.(id, { already: () => Views.flash(strip, id) });
    });
    hydrate(strip);
    return Views.update(strip, data);
  },
  update(strip, data = {}) {
    const st = viewStrips.get(strip);
    const labels = { ...VIEWS_EN, ...data.labels };
    const views = data.views ?? [];
    const shape = JSON.stringify([labels, views.map((v) => [v.id, v.name, v.kind, v.colour])]);
    const tabOf = (id) => st.list?.querySelector(`.bt-views__tab[data-view="${CSS.escape(id)}"]`);
    if (shape !== st.shape || !st.list || views.some((v) => !tabOf(v.id))) {
      const had = strip.contains(document.activeElement) ? document.activeElement.closest('.bt-views__tab')?.dataset.view : null;
      st.shape = shape;
      st.list = el('div', { class: 'bt-views__list', role: 'tablist', 'aria-label': labels.strip }, ...views.map((v) => viewTab(v, labels)));
      const add = iconButton({ label: labels.add, icon: 'plus', className: 'bt-views__add' });
      strip.replaceChildren(...[st.sets, st.list, add].filter(Boolean));
      if (had) tabOf(had)?.focus({ preventScroll: true });
    }
    if (data.viewSets) {
      if (!st.sets) strip.prepend(st.sets = ViewSets.create(data.viewSets));
      else ViewSets.update(st.sets, data.viewSets);
    } else if (st.sets) {
      st.sets.remove();
      st.sets = null;
    }
    const focused = st.list.contains(document.activeElement) ? document.activeElement.closest('.bt-views__tab') : null;
    const stop = focused ?? tabOf(views.find((v) => v.selected)?.id ?? '') ?? tabOf(views[0]?.id ?? '');
    for (const v of views) {
      const tab = tabOf(v.id);
      const item = tab.parentElement;
      tab.setAttribute('aria-selected', String(!!v.selected));
      tab.tabIndex = tab === stop ? 0 : -1;
      item.classList.toggle('bt-views__item--selected', !!v.selected);
      item.classList.toggle('bt-views__item--alert', !!v.alert);
      const glyph = tab.querySelector('.bt-views__glyph');
      if (glyph) {
        const s = v.empty ? null : v.state ?? 'unknown';
        const drawn = s ? `${s} ${v.stateLabel ?? ''}` : '';
        if (glyph.dataset.drawn !== drawn) {
          glyph.dataset.drawn = drawn;
          glyph.replaceChildren(...(s ? [state(s, { label: v.stateLabel })] : []));
        }
      }
      const thumb = v.tile ? viewThumb(v.tile) : null;
      const old = tab.querySelector('.bt-viewthumb');
      if (thumb && old) {
        if (!thumb.isEqualNode(old)) old.replaceWith(thumb);
      } else if (thumb) tab.append(thumb);
      else old?.remove();
    }
    return strip;
  },
  // Shows for a second that a view already has what was dropped on it.
  flash(strip, id) {
    const item = strip.querySelector(`.bt-views__tab[data-view="${CSS.escape(id)}"]`)?.parentElement;
    if (!item) return;
    item.classList.add('bt-views__item--already');
    setTimeout(() => item.classList.remove('bt-views__item--already'), 1000);
  },
});

export const views = (opts = {}) => Views.create(opts, opts);

// ---- folders and trees ----

export const FPICK_LOADING_DELAY_MS = 150;
export const FPICK_SEARCH_DEBOUNCE_MS = 150;
export const FOLDER_PICKER_EN = Object.freeze({ places: 'Places', tree: 'Pick a folder', loading: 'Loading…', empty: 'Empty',
  noRoots: 'No roots on this machine.', retry: 'Retry', noFolder: 'No folder picked', noFile: 'No file picked', use: 'Use this folder',
  open: 'Open', cancel: 'Cancel' });

// A tree: its items are `treeRow`s, worked by the `.bt-ftree` behaviour.
export function ftree({ label, className } = {}) {
  const tree = el('ul', { class: cx('bt-ftree', className), role: 'tree', 'aria-label': label ?? null });
  hydrate(tree);
  return tree;
}

// An item of a tree: its row (a fold mark unless it is a leaf, and its
// name) and the group its children go in. The item itself takes the focus
// and carries the selection and the folding.
export function treeRow({ id, name, depth = 0, leaf = false, kind } = {}) {
  const item = el('li', { role: 'treeitem', class: cx('bt-ftree__item', leaf && 'bt-ftree__item--leaf'), tabindex: '-1',
    'data-id': id, 'data-kind': kind ?? null, 'aria-selected': 'false', 'aria-expanded': leaf ? null : 'false' });
  const row = el('div', { class: 'bt-ftree__row', 'data-path': id },
    el('span', { class: 'bt-ftree__toggle', 'aria-hidden': 'true', text: leaf ? '' : '▸' }),
    el('span', { class: 'bt-ftree__name', text: name }));
  row.style.setProperty('--depth', String(depth));
  item.append(row);
  if (!leaf) item.append(el('ul', { role: 'group', class: 'bt-ftree__group' }));
  return item;
}

// An item of a folder tree: a folder, or a file (a leaf) for a file picker.
export const folderRow = (entry, depth = 0) => treeRow({ id: entry.path, name: entry.name || entry.path, depth,
  leaf: entry.kind === 'file', kind: entry.kind === 'file' ? 'file' : 'dir' });

// Puts `nodes` in `parent` in order, leaving it alone when they are there
// already, and keeps the focus on a node that stays.
function keepChildren(parent, nodes) {
  const kids = parent.children;
  if (kids.length === nodes.length && nodes.every((n, i) => kids[i] === n)) return;
  const had = parent.contains(document.activeElement) ? document.activeElement : null;
  parent.replaceChildren(...nodes);
  if (had?.isConnected && document.activeElement !== had) had.focus({ preventScroll: true });
}

// Opens or shuts a tree item and puts `nodes` in its group.
export function fillSubtree(item, nodes, open = true) {
  item.setAttribute('aria-expanded', String(!!open));
  item.querySelector(':scope > .bt-ftree__row > .bt-ftree__toggle').textContent = open ? '▾' : '▸';
  keepChildren(item.querySelector(':scope > .bt-ftree__group'), open ? nodes : []);
  return item;
}

const folderPickers = new WeakMap(); // picker -> {items: path -> item, notes: path -> note, roots (signature)}

function listingNote(st, path, listing, labels, handlers, top) {
  const want = !listing || listing.loading ? 'loading' : listing.error ? `error ${listing.error}` : `none ${top ? labels.noRoots : labels.empty}`;
  const had = st.notes.get(path);
  if (had?.want === want) return had.el;
  had?.timer && clearTimeout(had.timer);
  const note = { want, el: el('li', { class: cx('bt-fpick__note', listing?.error && 'bt-fpick__note--error') }), timer: null };
  if (want === 'loading') {
    // said only once a listing takes a moment, so a quick one does not flicker
    note.el.textContent = labels.loading;
    note.el.hidden = true;
    note.timer = setTimeout(() => { note.el.hidden = false; }, FPICK_LOADING_DELAY_MS);
  } else if (listing.error) {
    note.el.append(listing.error, ' ', linkButton({ label: labels.retry, onClick: () => handlers.onRetry?.(path) }));
  } else note.el.textContent = top ? labels.noRoots : labels.empty;
  st.notes.set(path, note);
  return note.el;
}

// The items of a listed folder (or of the listing without roots at the top).
function listingNodes(st, path, depth, data, labels, handlers, seen) {
  const listing = data.listings?.get(path);
  if (!listing?.entries?.length) {
    seen.notes.add(path);
    return [listingNote(st, path, listing, labels, handlers, path == null && depth === 0)];
  }
  return listing.entries.map((e) => folderItem(st, e, depth, data, labels, handlers, seen));
}

function folderItem(st, entry, depth, data, labels, handlers, seen) {
  let item = st.items.get(entry.path);
  const kind = entry.kind === 'file' ? 'file' : 'dir';
  if (!item || item.dataset.kind !== kind || item.querySelector('.bt-ftree__row').style.getPropertyValue('--depth') !== String(depth)) {
    item = folderRow(entry, depth);
  }
  item.querySelector('.bt-ftree__name').textContent = entry.name || entry.path;
  seen.items.set(entry.path, item);
  item.setAttribute('aria-selected', String(entry.path === data.cwd));
  if (kind === 'dir') {
    const open = data.open?.has(entry.path) ?? false;
    fillSubtree(item, open ? listingNodes(st, entry.path, depth + 1, data, labels, handlers, seen) : [], open);
  }
  return item;
}

// A folder picker: the machine's roots under "Places", the tree of the
// chosen root, the folder chosen and a line read out on changes. data
// {kind ("dir", "file"), roots [{path, label}], root, cwd, open (a Set of
// unfolded paths), listings (a Map: path, null for the listing without
// roots, -> {loading} | {entries [{name, path, kind}]} | {error (text)}),
// live (text), labels}. handlers {onRoot (path), onSelect (path, kind),
// onChoose (path, kind), onToggle (path, open), onRetry (path),
// onRootsDrawn (buttons), when the roots' buttons were drawn anew}.
export const FolderPicker = Object.freeze({
  create(data = {}, handlers = {}) {
    const labels = { ...FOLDER_PICKER_EN, ...data.labels };
    const places = el('nav', { class: 'bt-fpick__places', 'aria-label': labels.places });
    const tree = ftree({ label: labels.tree, className: 'bt-fpick__tree' });
    const picker = el('div', { class: cx('bt-fpick', data.className), 'data-bt-fpick': true }, places,
      el('div', { class: 'bt-fpick__main' }, tree, el('p', { class: 'bt-fpick__chosen' })),
      el('p', { class: 'bt-fpick__live', 'aria-live': 'polite' }));
    folderPickers.set(picker, { items: new Map(), notes: new Map(), roots: null, handlers });
    const kindOf = (path) => picker.querySelector(`.bt-ftree__item[data-id="${CSS.escape(path)}"]`)?.dataset.kind ?? 'dir';
    tree.addEventListener('bt:treeselect', (e) => handlers.onSelect?.(e.detail.id, kindOf(e.detail.id)));
    tree.addEventListener('bt:treechoose', (e) => handlers.onChoose?.(e.detail.id, kindOf(e.detail.id)));
    tree.addEventListener('bt:treetoggle', (e) => handlers.onToggle?.(e.detail.id, e.detail.open));
    hydrate(picker);
    return FolderPicker.update(picker, data);
  },
  update(picker, data = {}) {
    const st = folderPickers.get(picker);
    const labels = { ...FOLDER_PICKER_EN, ...data.labels };
    const roots = data.roots ?? [];
    const places = picker.querySelector('.bt-fpick__places');
    const shape = JSON.stringify(roots.map((r) => [r.path, r.label]));
    if (shape !== st.roots) {
      st.roots = shape;
      places.replaceChildren(...roots.map((r) => el('button', { type: 'button', class: 'bt-fpick__root', 'data-root': r.path, text: r.label,
        onClick: () => st.handlers.onRoot?.(r.path) })));
      if (roots.length) st.handlers.onRootsDrawn?.([...places.children]);
    }
    for (const b of places.children) b.setAttribute('aria-pressed', String(b.dataset.root === data.root));
    const seen = { items: new Map(), notes: new Set() };
    const tree = picker.querySelector('.bt-fpick__tree');
    const top = roots.length && data.root != null
      ? [folderItem(st, { path: data.root, name: roots.find((r) => r.path === data.root)?.label ?? data.root }, 0, data, labels, st.handlers, seen)]
      : listingNodes(st, null, 0, data, labels, st.handlers, seen);
    keepChildren(tree, top);
    st.items = seen.items;
    for (const [path, note] of st.notes) {
      if (seen.notes.has(path)) continue;
      clearTimeout(note.timer);
      st.notes.delete(path);
    }
    // one tab stop: the item with the focus, else the chosen one, else the first
    const items = [...tree.querySelectorAll('.bt-ftree__item')];
    const stop = items.find((i) => i === document.activeElement) ?? items.find((i) => i.getAttribute('aria-selected') === 'true') ?? items[0];
    for (const i of items) i.tabIndex = i === stop ? 0 : -1;
    const chosen = picker.querySelector('.bt-fpick__chosen');
    chosen.textContent = data.cwd ?? (data.kind === 'file' ? labels.noFile : labels.noFolder);
    const live = picker.querySelector('.bt-fpick__live');
    if (live.textContent !== (data.live ?? '')) live.textContent = data.live ?? '';
    return picker;
  },
  destroy(picker) {
    for (const note of folderPickers.get(picker)?.notes.values() ?? []) clearTimeout(note.timer);
    folderPickers.delete(picker);
  },
});

export const folderPicker = (opts = {}) => FolderPicker.create(opts, opts);

// Puts the focus in a folder picker: on the chosen folder, else the first.
export function focusFolderPicker(picker) {
  const tree = picker?.querySelector('.bt-ftree');
  (tree?.querySelector('.bt-ftree__item[tabindex="0"]') ?? tree?.querySelector('.bt-ftree__item'))?.focus();
}

// A folder picker in a modal dialog, not yet shown: its title, the picker,
// and Cancel and Use (or Open, or the `use` label given) under it. data as
// for `FolderPicker`, with `title`; handlers as for it, with `onCancel` ()
// and `onUse` (), which "Use" (enabled once a folder is chosen) calls.
export const FolderPickerDialog = Object.freeze({
  create(data = {}, handlers = {}) {
    const labels = { ...FOLDER_PICKER_EN, ...data.labels };
    const use = button({ label: data.kind === 'file' ? labels.open : labels.use, variant: 'primary', onClick: () => handlers.onUse?.() });
    use.classList.add('bt-fpick__use');
    const cancel = button({ label: labels.cancel, onClick: () => handlers.onCancel?.() });
    cancel.classList.add('bt-fpick__cancel');
    const d = modal({ title: data.title, body: FolderPicker.create(data, handlers), actions: [cancel, use], wide: true,
      className: cx('bt-fpick-dialog', data.className) });
    return FolderPickerDialog.update(d, data);
  },
  update(d, data = {}) {
    FolderPicker.update(d.querySelector('.bt-fpick'), data);
    d.querySelector('.bt-fpick__use').disabled = data.cwd == null;
    return d;
  },
  destroy(d) {
    FolderPicker.destroy(d.querySelector('.bt-fpick'));
  },
});

export const folderPickerDialog = (opts = {}) => FolderPickerDialog.create(opts, opts);

// ---- settings ----

export const SETTINGS_SHELL_EN = Object.freeze({ nav: 'Settings sections' });
const settingsShells = new WeakMap(); // shell -> {shape, current}

// The head of a settings page: its title and the lines that lead into it
// (a text or a list of texts); either may be left out.
export function settingsPage({ title, lead, className } = {}) {
  return el('div', { class: cx('bt-settingspage__head', className) },
    title ? el('h2', { class: 'bt-settingspage__title', text: title }) : null,
    ...[lead ?? []].flat().filter(Boolean).map((text) => el('p', { class: 'bt-settingspage__lead', text })));
}

// The panel of a settings shell, where the page on show is drawn.
export const settingsPanel = (shell) => shell.querySelector(':scope > .bt-settingsshell__panel');

// Marks the rail's item of `id` as the page on show: the item itself, or a
// parent that opens its first child, without drawing the rail again.
export function settingsNavigate(shell, id) {
  const st = settingsShells.get(shell);
  if (st) st.current = id;
  for (const b of shell.querySelectorAll('.bt-settingsshell__item')) {
    const kids = (b.dataset.children ?? '').split(' ');
    const mine = b.dataset.nav === id || (b.dataset.go !== b.dataset.nav && kids.includes(id));
    if (mine) b.setAttribute('aria-current', 'page');
    else b.removeAttribute('aria-current');
  }
  return shell;
}

// The settings surface: a rail of groups of sections (a section may have
// children, one level down) beside the panel of the page on show. data
// {groups [{id, label, items [{id, label, go (where a click goes; the
// item's own id by default), children [{id, label}]}]}], current, labels};
// handlers {onNavigate (id)}, else a click goes up as "bt:settingsnav" {id}.
// The rail is drawn again only when its groups change.
export const SettingsShell = Object.freeze({
  create(data = {}, handlers = {}) {
    const labels = { ...SETTINGS_SHELL_EN, ...data.labels };
    const shell = el('div', { class: cx('bt-settingsshell', data.className), 'data-bt-settingsshell': true },
      el('nav', { class: 'bt-settingsshell__rail', 'aria-label': labels.nav }), el('div', { class: 'bt-settingsshell__panel' }));
    settingsShells.set(shell, { shape: null, current: null });
    if (handlers.onNavigate) shell.addEventListener('bt:settingsnav', (e) => handlers.onNavigate(e.detail.id));
    hydrate(shell);
    return SettingsShell.update(shell, data);
  },
  update(shell, data = {}) {
    const st = settingsShells.get(shell);
    const groups = data.groups ?? [];
    const shape = JSON.stringify(groups);
    if (shape !== st.shape) {
      st.shape = shape;
      const entry = (item, depth) => [
        el('button', { type: 'button', class: 'bt-settingsshell__item', 'data-nav': item.id, 'data-go': item.go ?? item.id,
          'data-depth': String(depth), 'data-children': (item.children ?? []).map((c) => c.id).join(' ') || null, text: item.label }),
        ...(item.children ?? []).flatMap((c) => entry(c, depth + 1)),
      ];
      shell.querySelector('.bt-settingsshell__rail').replaceChildren(...groups.map((g) => el('div', { class: 'bt-settingsshell__group',
        role: 'group', 'aria-label': g.label }, el('h3', { class: 'bt-settingsshell__head', text: g.label }), ...g.items.flatMap((i) => entry(i, 0)))));
    }
    return settingsNavigate(shell, data.current ?? st.current);
  },
});

export const settingsShell = (opts = {}) => SettingsShell.create(opts, opts);

// ---- details ----

// A field of a detail list: its label and its value (a text, or nodes such
// as a control and its hint); `quiet` mutes a value that asks nothing.
export function detailField({ id, label, value, quiet = false } = {}) {
  return el('div', { class: 'bt-detail__field', 'data-field': id ?? null }, el('dt', { class: 'bt-detail__label', text: label }),
    el('dd', { class: cx('bt-detail__value', quiet && 'bt-detail__value--quiet') }, ...[value].flat().filter((v) => v != null)));
}

// The fields of a detail in one list, labels in a column beside the values.
export const listDetail = ({ fields = [], className } = {}) => el('dl', { class: cx('bt-detail__fields', className) }, ...fields.map(detailField));

// The actions of a detail: small buttons named by their `id` (`data-action`),
// the primary one filled, a dangerous one red; `onAction` (action) on a press.
export function detailActions({ actions = [], onAction, className } = {}) {
  return el('div', { class: cx('bt-detail__actions', className) }, ...actions.map((a) => {
    const b = button({ label: a.label, size: 'sm', variant: a.primary ? 'primary' : a.danger ? 'danger' : null, onClick: () => onAction?.(a) });
    b.dataset.action = a.id;
    return b;
  }));
}

const detailPanels = new WeakMap(); // panel -> {fields, actions} (what is drawn)

// The details of one thing: a title, its fields, and its actions or, when
// there are none, the reason why. data {title, state, fields [{id, label,
// value, quiet}], actions [{id, label, primary, danger}], why, className};
// handlers {onAction (action)}. An update patches the fields and redraws
// the actions only when they changed.
export const DetailPanel = Object.freeze({
  create(data = {}, handlers = {}) {
    const panel = el('section', { class: cx('bt-detail', data.className) }, el('h2', { class: 'bt-detail__title' }), listDetail(),
      el('p', { class: 'bt-detail__why' }));
    detailPanels.set(panel, { fields: null, actions: null, handlers });
    return DetailPanel.update(panel, data);
  },
  update(panel, data = {}) {
    const st = detailPanels.get(panel);
    panel.querySelector('.bt-detail__title').textContent = data.title ?? '';
    if (data.state) panel.dataset.state = data.state;
    else delete panel.dataset.state;
    const fields = data.fields ?? [];
    const list = panel.querySelector('.bt-detail__fields');
    const shape = JSON.stringify(fields.map((f) => [f.id, f.label]));
    if (shape !== st.fields) {
      st.fields = shape;
      list.replaceChildren(...fields.map(detailField));
    } else {
      fields.forEach((f, i) => {
        const dd = list.children[i].querySelector('dd');
        dd.classList.toggle('bt-detail__value--quiet', !!f.quiet);
        if (typeof f.value !== 'object' || f.value == null) {
          if (dd.textContent !== String(f.value ?? '')) dd.textContent = String(f.value ?? '');
        } else dd.replaceChildren(...[f.value].flat().filter((v) => v != null));
      });
    }
    const actions = data.actions ?? [];
    const drawn = JSON.stringify(actions.map((a) => [a.id, a.label, !!a.primary, !!a.danger]));
    if (drawn !== st.actions) {
      st.actions = drawn;
      panel.querySelector('.bt-detail__actions')?.remove();
      if (actions.length) list.after(detailActions({ actions, onAction: (a) => st.handlers.onAction?.(a) }));
    }
    const why = panel.querySelector('.bt-detail__why');
    why.textContent = actions.length ? '' : data.why ?? '';
    why.hidden = !why.textContent;
    return panel;
  },
});

export const detailPanel = (opts = {}) => DetailPanel.create(opts, opts);

// ---- brand ----

const BRAND_BASE = new URL('./brand/', import.meta.url).href;
const upperFirst = (s) => s.charAt(0).toUpperCase() + s.slice(1);

// The product's mark for a dark or a light ground, as decoration.
export function mark({ size = 20, ground = 'dark', className } = {}) {
  return el('img', { class: cx('bt-mark', className), src: `${BRAND_BASE}mark-on-${ground}.svg`, alt: '', width: String(size), height: String(size) });
}

// Whether a word mark `size` px high draws its edition's word: never for no
// edition or "sarn", from 20 px when the caller asks for the word, else
// from 28 px.
export const editionWordShown = (edition, size, askWord = false) => !!edition && edition !== 'sarn'
  && size >= (askWord ? EDITION_WORD_BAR_MIN : EDITION_WORD_MIN);

// The mark and the product's name, and the edition's word where it is
// shown; one mark per ground, the theme showing the one that suits it.
export function wordmark({ size = 20, edition, askWord = false, name = 'Brisel Tamo', id, className } = {}) {
  const w = el('span', { class: cx('bt-wordmark', className), id: id ?? null },
    mark({ size, ground: 'dark', className: 'bt-wordmark__mark bt-wordmark__mark--on-dark' }),
    mark({ size, ground: 'light', className: 'bt-wordmark__mark bt-wordmark__mark--on-light' }),
    el('span', { class: 'bt-wordmark__name', text: name }),
    editionWordShown(edition, size, askWord) ? el('span', { class: 'bt-wordmark__edition', text: upperFirst(edition) }) : null);
  w.style.setProperty('--wm-size', `${size}px`);
  return w;
}

// ---- layout ----

// Two parts side by side ("row") or one above the other ("col") with a
// divider between them that the `[data-bt-split]` behaviour moves; `ratio`
// is the first part's share.
export function split({ dir = 'row', ratio = 0.5, a, b, className } = {}) {
  const box = el('div', { class: cx('bt-split', `bt-split--${dir}`, className), 'data-bt-split': true, 'data-dir': dir },
    a, el('div', { class: 'bt-split__divider', role: 'separator', tabindex: '0', 'aria-orientation': dir === 'row' ? 'vertical' : 'horizontal',
      'aria-valuemin': '0', 'aria-valuemax': '100' }), b);
  setSplitRatio(box, ratio);
  hydrate(box);
  return box;
}

// ---- key caps ----

// The spoken names of the keys that a cap shows as a word or a symbol; the
// page passes them in its language as `labels`.
export const SHORTCUT_EN = Object.freeze({
  ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', meta: 'Win',
  macCtrl: 'Control', macAlt: 'Option', macShift: 'Shift', macMeta: 'Command',
  left: 'Left Arrow', right: 'Right Arrow', up: 'Up Arrow', down: 'Down Arrow',
  pageUp: 'Page Up', pageDown: 'Page Down', space: 'Space',
});

const MOD_ORDER = ['ctrl', 'alt', 'shift', 'meta'];
const MOD_CAPS = {
  mac: { ctrl: '⌃', alt: '⌥', shift: '⇧', meta: '⌘' },
  other: { ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', meta: 'Win' },
};
// key or code -> [cap, label name]; a name absent means the cap is read as it is
const KEY_CAPS = {
  ArrowLeft: ['←', 'left'], ArrowRight: ['→', 'right'], ArrowUp: ['↑', 'up'], ArrowDown: ['↓', 'down'],
  PageUp: ['PgUp', 'pageUp'], PageDown: ['PgDn', 'pageDown'], ' ': ['Space', 'space'],
  BracketLeft: ['['], BracketRight: [']'], _: ['-'],
};

function keyCap(chord) {
  if (chord.label != null) return [String(chord.label)];
  const k = String(chord.key ?? chord.code ?? '');
  if (Object.hasOwn(KEY_CAPS, k)) return KEY_CAPS[k];
  if (/^Digit[0-9]$/.test(k)) return [k.slice(5)];
  if (/^Key[A-Z]$/.test(k)) return [k.slice(3)];
  return [k.length === 1 ? k.toUpperCase() : k];
}

// The caps of a chord {mods, key | code} in the order pressed: the modifiers
// in canonical order (symbols on macOS, words elsewhere), then the key; each
// with the name it is read by. `chord.label` stands in for the key's cap
// when one cap shows several keys ("1–9").
export function shortcutParts(chord, { mac = false, labels } = {}) {
  const words = { ...SHORTCUT_EN, ...labels };
  const mods = String(chord?.mods ?? '').split('+');
  const parts = MOD_ORDER.filter((m) => mods.includes(m)).map((m) => ({
    cap: MOD_CAPS[mac ? 'mac' : 'other'][m],
    name: words[mac ? `mac${m[0].toUpperCase()}${m.slice(1)}` : m],
    mod: true,
  }));
  const [cap, name] = keyCap(chord ?? {});
  if (cap) parts.push({ cap, name: name ? words[name] : cap, mod: false });
  return parts;
}

// How a chord is read aloud: "Control+Shift+T".
export function shortcutName(chord, opts) {
  return shortcutParts(chord, opts).map((p) => p.name).join('+');
}

// A chord drawn as key caps, joined by "+" except on macOS, and read by its
// name. `muted` marks a chord that does not work here, with `tip` saying why.
export function shortcut({ chord, mac = false, labels, muted = false, tip } = {}) {
  const parts = shortcutParts(chord, { mac, labels });
  const k = el('kbd', { class: cx('bt-shortcut', mac && 'bt-shortcut--mac', muted && 'bt-shortcut--muted'),
    role: 'img', 'aria-label': parts.map((p) => p.name).join('+'), 'data-bt-tip': tip ?? null });
  parts.forEach((p, i) => {
    if (i && !mac) k.append(el('span', { class: 'bt-shortcut__plus', 'aria-hidden': 'true', text: '+' }));
    k.append(el('kbd', { class: cx('bt-shortcut__key', p.mod && 'bt-shortcut__key--mod'), 'aria-hidden': 'true', text: p.cap }));
  });
  return k;
}

// ---- recording a chord ----

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'OS', 'Hyper', 'Super', 'CapsLock', 'Fn']);

// The chord a key event records, or null for a modifier alone, a dead key or
// a key the system cannot name. Digits and brackets go by their code, and so
// does a letter key of a layout without Latin letters, so the chord means the
// same key whatever the layout; other keys by their key, lower-cased.
export function chordFromKeyEvent(e) {
  const key = e.key;
  if (!key || MODIFIER_KEYS.has(key) || key === 'Dead') return null;
  const mods = MOD_ORDER.filter((m) => e[`${m}Key`]).join('+');
  const code = e.code ?? '';
  if (key === 'Unidentified') return code ? { mods, code } : null;
  if (/^Digit[0-9]$/.test(code) || code === 'BracketLeft' || code === 'BracketRight') return { mods, code };
  if (/^Key[A-Z]$/.test(code) && !/^[A-Za-z]$/.test(key)) return { mods, code };
  return { mods, key: key.length === 1 ? key.toLowerCase() : key };
}

// What a key pressed while recording does: Tab alone stops recording (and
// moves on), Escape alone cancels it, an auto-repeat or a key that makes no
// chord is ignored, any other key gives its chord.
export function recordChord(e) {
  if (e.repeat) return { act: 'ignore' };
  const plain = !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey;
  if (plain && e.key === 'Tab') return { act: 'stop' };
  if (plain && e.key === 'Escape') return { act: 'cancel' };
  const chord = chordFromKeyEvent(e);
  return chord ? { act: 'chord', chord } : { act: 'ignore' };
}

export const KEY_RECORDER_EN = Object.freeze({ change: 'Change', recording: 'Press the new keys… (Esc cancels)' });
const keyRecorders = new WeakMap(); // root -> {recording}

// A button that records a chord while it is pressed, with a status line
// while it records. data {recording, disabled, labels {change, recording}};
// handlers {onStart (), onChord (chord), onCancel (), onStop (why: "tab",
// "click" or "blur")}. While recording every key is swallowed except Tab;
// a click from the keyboard (detail 0) is ignored, another click or leaving
// the button stops. The owner decides what a chord does and draws the
// recorder again with `recording` as it then stands.
export const KeyRecorder = Object.freeze({
  create(data = {}, handlers = {}) {
    const root = el('span', { class: cx('bt-keyrec', data.className) });
    const b = el('button', { type: 'button', class: 'bt-btn bt-btn--sm bt-keyrec__button' });
    root.append(b, el('span', { class: 'bt-keyrec__status', role: 'status' }));
    const st = { recording: false };
    keyRecorders.set(root, st);
    b.addEventListener('click', (e) => {
      if (!st.recording) handlers.onStart?.();
      else if (e.detail !== 0) handlers.onStop?.('click');
    });
    b.addEventListener('keydown', (e) => {
      if (!st.recording) return;
      const r = recordChord(e);
      if (r.act === 'stop') return handlers.onStop?.('tab');
      e.preventDefault();
      e.stopPropagation();
      if (r.act === 'cancel') handlers.onCancel?.();
      else if (r.act === 'chord') handlers.onChord?.(r.chord);
    });
    b.addEventListener('blur', () => {
      // only a real leave stops: not the owner drawing the recorder anew
      setTimeout(() => {
        if (st.recording && root.isConnected && document.activeElement !== b) handlers.onStop?.('blur');
      });
    });
    return KeyRecorder.update(root, data);
  },
  update(root, data = {}) {
    const labels = { ...KEY_RECORDER_EN, ...data.labels };
    const st = keyRecorders.get(root);
    st.recording = !!data.recording && !data.disabled;
    const b = root.querySelector('.bt-keyrec__button');
    b.textContent = labels.change;
    b.disabled = !!data.disabled;
    b.setAttribute('aria-pressed', String(st.recording));
    const status = root.querySelector('.bt-keyrec__status');
    status.textContent = st.recording ? labels.recording : '';
    status.hidden = !st.recording;
    return root;
  },
});

export const keyRecorder = (opts = {}) => KeyRecorder.create(opts, opts);

// ---- command lines ----

export const CODE_LINE_EN = Object.freeze({ copy: 'Copy command' });
const COPY_ICON = '<rect x="5.5" y="5.5" width="8" height="9" rx="1.5"/><path d="M10.5 5.5v-2a1.5 1.5 0 00-1.5-1.5H4A1.5 1.5 0 002.5 3.5v6A1.5 1.5 0 004 11h1.5"/>';
const codeLines = new WeakMap(); // element -> {text, onCopy}

const copyIcon = () => svg(COPY_ICON, { viewBox: '0 0 16 16', width: '14', height: '14', fill: 'none', stroke: 'currentColor',
  'stroke-width': '1.3', 'stroke-linejoin': 'round', 'aria-hidden': 'true' });

// What a code line shows for `data`: its text, whether it can be copied, its labels.
export function codeLineState(data = {}) {
  const text = String(data.text ?? '');
  return { text, copyable: text.trim() !== '', label: data.label ?? null, labels: { ...CODE_LINE_EN, ...data.labels } };
}

// A command line in the mono face with a copy button. The button hands the
// text to `onCopy`, or without one sends "bt:copy" {text} up from the line,
// so the page copies it its own way.
export const CodeLine = Object.freeze({
  create(data = {}, handlers = {}) {
    const root = el('div', { class: 'bt-codeline' });
    const copy = el('button', { type: 'button', class: 'bt-btn bt-btn--icon bt-codeline__copy' }, copyIcon());
    root.append(el('span', { class: 'bt-codeline__label' }),
      el('div', { class: 'bt-codeline__row' }, el('code', { class: 'bt-codeline__text' }), copy));
    copy.addEventListener('click', () => {
      const st = codeLines.get(root);
      if (!st?.text.trim()) return;
      if (st.onCopy) st.onCopy(st.text);
      else root.dispatchEvent(new CustomEvent('bt:copy', { bubbles: true, detail: { text: st.text } }));
    });
    codeLines.set(root, { text: '', onCopy: handlers.onCopy ?? null });
    return CodeLine.update(root, data);
  },
  update(root, data = {}) {
    const s = codeLineState(data);
    const st = codeLines.get(root);
    if (st) st.text = s.text;
    const label = root.querySelector('.bt-codeline__label');
    label.textContent = s.label ?? '';
    label.hidden = !s.label;
    root.querySelector('.bt-codeline__text').textContent = s.text;
    root.toggleAttribute('data-empty', !s.copyable);
    const copy = root.querySelector('.bt-codeline__copy');
    copy.disabled = !s.copyable;
    copy.setAttribute('aria-label', s.labels.copy);
    copy.setAttribute('data-bt-tip', s.labels.copy);
    return root;
  },
});

export const codeLine = (opts = {}) => CodeLine.create(opts, { onCopy: opts.onCopy });

// ---- menus ----

export const MENU_EN = Object.freeze({ label: 'Actions' });

// The lines of a menu as drawn, after `arrangeMenu`: separators, notes and
// items. An item with `checked` is a radio item; a disabled item with a
// `reason` stays focusable and shows the reason as its second line, else the
// `detail` is the second line; `children` make it open a sub-menu.
export function menuLines(items) {
  return arrangeMenu((items ?? []).filter(Boolean)).map((i) => {
    if (i.separator) return { kind: 'separator' };
    if (i.note != null && i.label == null) return { kind: 'note', text: String(i.note) };
    const radio = typeof i.checked === 'boolean';
    const disabled = !!i.disabled;
    return {
      kind: 'item', item: i, label: String(i.label ?? ''), role: radio ? 'menuitemradio' : 'menuitem', checked: radio ? i.checked : null,
      disabled, focusable: !disabled || i.reason != null,
      second: disabled && i.reason != null ? String(i.reason) : i.detail != null ? String(i.detail) : null,
      danger: !!i.danger, sub: Array.isArray(i.children) && i.children.length > 0,
    };
  });
}

function keysOf(keys, opts) {
  if (keys == null || keys === '') return null;
  if (typeof keys === 'object' && keys.nodeType) return keys;
  if (typeof keys === 'string') return el('span', { text: keys });
  return shortcut({ chord: keys, mac: opts.mac, labels: opts.keyLabels });
}

let subMenuIds = 0;

// A menu of `items` (see `menuLines`), shown and worked by the runtime's
// `showMenu`. `keys` of an item is a chord (drawn as key caps), a text or an
// element. `onChoose` (item) gets every press of an item that may be chosen;
// presses of disabled ones go nowhere, and an item with `children` opens
// them as its sub-menu, which follows it.
export function menu(items, { id, label, mac = false, keyLabels, onChoose } = {}) {
  const m = el('div', { class: 'bt-menu', role: 'menu', id: id ?? null, 'aria-label': label ?? MENU_EN.label, tabindex: '-1' });
  for (const l of menuLines(items)) {
    if (l.kind === 'separator') {
      m.append(el('div', { class: 'bt-menu__sep', role: 'separator' }));
      continue;
    }
    if (l.kind === 'note') {
      m.append(el('div', { class: 'bt-menu__note', role: 'none', text: l.text }));
      continue;
    }
    const sub = l.sub ? menu(l.item.children, { id: `bt-menu-sub-${++subMenuIds}`, label: l.label, mac, keyLabels, onChoose }) : null;
    const b = el('button', {
      type: 'button', role: l.role, class: cx('bt-menu__item', l.danger && 'bt-menu__item--danger', l.sub && 'bt-menu__item--sub'),
      'data-action': l.item.id ?? null, 'aria-checked': l.checked == null ? null : String(l.checked),
      disabled: l.disabled && !l.focusable, 'aria-disabled': l.disabled && l.focusable ? 'true' : null,
      'aria-haspopup': sub ? 'menu' : null, 'aria-expanded': sub ? 'false' : null, 'aria-controls': sub?.id ?? null,
    });
    b.append(el('span', { class: 'bt-menu__mark', 'aria-hidden': 'true' }));
    if (l.item.icon) b.append(icon(l.item.icon));
    b.append(el('span', { class: 'bt-menu__text' }, el('span', { class: 'bt-menu__label', text: l.label }),
      l.second ? el('span', { class: 'bt-menu__second', text: l.second }) : null));
    const keys = keysOf(l.item.keys, { mac, keyLabels });
    if (keys) b.append(el('span', { class: 'bt-menu__keys' }, keys));
    if (sub) b.append(el('span', { class: 'bt-menu__subarrow', 'aria-hidden': 'true', text: '▸' }));
    if (!sub) b.addEventListener('click', () => { if (!l.disabled) onChoose?.(l.item); });
    m.append(b);
    if (sub) {
      sub.classList.add('bt-menu--sub');
      sub.hidden = true;
      m.append(sub);
    }
  }
  return m;
}

// ---- fields ----

let fieldIds = 0;

// A labelled form control with its hint and its error line under it, both
// read as the control's description; an error marks the control invalid.
// The control keeps an id it has, else gets one for the label.
export function field({ label, control, hint, error, className } = {}) {
  const id = control.id || (control.id = `bt-field-${++fieldIds}`);
  const hintEl = hint ? el('p', { class: 'bt-field__hint', id: `${id}-hint`, text: hint }) : null;
  const errorEl = error ? el('p', { class: 'bt-field__error', id: `${id}-error`, role: 'alert', text: error }) : null;
  const described = [hintEl, errorEl].filter(Boolean).map((x) => x.id);
  if (described.length) control.setAttribute('aria-describedby', described.join(' '));
  else control.removeAttribute('aria-describedby');
  if (error) control.setAttribute('aria-invalid', 'true');
  else control.removeAttribute('aria-invalid');
  return el('div', { class: cx('bt-field', className) }, el('label', { class: 'bt-field__label', for: id, text: label }), control, hintEl, errorEl);
}

// ---- notices ----

// A notice laid over a region: a title (a text or nodes), the lines under
// it and a row of actions. The tone colours its edge: "error", "accent";
// `solid` fills its ground with the tone too, and `stacked` sets its
// actions one under another, for labels too long to share a line.
export function notice({ tone, title, body = [], actions = [], role, solid = false, stacked = false, className } = {}) {
  return el('div', { class: cx('bt-notice', tone && `bt-notice--${tone}`, solid && 'bt-notice--solid', stacked && 'bt-notice--stacked', className), role },
    title != null ? el('p', { class: 'bt-notice__title' }, ...[title].flat()) : null,
    ...[body].flat(),
    actions.length ? el('div', { class: 'bt-notice__actions' }, ...actions) : null);
}

// ---- dialogs ----

let modalTitles = 0;

// A modal dialog, not yet shown: its title (which names it), its body (a
// text or nodes) and a row of actions; `titleId` names the title element.
// `wide` lets a wide body take the window's width; `hold` keeps it open
// when a press outside it would close it. Shown with `showModal`; the
// runtime's `dialog.bt-modal` behaviour closes it from outside.
export function modal({ id, title, titleId, body, actions = [], className, role = 'dialog', hold = false, wide = false } = {}) {
  const d = el('dialog', { class: cx('bt-modal', wide && 'bt-modal--wide', className), id: id ?? null, role, 'data-bt-modal-hold': hold || null });
  const inner = el('div', { class: 'bt-modal__inner' });
  if (title) {
    const h = el('h2', { class: 'bt-modal__title', id: titleId ?? `bt-modal-title-${++modalTitles}`, text: title });
    d.setAttribute('aria-labelledby', h.id);
    inner.append(h);
  }
  if (body != null) inner.append(...[typeof body === 'string' ? el('p', { class: 'bt-modal__text', text: body }) : body].flat());
  if (actions.length) inner.append(el('div', { class: 'bt-modal__actions' }, ...actions));
  d.append(inner);
  hydrate(d);
  return d;
}

// ---- switches ----

// A switch with its label: a button of role "switch" brought to life as
// `[data-bt-switch]` is, calling `onChange` (checked) on each flip.
export function toggle({ label, checked = false, disabled = false, onChange, className } = {}) {
  const b = el('button', { type: 'button', role: 'switch', class: cx('bt-toggle', className), 'data-bt-switch': true,
    'aria-checked': String(!!checked), disabled },
  el('span', { class: 'bt-toggle__track', 'aria-hidden': 'true' }, el('span', { class: 'bt-toggle__thumb' })),
  label != null ? el('span', { class: 'bt-toggle__label', text: label }) : null);
  if (onChange) b.addEventListener('bt:switch', (e) => onChange(e.detail.checked));
  hydrate(b);
  return b;
}

// ---- element helpers ----

// Puts children at the end of `parent`: nodes as they are, anything else
// as text, arrays flattened; null, undefined and false are left out, so a
// part that is not wanted can be written `cond && part`.
export function append(parent, ...children) {
  for (const c of children.flat(Infinity)) {
    if (c == null || c === false) continue;
    parent.append(typeof c === 'object' ? c : String(c));
  }
  return parent;
}

const SVG_NS = 'http://www.w3.org/2000/svg';

// A drawing of the kit's own (never text that came from elsewhere) as an
// SVG element with the given attributes.
export function svg(inner, attrs = {}) {
  const s = document.createElementNS(SVG_NS, 'svg');
  for (const [k, v] of Object.entries(attrs)) if (v != null) s.setAttribute(k, String(v));
  s.innerHTML = inner;
  return s;
}

// Patches that touch a node only when the value differs, so drawing the
// same data again changes nothing that observers, the heartbeat's watch or
// a screen reader would notice.
export function setText(node, text) {
  const s = text == null ? '' : String(text);
  if (node.textContent !== s) node.textContent = s;
  return node;
}

// An attribute set to the value (true: present and empty), or removed for
// null, undefined and false.
export function setAttr(node, name, value) {
  if (value == null || value === false) {
    if (node.hasAttribute(name)) node.removeAttribute(name);
  } else {
    const s = value === true ? '' : String(value);
    if (node.getAttribute(name) !== s) node.setAttribute(name, s);
  }
  return node;
}

export function setClass(node, name, on) {
  node.classList.toggle(name, !!on);
  return node;
}

// ---- busy and progress ----

// Whether the user asked for reduced motion; the heartbeat then rests.
export { prefersReducedMotion as reducedMotion } from './ui.js';

// A spinner, turned a step on every beat of the heartbeat; with `label` it
// is read as that, else it is decoration beside a text that says what runs.
export function spinner({ label, className } = {}) {
  return el('span', { class: cx('bt-spinner', className), role: label ? 'img' : null, 'aria-label': label ?? null,
    'aria-hidden': label ? null : 'true' });
}

// A progress bar: `value` of `max`, clamped, or `indeterminate` when how
// far it got is not known, which moves with the heartbeat. `tone` ("ok",
// "error", "muted") colours the bar; the accent otherwise.
export function progress({ label, className, ...state } = {}) {
  const p = el('div', { class: cx('bt-progress', className), role: 'progressbar', 'aria-label': label ?? null, 'aria-valuemin': '0' },
    el('span', { class: 'bt-progress__bar' }));
  return setProgress(p, state);
}

const PROGRESS_TONES = ['ok', 'error', 'muted'];

// Moves a progress bar to a new state in place, so its bar slides there.
export function setProgress(p, { value = 0, max = 100, indeterminate = false, tone } = {}) {
  const top = Number(max) > 0 ? Number(max) : 100;
  const now = Math.max(0, Math.min(top, Number(value) || 0));
  setClass(p, 'bt-progress--indeterminate', indeterminate);
  for (const t of PROGRESS_TONES) setClass(p, `bt-progress--${t}`, tone === t);
  setAttr(p, 'aria-valuemax', String(top));
  setAttr(p, 'aria-valuenow', indeterminate ? null : String(now));
  p.firstChild.style.width = indeterminate ? '' : `${(now / top) * 100}%`;
  return p;
}

const busyButtons = new WeakMap(); // button -> {label, disabled} from before it was busy

const isIconButton = (b) => b.classList.contains('bt-btn--icon') && b.hasAttribute('aria-label');

// The text of a button's label: its own text, or the name of an icon button.
function buttonLabel(b) {
  if (isIconButton(b)) return b.getAttribute('aria-label');
  return [...b.childNodes].filter((n) => n.nodeType === 3).map((n) => n.data).join('');
}

// Puts `label` in place of a button's own text and keeps its icon and
// spinner; an icon button takes it as its name and its tip.
export function setButtonLabel(b, label) {
  const text = String(label ?? '');
  if (isIconButton(b)) {
    setAttr(b, 'aria-label', text);
    setAttr(b, 'data-bt-tip', text);
    return b;
  }
  const [first, ...rest] = [...b.childNodes].filter((n) => n.nodeType === 3);
  for (const n of rest) n.remove();
  if (first) {
    if (first.data !== text) first.data = text;
  } else b.append(text);
  return b;
}

// Marks a button busy while what it started runs: `aria-busy` (which the
// heartbeat driver's `beatWhileBusy` holds on), disabled, a spinner before
// its label and, with `label`, that label instead of its own. Not busy
// again, it gets back its label and whether it was disabled.
export function setButtonBusy(b, busy, { label } = {}) {
  const was = busyButtons.get(b);
  if (busy) {
    if (!was) busyButtons.set(b, { label: buttonLabel(b), disabled: b.disabled });
    setAttr(b, 'aria-busy', 'true');
    b.disabled = true;
    if (!b.querySelector(':scope > .bt-spinner')) b.prepend(spinner());
    if (label != null) setButtonLabel(b, label);
    return b;
  }
  setAttr(b, 'aria-busy', null);
  b.querySelector(':scope > .bt-spinner')?.remove();
  if (was) {
    busyButtons.delete(b);
    b.disabled = was.disabled;
    setButtonLabel(b, was.label);
  }
  return b;
}

// ---- message dialogs ----

export const MODAL_MESSAGE_EN = Object.freeze({ confirm: 'OK', cancel: 'Cancel' });
const modalMessages = new WeakMap(); // dialog -> {busy}

// A dialog that says one thing and asks for a decision: its title, the
// message, a quieter detail line, Cancel and the confirming button
// (primary, or dangerous when `danger`). data {title, titleId, message,
// detail, danger, busy, labels {confirm, cancel}}: while `busy` the
// confirming button shows it is at work and neither can be pressed.
// handlers {onConfirm, onCancel}. Shown with `showModal`, or by the page's
// dialog stack.
export const ModalMessage = Object.freeze({
  create(data = {}, handlers = {}) {
    const cancel = el('button', { type: 'button', class: 'bt-btn bt-modal__cancel', onClick: () => handlers.onCancel?.() });
    const confirm = el('button', { type: 'button', class: 'bt-btn bt-modal__confirm', onClick: () => handlers.onConfirm?.() });
    const d = modal({ title: data.title, titleId: data.titleId, className: cx('bt-modal--message', data.className),
      body: [el('p', { class: 'bt-modal__text' }), el('p', { class: 'bt-modal__detail' })], actions: [cancel, confirm] });
    modalMessages.set(d, { busy: false });
    return ModalMessage.update(d, data);
  },
  update(d, data = {}) {
    const labels = { ...MODAL_MESSAGE_EN, ...data.labels };
    const st = modalMessages.get(d);
    const q = (name) => d.querySelector(`.bt-modal__${name}`);
    const title = q('title');
    if (title) setText(title, data.title);
    setText(q('text'), data.message);
    const detail = q('detail');
    setText(detail, data.detail);
    detail.hidden = !data.detail;
    const [cancel, confirm] = [q('cancel'), q('confirm')];
    setText(cancel, labels.cancel);
    setClass(confirm, 'bt-btn--danger', !!data.danger);
    setClass(confirm, 'bt-btn--primary', !data.danger);
    const busy = !!data.busy;
    if (st.busy && !busy) setButtonBusy(confirm, false);
    setButtonLabel(confirm, labels.confirm);
    if (busy && !st.busy) setButtonBusy(confirm, true);
    cancel.disabled = busy;
    st.busy = busy;
    return d;
  },
});

export const modalMessage = (opts = {}) => ModalMessage.create(opts, opts);

// ---- badges, chips and pick buttons ----

// A small count or word beside a label, quieter than the label; `label`
// says it in words where the bare number would not.
export function badge({ text, label, className } = {}) {
  return el('span', { class: cx('bt-badge', className), 'aria-label': label ?? null, text: text == null ? null : String(text) });
}

const badgeButtons = new WeakMap(); // button -> data

// A badge that is a button: a short text (a number) on a ground of its
// `colour`, its `label` both its name and its tip. data {text, colour,
// label, className}; handlers {onClick (data)}.
export const BadgeButton = Object.freeze({
  create(data = {}, handlers = {}) {
    const b = el('button', { type: 'button', class: cx('bt-badgebtn', data.className) });
    b.addEventListener('click', () => handlers.onClick?.(badgeButtons.get(b)));
    return BadgeButton.update(b, data);
  },
  update(b, data = {}) {
    badgeButtons.set(b, data);
    setText(b, data.text);
    setAttr(b, 'aria-label', data.label);
    setAttr(b, 'data-bt-tip', data.label);
    if (data.colour) b.style.setProperty('--bt-badge', data.colour);
    else b.style.removeProperty('--bt-badge');
    return b;
  },
});

export const badgeButton = (opts = {}) => BadgeButton.create(opts, opts);

// A chip: a pill that is pressed or not, as a filter that is on, with an
// optional count after its label. {label (a text or nodes), value, pressed,
// count, name (its accessible name, where the label does not say it all),
// tip, disabled, data (data attributes), onClick, className}.
export function chip({ label, value, pressed = false, count, name, tip, disabled = false, data, onClick, className } = {}) {
  const b = el('button', { type: 'button', class: cx('bt-chip', className), 'data-value': value ?? null, 'aria-pressed': String(!!pressed),
    'aria-label': name ?? null, 'data-bt-tip': tip ?? null, disabled, onClick },
  label, count != null ? badge({ text: count, className: 'bt-chip__count' }) : null);
  for (const [k, v] of Object.entries(data ?? {})) b.dataset[k] = v;
  return b;
}

// A row of chips, a group named by `label`: items as `chip` takes them;
// `onPick` (value) gets the press of any item without its own `onClick`.
export function chipRow({ items = [], label, onPick, className } = {}) {
  return el('div', { class: cx('bt-chiprow', className), role: 'group', 'aria-label': label ?? null },
    items.map((it) => chip({ ...it, onClick: it.onClick ?? (onPick ? () => onPick(it.value) : undefined) })));
}

// A button that shows what was picked (a folder's or a file's name) or,
// before anything is, its placeholder, with the whole path as its tip.
// data {text, placeholder, tip, icon (a type mark before it, as "file"),
// className}; handlers {onClick}.
export const PickButton = Object.freeze({
  create(data = {}, handlers = {}) {
    const b = el('button', { type: 'button', class: cx('bt-pick', data.className), onClick: handlers.onClick },
      el('span', { class: 'bt-pick__text' }));
    return PickButton.update(b, data);
  },
  update(b, data = {}) {
    const picked = data.text != null && data.text !== '';
    setClass(b, 'bt-pick--empty', !picked);
    setText(b.querySelector('.bt-pick__text'), picked ? data.text : data.placeholder);
    setAttr(b, 'data-bt-tip', data.tip || null);
    const had = b.querySelector(':scope > .bt-type-mark');
    if (had && !had.classList.contains(`bt-type-mark--${data.icon}`)) had.remove();
    if (data.icon && !b.querySelector(':scope > .bt-type-mark')) {
      const mark = typeMark(data.icon, 14);
      if (mark) b.prepend(mark);
    }
    return b;
  },
});

export const pickButton = (opts = {}) => PickButton.create(opts, { onClick: opts.onClick });

// ---- tiles ----

// The picture of a tile: an image from `src`, or a given element.
export function tileIco(icon) {
  if (!icon) return null;
  if (typeof icon === 'object' && icon.nodeType) return icon;
  return el('img', { class: 'bt-tile__ico', src: String(icon), alt: '', 'aria-hidden': 'true', width: '24', height: '24' });
}

// The tile that stands for choosing nothing.
export const noneTile = ({ label, value = '' } = {}) => ({ value, label, none: true });

// A picker of tiles, one of which is chosen: a radio group that the arrows
// move through; `onPick` (value) gets every choice ("bt:tilepick").
export function tilePicker({ items = [], value, label, onPick, className } = {}) {
  const box = el('div', { class: cx('bt-tilepicker', className), role: 'radiogroup', 'aria-label': label ?? null, 'data-bt-tilepicker': true });
  for (const it of items) {
    box.append(el('button', { type: 'button', role: 'radio', class: cx('bt-tile', it.none && 'bt-tile--none'), 'data-value': it.value,
      'aria-checked': String(it.value === value), disabled: !!it.disabled },
    it.none ? el('span', { class: 'bt-tile__ico bt-tile__ico--none', 'aria-hidden': 'true' }) : tileIco(it.icon),
    el('span', { class: 'bt-tile__label', text: it.label })));
  }
  if (onPick) box.addEventListener('bt:tilepick', (e) => onPick(e.detail.value));
  hydrate(box);
  return box;
}

// ---- tabs ----

// A strip of tabs: items {id, label (text or nodes), selected, disabled,
// className, data (data attributes)}; the selected tab is the strip's tab
// stop and `onChange` (id) gets every choice ("bt:tabchange").
export function tabs({ items = [], label, className, onChange } = {}) {
  const list = el('div', { class: cx('bt-tabs', className), role: 'tablist', 'aria-label': label ?? null, 'data-bt-tabs': true });
  for (const it of items) {
    const b = el('button', { type: 'button', role: 'tab', class: cx('bt-tab', it.className), 'data-value': it.id,
      'aria-selected': String(!!it.selected), disabled: !!it.disabled });
    for (const [k, v] of Object.entries(it.data ?? {})) b.dataset[k] = v;
    b.append(...[it.label].flat().filter((x) => x != null));
    list.append(b);
  }
  if (onChange) list.addEventListener('bt:tabchange', (e) => onChange(e.detail.value));
  hydrate(list);
  return list;
}

// ---- repeaters ----

export const REPEATER_EN = Object.freeze({ remove: 'Remove' });

// The grid columns of a repeater: each column its width in rem when given,
// else a share of the room of at least 4rem, then the remove button's.
export function repeaterColumns(columns = []) {
  return [...columns.map((c) => (c.width ? `${c.width}rem` : 'minmax(4rem, 1fr)')), '2rem'].join(' ');
}

// Whether a repeater `width` px wide is too narrow for its columns side by
// side (with the remove button and the gaps); its rows then wrap.
export function repeaterNarrow(width, columns = [], remPx = 16) {
  const rem = columns.reduce((n, c) => n + (c.width || 4), 0) + 2 + columns.length * 0.25;
  return width > 0 && width < rem * remPx;
}

// Rows of fields under column heads (one grid, so every row lines up with
// the heads), each with a remove button and an error line of its own, the
// `empty` text when there are none, and an add button. Where the columns do
// not fit side by side, the heads go and each row wraps its fields.
// columns [{label, width}], rows [{cells: [nodes], error}], onAdd (),
// onRemove (row index); `addLabel`, `addClass` and `labels` ({remove}).
export function repeater({ columns = [], rows = [], empty, addLabel, addClass, onAdd, onRemove, labels, className } = {}) {
  const words = { ...REPEATER_EN, ...labels };
  const box = el('div', { class: cx('bt-repeater', className), role: 'group' });
  box.style.setProperty('--bt-repeater-cols', repeaterColumns(columns));
  if (rows.length && columns.some((c) => c.label)) {
    box.append(el('div', { class: 'bt-repeater__head', 'aria-hidden': 'true' },
      ...columns.map((c) => el('span', { class: 'bt-repeater__col', text: c.label ?? '' })), el('span')));
  }
  rows.forEach((row, i) => {
    const remove = iconButton({ label: words.remove, icon: 'close', className: 'bt-repeater__remove', onClick: () => onRemove?.(i) });
    row.cells.forEach((c, n) => { if (columns[n]?.width) c.style?.setProperty('--bt-repeater-w', `${columns[n].width}rem`); });
    box.append(el('div', { class: 'bt-repeater__row' }, ...row.cells, remove,
      row.error ? el('p', { class: 'bt-repeater__error', role: 'alert', text: row.error }) : null));
  });
  if (!rows.length && empty) box.append(el('p', { class: 'bt-repeater__empty', text: empty }));
  if (addLabel) box.append(el('button', { type: 'button', class: cx('bt-btn bt-btn--sm bt-repeater__add', addClass), text: addLabel, onClick: () => onAdd?.() }));
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(([e]) => {
      const remPx = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
      box.classList.toggle('bt-repeater--narrow', repeaterNarrow(e.contentRect.width, columns, remPx));
    }).observe(box);
  }
  return box;
}

// ---- find bar ----

export const FIND_SEARCHING_DELAY_MS = 150;
export const FIND_BAR_EN = Object.freeze({ bar: 'Find in pane', field: 'Find', prev: 'Previous match', next: 'Next match',
  close: 'Close find', searching: 'Searching…', none: 'No matches' });
const findBars = new WeakMap(); // bar -> {timer}

// The count a find bar shows now: a search still running says so only once
// it has taken `FIND_SEARCHING_DELAY_MS`, so a quick answer does not flicker.
export function findCountText(data, searchingFor = Infinity) {
  if (data.state !== 'searching') return data.count ?? '';
  return searchingFor >= FIND_SEARCHING_DELAY_MS ? data.count ?? '' : '';
}

// A find field with its count and the previous, next and close buttons.
// data {state ("idle", "searching", "found", "none"), count (text), query
// (given only when first drawn), labels}. Each action goes to `onFind`
// {action "query", "next", "prev" or "close", query}, else up as "bt:find":
// typing is "query", Enter "next", Shift+Enter "prev", Escape "close".
export const FindBar = Object.freeze({
  create(data = {}, handlers = {}) {
    const labels = { ...FIND_BAR_EN, ...data.labels };
    const bar = el('div', { class: 'bt-findbar', role: 'search', 'aria-label': labels.bar });
    const field = el('input', { type: 'search', class: 'bt-findbar__field', placeholder: labels.field, 'aria-label': labels.field });
    field.value = data.query ?? '';
    const send = (action) => {
      const detail = { action, query: field.value };
      if (handlers.onFind) handlers.onFind(detail);
      else bar.dispatchEvent(new CustomEvent('bt:find', { bubbles: true, detail }));
    };
    field.addEventListener('input', () => send('query'));
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        send(e.shiftKey ? 'prev' : 'next');
      } else if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        send('close');
      }
    });
    const small = (action, label, text) => {
      const b = button({ label, iconOnly: true, size: 'sm', onClick: () => send(action) });
      b.classList.add(`bt-findbar__${action}`);
      b.append(text);
      return b;
    };
    bar.append(field, el('span', { class: 'bt-findbar__count', 'aria-live': 'polite' }),
      small('prev', labels.prev, '\u2191'), small('next', labels.next, '\u2193'), small('close', labels.close, '\u00d7'));
    findBars.set(bar, { timer: null });
    return FindBar.update(bar, data);
  },
  update(bar, data = {}) {
    const st = findBars.get(bar);
    const count = bar.querySelector('.bt-findbar__count');
    bar.dataset.state = data.state ?? 'idle';
    clearTimeout(st.timer);
    st.timer = null;
    count.textContent = findCountText(data, 0);
    if (data.state === 'searching') {
      st.timer = setTimeout(() => {
        st.timer = null;
        count.textContent = findCountText(data);
      }, FIND_SEARCHING_DELAY_MS);
    }
    return bar;
  },
});

// ---- segments ----

// A segmented choice of a few values: a radio group the arrows move through;
// `onChange` (value) gets every choice ("bt:segchange").
export function seg({ items = [], value, label, onChange, className } = {}) {
  const box = el('div', { class: cx('bt-seg', className), role: 'radiogroup', 'aria-label': label ?? null, 'data-bt-seg': true });
  for (const it of items) {
    box.append(el('button', { type: 'button', role: 'radio', class: 'bt-seg__item', 'data-value': it.value,
      'aria-checked': String(it.value === value), disabled: !!it.disabled, text: it.label }));
  }
  if (onChange) box.addEventListener('bt:segchange', (e) => onChange(e.detail.value));
  hydrate(box);
  return box;
}

// ---- session rows ----

// The word a drawn state is read by: from `labels` (the page's language)
// when it has one, else the kit's own; an unknown state reads "unknown".
export function stateName(name, labels) {
  const s = STATES[name] ? name : 'unknown';
  return labels?.[s] ?? STATES[s].label;
}

export const SESSION_ROW_EN = Object.freeze({ actions: 'Actions', lastActivity: 'Last activity: {time}' });

// A row's labels: the kit's English table with the page's texts over it.
export function rowLabels(labels) {
  return { ...SESSION_ROW_EN, ...labels };
}

const fillIn = (text, params) => String(text).replace(/\{(\w+)\}/g, (m, k) => (params[k] != null ? String(params[k]) : m));

// One action of a row: a small button named by `id` (`data-action`), so
// the row can find it again to enable or disable it.
export function rowAction({ id, label, variant, disabled = false, onClick } = {}) {
  const b = button({ label, size: 'sm', variant, disabled, onClick });
  if (id) b.dataset.action = id;
  return b;
}

// The actions of a row, in a group at its end.
export function actionRow(actions = []) {
  return el('span', { class: 'bt-row__actions' }, ...actions);
}

// Enables or disables the action `id` of a row, leaving the others alone.
export function setRowActionDisabled(row, id, disabled) {
  const b = row.querySelector(`.bt-row__actions [data-action="${CSS.escape(id)}"]`);
  if (b) b.disabled = !!disabled;
  return b;
}

const sessionRows = new WeakMap(); // row -> {handlers, sig: {state, badges, actions}}

const rowSig = (x) => JSON.stringify(x ?? null);
// Sets a text only when it changed, so an update does not touch what stays.
function rowText(node, text) {
  const v = String(text ?? '');
  if (node && node.textContent !== v) node.textContent = v;
}

// The row of a running session in a machine's list. data {rid, sid, name,
// place, server (the place is a server), type, typeLabel, thirdParty,
// state, stateLabel, age {text, band, time}, unread, offline, maintainer,
// renaming, badges [{…}], actions [{id, label, variant, disabled}] (an
// ended row's), menu (a live row's Actions button), className, labels}.
// handlers {onOpen (event): a click outside the row's controls, or Enter or
// Space on the row; onAction (id, event); onMenu (button); badge (b) →
// element; renameField () → the field shown in place of the name while
// renaming}. An update patches the row in place; its badges and actions are
// drawn again only when they change, and a name being typed is left alone.
export const SessionRow = Object.freeze({
  create(data = {}, handlers = {}) {
    const row = el('li', { class: cx('bt-row bt-row--session', data.className), 'data-kind': 'session', tabindex: '0' });
    row.append(el('span', { class: 'bt-state' }),
      el('span', { class: 'bt-row__main' }, el('span', { class: 'bt-row__name' }),
        el('span', { class: 'bt-row__meta' }, el('span', { class: 'bt-row__place' }), el('span', { class: 'bt-row__type' }),
          el('span', { class: 'bt-row__age' }))),
      el('span', { class: 'bt-row__badges' }), actionRow());
    sessionRows.set(row, { handlers, sig: {} });
    row.addEventListener('click', (e) => {
      if (e.target.closest('button, input')) return;
      sessionRows.get(row).handlers.onOpen?.(e);
    });
    row.addEventListener('keydown', (e) => {
      if ((e.key === 'Enter' || e.key === ' ') && e.target === row) {
        e.preventDefault();
        row.click();
      }
    });
    return SessionRow.update(row, data);
  },
  update(row, data = {}) {
    const st = sessionRows.get(row);
    const labels = rowLabels(data.labels);
    row.dataset.rid = data.rid ?? '';
    row.dataset.sid = data.sid ?? '';
    row.dataset.state = data.state ?? 'unknown';
    row.dataset.age = data.age?.band ?? 'fresh';
    row.classList.toggle('bt-row--unread', !!data.unread);
    row.classList.toggle('bt-row--offline', !!data.offline);
    row.classList.toggle('bt-row--maintainer', !!data.maintainer);
    if (data.maintainer) row.dataset.part = 'maintainer';
    else delete row.dataset.part;
    const glyph = [data.state, data.stateLabel ?? stateName(data.state)];
    if (rowSig(glyph) !== st.sig.state) {
      st.sig.state = rowSig(glyph);
      row.firstElementChild.replaceWith(state(glyph[0], { label: glyph[1] }));
    }
    const main = row.querySelector('.bt-row__main');
    const slot = main.firstElementChild;
    if (data.renaming) {
      if (slot.classList.contains('bt-row__name')) slot.replaceWith(st.handlers.renameField?.() ?? slot);
    } else if (!slot.classList.contains('bt-row__name')) slot.replaceWith(el('span', { class: 'bt-row__name' }));
    rowText(main.querySelector('.bt-row__name'), data.name);
    const place = main.querySelector('.bt-row__place');
    rowText(place, data.place);
    place.toggleAttribute('data-server', !!data.server);
    const type = main.querySelector('.bt-row__type');
    const typeKey = rowSig([data.type, data.typeLabel, data.thirdParty !== false]);
    if (type.dataset.sig !== typeKey) {
      type.dataset.sig = typeKey;
      type.replaceChildren(...[typeMark(data.type, 12, { thirdParty: data.thirdParty !== false }), data.typeLabel ?? typeName(data.type)]
        .filter((x) => x != null));
    }
    const age = main.querySelector('.bt-row__age');
    rowText(age, data.age?.text);
    age.hidden = !data.age?.text;
    if (data.age?.text && data.age.time != null) age.dataset.btTip = fillIn(labels.lastActivity, { time: data.age.time });
    else delete age.dataset.btTip;
    const badges = data.badges ?? [];
    if (rowSig(badges) !== st.sig.badges) {
      st.sig.badges = rowSig(badges);
      row.querySelector('.bt-row__badges').replaceChildren(...badges.map((b) => st.handlers.badge?.(b)).filter(Boolean));
    }
    // rebuilt only when the set of actions changes, so a focused one stays
    const acts = [(data.actions ?? []).map(({ id, label, variant }) => ({ id, label, variant })), !!data.menu, labels.actions];
    if (rowSig(acts) !== st.sig.actions) {
      st.sig.actions = rowSig(acts);
      const on = (id) => (e) => sessionRows.get(row).handlers.onAction?.(id, e);
      const list = acts[0].map((a) => rowAction({ ...a, onClick: on(a.id) }));
      if (acts[1]) {
        list.push(iconButton({ label: labels.actions, icon: 'more', className: 'bt-row__menu',
          onClick: (e) => sessionRows.get(row).handlers.onMenu?.(e.currentTarget) }));
      }
      row.querySelector('.bt-row__actions').replaceChildren(...list);
    }
    for (const a of data.actions ?? []) setRowActionDisabled(row, a.id, a.disabled);
    return row;
  },
});

export const sessionRow = (opts = {}) => SessionRow.create(opts, opts);

// ---- resume rows ----

const resumeRows = new WeakMap(); // row -> {handlers, sig: {lead, main, actions}}

// What stands before a resume row's name: a state glyph {state, label}, a
// plain mark {mark} (decoration) or an element the page drew.
function rowLead(lead) {
  if (lead?.nodeType) return lead;
  if (lead?.state) return state(lead.state, { label: lead.label });
  return el('span', { class: 'bt-row__lead', 'aria-hidden': 'true', text: lead?.mark ?? '' });
}

// A row that opens, resumes or starts something not running here: a
// session to restore, a recent conversation, a recent folder, a connection.
// data {kind, data (its data attributes), lead, name, meta [{part (its
// class: "type", "place", "where", "verb", "moved", "age"), text}],
// actions [{id, label, variant, disabled}], more (elements after the
// actions), tip, disabled, focusable (default true), className}. handlers
// {onOpen (event): a click outside its controls, or Enter or Space on the
// row; onAction (id, event)}. An update patches the row in place.
export const ResumeRow = Object.freeze({
  create(data = {}, handlers = {}) {
    const row = el('li', { class: cx('bt-row bt-row--resume', data.className), 'data-kind': data.kind ?? null });
    row.append(el('span', { class: 'bt-row__lead' }), el('span', { class: 'bt-row__main' }), actionRow());
    resumeRows.set(row, { handlers, sig: {} });
    row.addEventListener('click', (e) => {
      if (e.target.closest('button, input')) return;
      resumeRows.get(row).handlers.onOpen?.(e);
    });
    row.addEventListener('keydown', (e) => {
      if ((e.key === 'Enter' || e.key === ' ') && e.target === row) {
        e.preventDefault();
        row.click();
      }
    });
    return ResumeRow.update(row, data);
  },
  update(row, data = {}) {
    const st = resumeRows.get(row);
    for (const [k, v] of Object.entries(data.data ?? {})) {
      if (v == null) delete row.dataset[k];
      else row.dataset[k] = String(v);
    }
    if (data.focusable === false) row.removeAttribute('tabindex');
    else row.tabIndex = 0;
    if (data.tip) row.dataset.btTip = data.tip;
    else delete row.dataset.btTip;
    if (data.disabled) row.setAttribute('aria-disabled', 'true');
    else row.removeAttribute('aria-disabled');
    const leadSig = data.lead?.nodeType ? null : rowSig(data.lead);
    if (leadSig == null || leadSig !== st.sig.lead) {
      st.sig.lead = leadSig;
      row.firstElementChild.replaceWith(rowLead(data.lead));
    }
    const main = [data.name, data.meta ?? []];
    if (rowSig(main) !== st.sig.main) {
      st.sig.main = rowSig(main);
      row.querySelector('.bt-row__main').replaceChildren(el('span', { class: 'bt-row__name', text: data.name ?? '' }),
        el('span', { class: 'bt-row__meta' }, ...main[1].filter((m) => m?.text).map((m) => el('span', { class: `bt-row__${m.part}`, text: m.text }))));
    }
    const acts = (data.actions ?? []).map(({ id, label, variant }) => ({ id, label, variant }));
    if (data.more || rowSig(acts) !== st.sig.actions) {
      st.sig.actions = rowSig(acts);
      const on = (id) => (e) => resumeRows.get(row).handlers.onAction?.(id, e);
      row.querySelector('.bt-row__actions').replaceChildren(...acts.map((a) => rowAction({ ...a, onClick: on(a.id) })), ...(data.more ?? []));
    }
    for (const a of data.actions ?? []) setRowActionDisabled(row, a.id, a.disabled);
    row.querySelector('.bt-row__actions').hidden = !acts.length && !data.more?.length;
    return row;
  },
});

export const resumeRow = (opts = {}) => ResumeRow.create(opts, opts);

// ---- machine cards ----

// A machine's connection as a coloured word: "open", "connecting" or
// "closed" (anything else is drawn as closed), read by `label`.
export function connDot({ status, label } = {}) {
  const s = status === 'open' || status === 'connecting' ? status : 'closed';
  return el('span', { class: cx('bt-conn', `bt-conn--${s}`), 'data-conn': s, text: label ?? CONN_LABEL[s] });
}

export const CONN_CARD_EN = Object.freeze({
  expand: 'Expand', collapse: 'Collapse', menu: 'Machine — {label}', maintainer: 'Open DU Rezezivovu',
  locked: 'Pairing under this name is locked',
  lockedTip: 'Within 15 minutes, someone tried {n} times to pair another machine under this name. The name belongs to this machine in hub.toml, so the hub accepted none of the attempts and turns new ones away until it restarts. This machine keeps working. If that other machine is yours, pair it under a different name.',
  ...CONN_LABEL,
});

const connCards = new WeakMap(); // card -> handlers

// A machine's card: its head (fold toggle, name, pairing lock, connection,
// summary, machine menu and maintainer buttons) over a body the page fills.
// data {rid, status, conn ("open", "connecting", "closed"), name,
// collapsed, locked (failed pairings, 0 for none), summary, menu,
// maintainer, className, labels}; handlers {onFold (), onMenu (button),
// onMaintainer ()}. An update patches the head in place, so a focused
// control in it keeps the focus.
export const ConnCard = Object.freeze({
  create(data = {}, handlers = {}) {
    const card = el('section', { class: cx('bt-conncard', data.className) });
    const fold = iconButton({ label: CONN_CARD_EN.collapse, icon: 'open', className: 'bt-conncard__fold',
      onClick: () => connCards.get(card).onFold?.() });
    card.append(el('header', { class: 'bt-conncard__head' }, fold, el('span', { class: 'bt-conncard__name' }),
      el('span', { class: 'bt-conncard__lock', role: 'img' }), connDot({}), el('span', { class: 'bt-conncard__summary' })));
    connCards.set(card, handlers);
    return ConnCard.update(card, data);
  },
  update(card, data = {}) {
    const labels = { ...CONN_CARD_EN, ...data.labels };
    const name = String(data.name ?? '');
    card.dataset.rid = data.rid ?? '';
    card.dataset.status = data.status ?? '';
    card.setAttribute('aria-label', name);
    const head = card.querySelector('.bt-conncard__head');
    const fold = head.querySelector('.bt-conncard__fold');
    const foldLabel = data.collapsed ? labels.expand : labels.collapse;
    fold.setAttribute('aria-label', foldLabel);
    fold.dataset.btTip = foldLabel;
    fold.setAttribute('aria-expanded', String(!data.collapsed));
    const ico = data.collapsed ? 'shut' : 'open';
    if (!fold.querySelector(`.bt-ico--${ico}`)) fold.replaceChildren(icon(ico));
    rowText(head.querySelector('.bt-conncard__name'), name);
    const lock = head.querySelector('.bt-conncard__lock');
    lock.hidden = !(data.locked > 0);
    lock.setAttribute('aria-label', labels.locked);
    if (data.locked > 0) lock.dataset.btTip = fillIn(labels.lockedTip, { n: data.locked });
    else delete lock.dataset.btTip;
    const conn = connDot({ status: data.conn, label: labels[data.conn] });
    const had = head.querySelector('.bt-conn');
    if (had.className !== conn.className || had.textContent !== conn.textContent) had.replaceWith(conn);
    rowText(head.querySelector('.bt-conncard__summary'), data.summary);
    const tool = (cls, want, make) => {
      let b = head.querySelector(`.${cls}`);
      if (!want) return b?.remove();
      if (!b) head.append((b = make()));
      return b;
    };
    const menuLabel = fillIn(labels.menu, { label: name });
    const menu = tool('bt-conncard__menu', data.menu, () => iconButton({ label: menuLabel, icon: 'more', className: 'bt-conncard__menu',
      onClick: (e) => connCards.get(card).onMenu?.(e.currentTarget) }));
    if (menu) {
      menu.setAttribute('aria-label', menuLabel);
      menu.dataset.btTip = menuLabel;
    }
    tool('bt-conncard__maintainer', data.maintainer, () => iconButton({ label: labels.maintainer, icon: 'wrench',
      className: 'bt-conncard__maintainer', onClick: () => connCards.get(card).onMaintainer?.() }));
    // the maintainer button stands last
    const m = head.querySelector('.bt-conncard__maintainer');
    if (m && m !== head.lastElementChild) head.append(m);
    return card;
  },
});

export const connCard = (opts = {}) => ConnCard.create(opts, opts);

// ---- machine tabs ----

export const RUNNER_TABS_EN = Object.freeze({ newSession: 'New session' });

// The button that opens and closes a machine's new-session panel.
export function newSessionButton({ label = RUNNER_TABS_EN.newSession, expanded = false, disabled = false, onClick } = {}) {
  return el('button', { type: 'button', class: 'bt-newsession', 'aria-expanded': String(!!expanded), disabled, onClick }, '+ ', label);
}

const runnerTabStrips = new WeakMap(); // strip -> {handlers, sig}

// A machine card's tabs, each with its count and an attention mark, and
// the new-session button after them. data {items [{id, label, count,
// attention}], selected, newSession (null for none, else {expanded,
// disabled}), className, labels}; handlers {onTab (id), onNew ()}. An
// update redraws the tabs only when they change.
export const RunnerTabs = Object.freeze({
  create(data = {}, handlers = {}) {
    const strip = el('div', { class: cx('bt-rtabs', data.className) });
    runnerTabStrips.set(strip, { handlers, sig: null });
    return RunnerTabs.update(strip, data);
  },
  update(strip, data = {}) {
    const st = runnerTabStrips.get(strip);
    const labels = { ...RUNNER_TABS_EN, ...data.labels };
    const items = (data.items ?? []).map(({ id, label, count, attention }) => ({ id, label, count: count ?? null, attention: !!attention }));
    const sig = rowSig([items, data.selected]);
    if (sig !== st.sig) {
      st.sig = sig;
      const had = strip.querySelector('.bt-rtabs__list')?.contains(document.activeElement) ? document.activeElement.dataset.value : null;
      const list = tabs({ className: 'bt-rtabs__list', onChange: (id) => runnerTabStrips.get(strip).handlers.onTab?.(id),
        items: items.map((it) => ({ id: it.id, selected: it.id === data.selected, data: { tab: it.id },
          className: cx('bt-rtabs__tab', it.attention && 'bt-rtabs__tab--attention'),
          label: [it.label, it.count != null ? el('span', { class: 'bt-rtabs__count', text: String(it.count) }) : null] })) });
      const old = strip.querySelector('.bt-rtabs__list');
      if (old) old.replaceWith(list);
      else strip.prepend(list);
      if (had != null) list.querySelector(`[data-value="${CSS.escape(had)}"]`)?.focus({ preventScroll: true });
    }
    let plus = strip.querySelector('.bt-newsession');
    if (!data.newSession) plus?.remove();
    else {
      if (!plus) strip.append((plus = newSessionButton({ label: labels.newSession, onClick: () => runnerTabStrips.get(strip).handlers.onNew?.() })));
      plus.setAttribute('aria-expanded', String(!!data.newSession.expanded));
      plus.disabled = !!data.newSession.disabled;
      rowText(plus.lastChild, labels.newSession);
    }
    return strip;
  },
});

export const runnerTabs = (opts = {}) => RunnerTabs.create(opts, opts);

// ---- pane bars ----

export const SESSIONBAR_EN = Object.freeze({ actions: 'Session actions', detail: 'Detail & settings', back: 'Back to terminal' });

const sessionbars = new WeakMap(); // bar -> {handlers, sig: {state, type}}

// The bar over a pane: its number, the session's state, name and type, the
// detail toggle, a place for the pane's find bar and the session actions
// button; the bar is the pane's drag handle. data {num (0 for none), state,
// stateLabel, name, type, detail (null for no toggle, else whether the
// detail shows), className, labels}; handlers {onDetail (), onMenu
// (button), onDragStart (event), onDragEnd (event), typeIcon (type) →
// the type's mark or null}. An update patches the bar in place, so its
// buttons and the find bar keep the focus.
export const Sessionbar = Object.freeze({
  create(data = {}, handlers = {}) {
    const bar = el('div', { class: cx('bt-sessionbar', data.className), draggable: 'true' });
    const call = (name) => (x) => sessionbars.get(bar).handlers[name]?.(x);
    bar.append(el('span', { class: 'bt-sessionbar__num' }), el('span', { class: 'bt-state' }), el('span', { class: 'bt-sessionbar__name' }),
      el('span', { class: 'bt-sessionbar__type' }),
      el('button', { type: 'button', class: 'bt-sessionbar__face', text: '\u2699', onClick: () => call('onDetail')() }),
      el('span', { class: 'bt-sessionbar__find' }),
      iconButton({ label: SESSIONBAR_EN.actions, icon: 'more', className: 'bt-sessionbar__menu', onClick: (e) => call('onMenu')(e.currentTarget) }));
    bar.addEventListener('dragstart', (e) => {
      if (!e.target.closest?.('button')) call('onDragStart')(e);
    });
    bar.addEventListener('dragend', (e) => call('onDragEnd')(e));
    sessionbars.set(bar, { handlers, sig: {} });
    return Sessionbar.update(bar, data);
  },
  update(bar, data = {}) {
    const st = sessionbars.get(bar);
    const labels = { ...SESSIONBAR_EN, ...data.labels };
    const num = bar.querySelector('.bt-sessionbar__num');
    rowText(num, data.num ? String(data.num) : '');
    num.hidden = !data.num;
    const glyph = [data.state, data.stateLabel ?? stateName(data.state)];
    if (rowSig(glyph) !== st.sig.state) {
      st.sig.state = rowSig(glyph);
      num.nextElementSibling.replaceWith(state(glyph[0], { label: glyph[1] }));
    }
    rowText(bar.querySelector('.bt-sessionbar__name'), data.name);
    const type = bar.querySelector('.bt-sessionbar__type');
    type.hidden = !data.type;
    if (rowSig([data.type, data.typeLabel]) !== st.sig.type) {
      st.sig.type = rowSig([data.type, data.typeLabel]);
      type.replaceChildren(...(data.type ? [st.handlers.typeIcon?.(data.type) ?? data.typeLabel ?? typeName(data.type)] : []));
    }
    const face = bar.querySelector('.bt-sessionbar__face');
    face.hidden = data.detail == null;
    const faceLabel = data.detail ? labels.back : labels.detail;
    face.setAttribute('aria-pressed', String(!!data.detail));
    face.setAttribute('aria-label', faceLabel);
    face.dataset.btTip = faceLabel;
    const menu = bar.querySelector('.bt-sessionbar__menu');
    menu.setAttribute('aria-label', labels.actions);
    menu.dataset.btTip = labels.actions;
    return bar;
  },
});

export const sessionbar = (opts = {}) => Sessionbar.create(opts, opts);

// ---- empty panes ----

export const EMPTY_PANE_EN = Object.freeze({ title: 'Empty pane', dragOnly: 'Drag a session here from the sidebar',
  orDrag: 'Or drag a session here from the sidebar', machine: 'Machine', newSession: 'New session', openSession: 'Open a session…',
  noSessions: 'No sessions on this machine', close: 'Close' });

const emptyPanes = new WeakMap(); // pane -> handlers

// What an empty pane offers: a choice of machine, and two disclosures, one
// with the machine's new-session panel (filled by the page), one with its
// running sessions to pick from; without `may` only the hint to drag a
// session in. data {may, runners [{rid, label}], rid, panel ("new",
// "open" or null), sessions [{sid, name, state, stateLabel}], labels};
// handlers {onRunner (rid), onPanel (panel or null), onPick (sid), onClose
// (), composer (container, rid)}. An update draws the pane anew.
export const EmptyPane = Object.freeze({
  create(data = {}, handlers = {}) {
    const box = el('div', { class: 'bt-emptypane', role: 'group' });
    emptyPanes.set(box, handlers);
    return EmptyPane.update(box, data);
  },
  update(box, data = {}) {
    const on = emptyPanes.get(box);
    const labels = { ...EMPTY_PANE_EN, ...data.labels };
    const runners = data.runners ?? [];
    box.setAttribute('aria-label', labels.title);
    const parts = [el('p', { class: 'bt-emptypane__title', text: labels.title })];
    if (!data.may || !data.rid) parts.push(el('p', { class: 'bt-emptypane__hint', text: labels.dragOnly }));
    else {
      if (runners.length > 1) {
        const pick = el('select', { class: 'bt-select bt-select--sm bt-emptypane__runner', 'aria-label': labels.machine });
        for (const r of runners) pick.append(el('option', { value: r.rid, text: r.label, selected: r.rid === data.rid }));
        pick.addEventListener('change', () => on.onRunner?.(pick.value));
        parts.push(pick);
      }
      const tab = (panel, text) => el('button', { type: 'button', class: 'bt-emptypane__tab', 'data-panel': panel,
        'aria-expanded': String(data.panel === panel), text, onClick: () => on.onPanel?.(data.panel === panel ? null : panel) });
      parts.push(el('div', { class: 'bt-emptypane__tabs' }, tab('new', labels.newSession), tab('open', labels.openSession)));
      if (data.panel === 'new') {
        const c = el('div', { class: 'bt-emptypane__panel', 'data-rid': data.rid });
        on.composer?.(c, data.rid);
        parts.push(c);
      } else if (data.panel === 'open') {
        const sessions = data.sessions ?? [];
        parts.push(el('ul', { class: 'bt-emptypane__list' },
          sessions.length ? null : el('li', { class: 'bt-emptypane__none', text: labels.noSessions }),
          ...sessions.map((s) => el('li', {}, el('button', { type: 'button', class: 'bt-emptypane__pick', 'data-sid': s.sid,
            onClick: () => on.onPick?.(s.sid) }, state(s.state, { label: s.stateLabel ?? stateName(s.state) }), ' ', s.name ?? '')))));
      }
      parts.push(el('p', { class: 'bt-emptypane__hint', text: labels.orDrag }));
    }
    parts.push(linkButton({ className: 'bt-emptypane__close', label: labels.close, onClick: () => on.onClose?.() }));
    box.replaceChildren(...parts);
    return box;
  },
});

export const emptyPane = (opts = {}) => EmptyPane.create(opts, opts);

// ---- host names ----

// Where a host name may break: after each dot, and inside a part longer
// than `HOST_PART_MAX` every that many characters, so a long name wraps.
export function hostParts(name) {
  const parts = [];
  for (const p of String(name ?? '').split(/(?<=\.)/)) {
    for (let i = 0; i < p.length; i += HOST_PART_MAX) parts.push(p.slice(i, i + HOST_PART_MAX));
  }
  return parts;
}

// A host name as text with a word-break opportunity between its parts.
export function hostName(name) {
  const e = el('span', { class: 'bt-host' });
  hostParts(name).forEach((p, i) => {
    if (i) e.append(el('wbr'));
    e.append(p);
  });
  return e;
}

// ---- status bar ----

// The line a status-log entry {at, text} shows: its time, then its text.
export function statusLineEntry(entry) {
  return entry ? `${entry.at ?? ''} ${entry.text ?? ''}`.trim() : '';
}

// The bar at the foot of the window with the latest entry of the status
// log; its state ("failed" and others) colours it. data {entry {at, text,
// state}, id}. An update patches the one line.
export const StatusBar = Object.freeze({
  create(data = {}) {
    return StatusBar.update(el('footer', { class: 'bt-statusbar', id: data.id ?? null }), data);
  },
  update(bar, data = {}) {
    rowText(bar, statusLineEntry(data.entry));
    bar.dataset.state = data.entry?.state ?? '';
    return bar;
  },
});

export const statusBar = (opts = {}) => StatusBar.create(opts);

// ---- machine order ----

export const RUNNER_ORDER_EN = Object.freeze({ moved: '{name} moved to position {pos} of {total}', up: 'Move up', down: 'Move down' });

// What a screen reader is told after a machine moved.
export function runnerMovedText(name, order, moved, labels) {
  return fillIn({ ...RUNNER_ORDER_EN, ...labels }.moved, { name, pos: order.indexOf(moved) + 1, total: order.length });
}

// Marks `item` as the machine `id` of an ordered list, dragged by `handle`.
export function runnerOrderItem(item, { id, handle } = {}) {
  item.setAttribute('data-bt-runner-id', String(id));
  handle?.setAttribute('data-bt-runner-handle', '');
  return item;
}

// The menu items that move machine `id` one place up or down in `ids`;
// `onMove` (order) gets the new order.
export function runnerMoveItems({ ids = [], id, labels, onMove } = {}) {
  const words = { ...RUNNER_ORDER_EN, ...labels };
  const at = ids.indexOf(id);
  const move = (to) => () => {
    const next = moveRunner(ids, id, to);
    if (next) onMove?.(next);
  };
  return [
    { id: 'move-up', label: words.up, disabled: at <= 0, onClick: move(at - 1) },
    { id: 'move-down', label: words.down, disabled: at < 0 || at >= ids.length - 1, onClick: move(at + 1) },
  ];
}

// A list of machines (items marked with `runnerOrderItem`) that the user
// orders by hand when `reorderable`: drags and Alt+arrows send
// "bt:runnerorder" {order, moved}, and `onOrder` (order, moved) gets them.
// An update puts in the items given, drawn anew, and makes them orderable.
export const RunnerOrder = Object.freeze({
  create(data = {}, handlers = {}) {
    const list = el('div', { class: cx('bt-rorder', data.className) });
    if (handlers.onOrder) list.addEventListener('bt:runnerorder', (e) => handlers.onOrder(e.detail.order, e.detail.moved));
    return RunnerOrder.update(list, data);
  },
  update(list, data = {}) {
    list.replaceChildren(...(data.items ?? []));
    list.setAttribute('data-bt-runner-order', String(!!data.reorderable));
    wireRunnerOrder(list);
    return list;
  },
});

export const runnerOrder = (opts = {}) => RunnerOrder.create(opts, opts);

// ---- new-session rows ----

export const NEW_SESSION_ROW_EN = Object.freeze({ start: 'Start' });

const newSessionRows = new WeakMap(); // row -> handlers

// A row of a machine's new-session panel: the session type, the controls
// that say where it starts (the page's folder pick, an address field…) and
// the Start button. data {type (its id, `data-type`), typeLabel, controls
// [elements], disabled (Start cannot be pressed), className, labels};
// handlers {onStart (event)}. An update keeps controls it is given again.
export const NewSessionRow = Object.freeze({
  create(data = {}, handlers = {}) {
    const row = el('div', { class: cx('bt-newrow', data.className) }, el('span', { class: 'bt-newrow__type' }),
      button({ label: NEW_SESSION_ROW_EN.start, size: 'sm', variant: 'primary', onClick: (e) => newSessionRows.get(row).onStart?.(e) }));
    row.lastElementChild.classList.add('bt-newrow__start');
    newSessionRows.set(row, handlers);
    return NewSessionRow.update(row, data);
  },
  update(row, data = {}) {
    const labels = { ...NEW_SESSION_ROW_EN, ...data.labels };
    row.dataset.type = data.type ?? '';
    rowText(row.querySelector('.bt-newrow__type'), data.typeLabel ?? typeName(data.type));
    const start = row.querySelector('.bt-newrow__start');
    const controls = (data.controls ?? []).filter(Boolean);
    const had = [...row.children].slice(1, -1);
    if (had.length !== controls.length || had.some((c, i) => c !== controls[i])) {
      for (const c of had) c.remove();
      start.before(...controls);
    }
    rowText(start, labels.start);
    start.disabled = !!data.disabled;
    return row;
  },
});

export const newSessionRow = (opts = {}) => NewSessionRow.create(opts, opts);
