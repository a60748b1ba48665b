// Items the user puts in order by hand: dragged onto another item's upper
// or lower half, or moved one place with Alt+ArrowUp / Alt+ArrowDown.

// The ids with `id` moved to place `to`; null when nothing moves.
export function moveTo(ids, id, to) {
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
export function dropOnto(ids, dragged, target, after) {
  if (dragged === target || !ids.includes(dragged) || !ids.includes(target)) return null;
  const rest = ids.filter((x) => x !== dragged);
  rest.splice(rest.indexOf(target) + (after ? 1 : 0), 0, dragged);
  return rest.every((x, i) => x === ids[i]) ? null : rest;
}

// Wires the items of a list drawn just now. `handleOf` gives the part of an
// item that starts a drag; `onOrder`(ids, movedId) is told every new order.
export function wireReorder(items, { idOf, handleOf = (x) => x, onOrder, kind }) {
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
      e.dataTransfer.setData(`application/x-brisel-${kind}`, id);
      e.dataTransfer.effectAllowed = 'move';
    });
    handle.addEventListener('dragend', () => {
      dragging = null;
      clear();
    });
    item.addEventListener('dragover', (e) => {
      if (dragging == null) return;
      clear();
      if (!dropOnto(ids, dragging, id, half(item, e))) return;
      e.preventDefault();
      item.dataset.drop = half(item, e) ? 'after' : 'before';
    });
    item.addEventListener('dragleave', () => { delete item.dataset.drop; });
    item.addEventListener('drop', (e) => {
      const next = dragging == null ? null : dropOnto(ids, dragging, id, half(item, e));
      clear();
      if (!next) return;
      e.preventDefault();
      onOrder(next, dragging);
    });
    item.addEventListener('keydown', (e) => {
      if (!e.altKey || e.ctrlKey || e.metaKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
      if (!handle.contains(e.target)) return;
      const next = moveTo(ids, id, ids.indexOf(id) + (e.key === 'ArrowUp' ? -1 : 1));
      e.preventDefault();
      if (next) onOrder(next, id);
    });
  }
}
