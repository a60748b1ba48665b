// The page's context menus: the browser's own menu only where text is
// edited; a right click on a session row of the sidebar opens that
// session's menu at the pointer.
const EDITABLE = 'input, textarea, [contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]';

export const keepsNativeMenu = (target) => !!target?.closest?.(EDITABLE);

// The session whose menu a right click on this target opens, or null.
export function sessionMenuOwner(target) {
  const row = target?.closest?.('.session-row[data-kind="session"]');
  if (!row || target.closest('.xterm') || !row.dataset?.rid || !row.dataset.sid) return null;
  return { rid: row.dataset.rid, sid: row.dataset.sid };
}

// One listener for the whole page; `openSessionMenu`(rid, sid, point).
export function suppressNativeContextMenu(doc, openSessionMenu) {
  const onMenu = (e) => {
    if (keepsNativeMenu(e.target)) return;
    e.preventDefault();
    const owner = sessionMenuOwner(e.target);
    if (owner) openSessionMenu?.(owner.rid, owner.sid, { x: e.clientX, y: e.clientY });
  };
  doc.addEventListener('contextmenu', onMenu);
  return () => doc.removeEventListener('contextmenu', onMenu);
}
