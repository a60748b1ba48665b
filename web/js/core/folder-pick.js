// Picking a folder (or a file) inside a machine's browse roots: the picker
// data and the picker dialog with its lazily listed tree.
import { FolderPickerDialog } from '../../vendor/brisel-ui/markup.js';
import { t } from './i18n.js';
import { openDialog } from './dialog.js';
import { stripVerbatimPrefix, underRoot, baseName } from '../format.js';
import { wireReorder } from './reorder-list.js';
import { sameRoots } from './root-order-send.js';
import { folderPickerLabels } from './kit-labels.js';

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
// writes the root and the folder back and calls onChoose. Every folder
// shown open is listed when it is first shown, and again each time it is
// opened; the kit draws the tree from those listings.
export function mountFolderDialog({ runner, state, load, onChoose, kind = 'dir', title, useWord, onClose, reorderRoots, onRootOrder }) {
  const rec = runner();
  const own = { root: state.root, cwd: state.cwd, open: new Set(state.open ?? []) };
  const listings = new Map(); // path (null for the listing without roots) -> {loading} | {entries} | {error}
  const aborts = new AbortController();
  let live = '';
  // Roots moved here show in their new order until the machine reports it.
  let movedRoots = null;
  const name = rec?.name || rec?.label || rec?.id || '';
  const labels = { ...folderPickerLabels(), ...(useWord ? { use: useWord, open: useWord } : {}) };
  const heading = title ?? (kind === 'file' ? t('folders.pickFileTitle', { runner: name }, `Pick a file — ${name}`)
    : t('folders.chooseTitle', { runner: name }, `Choose a folder — ${name}`));
  const data = () => {
    const d = pickerData(runner(), own, false, reorderRoots?.(), kind);
    const paths = d.roots.map((r) => r.path);
    if (movedRoots && sameRoots(movedRoots, paths) && !movedRoots.every((x, i) => x === paths[i])) {
      d.roots = movedRoots.map((p) => d.roots.find((r) => r.path === p));
    } else movedRoots = null;
    return { ...d, title: heading, cwd: own.cwd, open: own.open, listings, live, labels };
  };

  async function list(path) {
    listings.set(path, { loading: true });
    try {
      const entries = await load(rec.id, path, aborts.signal, kind === 'file');
      listings.set(path, { entries: entries.map((e) => ({ ...e, name: e.name || baseName(e.path) })) });
    } catch (e) {
      listings.set(path, { error: failText(e) });
    }
    draw();
  }

  // The folders shown open: the top (a root, or the listing without roots)
  // and every open folder inside an open one.
  function shownOpen(d) {
    const out = [];
    const walk = (path) => {
      out.push(path);
      for (const e of listings.get(path)?.entries ?? []) if (e.kind !== 'file' && own.open.has(e.path)) walk(e.path);
    };
    if (!d.roots.length) walk(null);
    else if (own.open.has(d.root)) walk(d.root);
    return out;
  }

  function draw() {
    if (aborts.signal.aborted) return;
    const d = data();
    FolderPickerDialog.update(dlg.el, d);
    const unlisted = shownOpen(d).filter((p) => !listings.has(p));
    for (const p of unlisted) list(p);
    if (unlisted.length) FolderPickerDialog.update(dlg.el, data());
  }

  // Shut folders are listed afresh when opened again, and so is what is under them.
  const forget = (path) => {
    for (const p of [...listings.keys()]) if (p != null && underRoot(p, path)) listings.delete(p);
  };

  function showRoot(path) {
    own.root = path;
    if (own.cwd && !underRoot(own.cwd, own.root)) own.cwd = null;
    listings.clear();
    own.open.add(path);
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

  const toggle = (path, open) => {
    if (open) own.open.add(path);
    else {
      own.open.delete(path);
      forget(path);
    }
    draw();
  };

  // A file picker picks files: a folder chosen there opens or shuts instead.
  const handlers = {
    onRoot: (path) => {
      showRoot(path);
      draw();
    },
    onSelect: (path, what) => {
      if (kind === 'file' && what !== 'file') return;
      own.cwd = path;
      draw();
    },
    onChoose: (path, what) => {
      if (kind === 'file' && what !== 'file') return toggle(path, !own.open.has(path));
      own.cwd = path;
      return choose();
    },
    onToggle: toggle,
    onRetry: (path) => {
      list(path);
      draw();
    },
    onRootsDrawn: (buttons) => {
      if (!reorderRoots?.() || buttons.length < 2) return;
      wireReorder(buttons, { kind: 'root', idOf: (b) => b.dataset.root, onOrder: (order, moved) => {
        movedRoots = order;
        const label = data().roots.find((r) => r.path === moved)?.label ?? moved;
        live = t('runnerOrder.moved', { name: label, pos: order.indexOf(moved) + 1, total: order.length }, '{name} moved to position {pos} of {total}');
        draw();
        dlg.el.querySelector(`.bt-fpick__root[data-root="${CSS.escape(moved)}"]`)?.focus();
        onRootOrder?.(rec.id, order);
      } });
    },
    onCancel: () => dlg.close(),
    onUse: choose,
  };

  const first = data();
  if (first.root != null) showRoot(first.root);
  const element = FolderPickerDialog.create(data(), handlers);
  const dlg = openDialog({ element, escape: true, backdrop: true, wide: true, onClose: () => {
      aborts.abort();
      FolderPickerDialog.destroy(element);
      onClose?.();
    } });
  draw();
  const resetRoots = () => {
    movedRoots = null;
    draw();
  };
  return { node: dlg.el, refresh: draw, resetRoots, close: () => dlg.close() };
}
