// Picking a folder (or a file) inside a machine's browse roots: the picker
// data and the picker dialog with its lazily listed tree.
import { el, button, linkButton } from '../../vendor/brisel-ui/markup.js';
import { t } from './i18n.js';
import { openDialog } from './dialog.js';
import { stripVerbatimPrefix, underRoot, baseName } from '../format.js';
import { wireReorder } from './reorder-list.js';
import { sameRoots } from './root-order-send.js';

export const SEARCH_QUERY_MAX = 256;
export { underRoot };

export const ownPickState = () => ({ root: null, cwd: null, open: new Set() });

// A typed file path must be whole: from a drive, a share or "/".
export const wholePath = (text) => /^[A-Za-z]:[\\/]/.test(text) || text.startsWith('\\\\') || text.startsWith('/');

export function pickerData(runner, state, gear, reorder, kind = 'dir') {
  const roots = (runner?.roots ?? []).map((path) => ({ path, label: runner.rootLabels?.[path] ?? stripVerbatimPrefix(path) }));
  const st = state;
  if (roots.length && (!st.root || !roots.some((r) => r.path === st.root))) {
    st.root = roots[0].path;
    if (st.cwd && !underRoot(st.cwd, st.root)) st.cwd = null;
  }
  return { roots, root: st.root, cwd: st.cwd, open: st.open, gear: !!gear, reorder: !!reorder, kind, queryMax: SEARCH_QUERY_MAX };
}

const failText = (e) => (e?.kind === 'timeout' ? t('folders.noAnswer', null, 'No answer') : t('folders.unreadable', null, 'Can\'t be read'));

// A modal picker. It works on a copy of the caller's state; only choosing
// writes the root and the folder back and calls onChoose.
export function mountFolderDialog({ runner, state, load, onChoose, kind = 'dir', title, useWord, onClose, reorderRoots, onRootOrder }) {
  const rec = runner();
  const own = { root: state.root, cwd: state.cwd, open: new Set(state.open ?? []) };
  // Roots moved here show in their new order until the machine reports it.
  let movedRoots = null;
  const data = () => {
    const d = pickerData(runner(), own, false, reorderRoots?.(), kind);
    const paths = d.roots.map((r) => r.path);
    if (movedRoots && sameRoots(movedRoots, paths) && !movedRoots.every((x, i) => x === paths[i])) {
      d.roots = movedRoots.map((p) => d.roots.find((r) => r.path === p));
    } else movedRoots = null;
    return d;
  };
  const live = el('p', { class: 'fp-live', 'aria-live': 'polite' });
  const name = rec?.name || rec?.label || rec?.id || '';
  const heading = title ?? (kind === 'file' ? t('folders.pickFileTitle', { runner: name }, `Pick a file — ${name}`)
    : t('folders.chooseTitle', { runner: name }, `Choose a folder — ${name}`));
  const places = el('nav', { class: 'fp-places', 'aria-label': t('folders.places', null, 'Places') });
  const tree = el('ul', { class: 'fp-tree', role: 'tree', 'aria-label': t('folders.pick', null, 'Pick a folder') });
  const chosen = el('p', { class: 'fp-chosen' });
  const use = button({ label: useWord ?? (kind === 'file' ? t('folders.open', null, 'Open') : t('folders.use', null, 'Use this folder')),
    variant: 'primary' });
  use.classList.add('fp-use');
  const cancel = button({ label: t('common.cancel', null, 'Cancel') });
  const body = el('div', { class: 'fp-body' }, places, el('div', { class: 'fp-main' }, tree, chosen), live);
  const aborts = new AbortController();
  const dlg = openDialog({ title: heading, body, actions: [cancel, use], escape: true, backdrop: true, className: 'fp-dialog', wide: true,
    onClose: () => { aborts.abort(); onClose?.(); } });

  const showChosen = () => {
    chosen.textContent = own.cwd ?? (kind === 'file' ? t('folders.noFile', null, 'No file picked') : t('folders.noFolder', null, 'No folder picked'));
    use.disabled = !own.cwd;
    for (const r of tree.querySelectorAll('.fp-row')) r.setAttribute('aria-selected', String(r.dataset.path === own.cwd));
  };

  function entryNode(entry, depth) {
    const isFile = entry.kind === 'file';
    const li = el('li', { role: 'treeitem', class: 'fp-item' });
    const row = el('div', { class: 'fp-row', 'data-path': entry.path, tabindex: '0', style: `--depth: ${depth}` });
    const children = el('ul', { role: 'group', class: 'fp-children' });
    let opened = false;
    const toggle = isFile ? el('span', { class: 'fp-toggle fp-toggle--none' })
      : el('button', { type: 'button', class: 'fp-toggle', 'aria-label': t('folders.expand', null, 'Expand'), text: '▸' });
    const fill = () => listInto(children, entry.path, depth + 1);
    if (!isFile) {
      toggle.addEventListener('click', (e) => {
        e.stopPropagation();
        opened = !opened;
        toggle.textContent = opened ? '▾' : '▸';
        toggle.setAttribute('aria-label', opened ? t('folders.collapse', null, 'Collapse') : t('folders.expand', null, 'Expand'));
        li.setAttribute('aria-expanded', String(opened));
        if (opened) {
          own.open.add(entry.path);
          fill();
        } else {
          own.open.delete(entry.path);
          children.replaceChildren();
        }
      });
    }
    row.append(toggle, el('span', { class: 'fp-name', text: entry.name || baseName(entry.path) }));
    row.addEventListener('click', () => {
      if (isFile !== (kind === 'file') && kind === 'file') return;
      own.cwd = entry.path;
      showChosen();
    });
    row.addEventListener('dblclick', () => {
      own.cwd = entry.path;
      choose();
    });
    row.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        own.cwd = entry.path;
        choose();
      } else if (e.key === ' ') {
        e.preventDefault();
        row.click();
      } else if ((e.key === 'ArrowRight' && !opened) || (e.key === 'ArrowLeft' && opened)) toggle.click?.();
    });
    li.append(row, children);
    if (own.open.has(entry.path) && !isFile) queueMicrotask(() => toggle.click());
    return li;
  }

  async function listInto(ul, path, depth) {
    ul.replaceChildren(el('li', { class: 'fp-note', text: t('folders.loading', null, 'Loading…') }));
    try {
      const entries = await load(rec.id, path, aborts.signal, kind === 'file');
      ul.replaceChildren(...(entries.length ? entries.map((e) => entryNode(e, depth))
        : [el('li', { class: 'fp-note', text: t('folders.empty', null, 'Empty') })]));
      showChosen();
    } catch (e) {
      ul.replaceChildren(el('li', { class: 'fp-note fp-note--error' }, failText(e), ' ',
        linkButton({ label: t('folders.retry', null, 'Retry'), onClick: () => listInto(ul, path, depth) })));
    }
  }

  function drawRoots() {
    const d = data();
    if (!d.roots.length) {
      // the machine names its roots only in the listing of no folder
      places.replaceChildren();
      listInto(tree, null, 0).then(() => {
        if (!tree.querySelector('.fp-row') && !tree.querySelector('.fp-note--error')) {
          tree.replaceChildren(el('li', { class: 'fp-note', text: t('folders.noRoots', null, 'No roots on this machine.') }));
        }
      });
      return;
    }
    const buttons = d.roots.map((r) => el('button', { type: 'button', class: 'fp-root', 'data-root': r.path,
      'aria-pressed': String(r.path === d.root), text: r.label, onClick: () => {
        own.root = r.path;
        if (own.cwd && !underRoot(own.cwd, own.root)) own.cwd = null;
        drawRoots();
      } }));
    places.replaceChildren(...buttons);
    if (d.reorder && buttons.length > 1) {
      wireReorder(buttons, { kind: 'root', idOf: (b) => b.dataset.root, onOrder: (order, moved) => {
        movedRoots = order;
        const name = d.roots.find((r) => r.path === moved)?.label ?? moved;
        live.textContent = t('runnerOrder.moved', { name, pos: order.indexOf(moved) + 1, total: order.length },
          '{name} moved to position {pos} of {total}');
        drawRoots();
        places.querySelector(`[data-root="${CSS.escape(moved)}"]`)?.focus();
        onRootOrder?.(rec.id, order);
      } });
    }
    own.open.add(d.root);
    tree.replaceChildren(entryNode({ name: d.roots.find((r) => r.path === d.root)?.label ?? d.root, path: d.root }, 0));
    showChosen();
  }

  function choose() {
    if (!own.cwd) return;
    state.root = own.root;
    state.cwd = own.cwd;
    state.open = own.open;
    const path = own.cwd;
    dlg.close();
    onChoose?.(path);
  }

  cancel.addEventListener('click', () => dlg.close());
  use.addEventListener('click', choose);
  drawRoots();
  const resetRoots = () => {
    movedRoots = null;
    drawRoots();
  };
  return { node: dlg.el, refresh: drawRoots, resetRoots, close: () => dlg.close() };
}
