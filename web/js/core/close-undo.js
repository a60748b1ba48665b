// Closing an ended shell waits 6 s behind an "Undo" toast before "kill" goes.

export const CLOSE_UNDO_MS = 6000;

export function createCloseUndo({ send, toast, render, ended, ms = CLOSE_UNDO_MS }) {
  const waiting = new Map(); // sid -> {rid, sid}
  const sent = new Map();

  function close(rid, sid, { name = sid, keyboard = false, next = null } = {}) {
    if (waiting.has(sid) || sent.has(sid)) return false;
    const entry = { rid, sid };
    waiting.set(sid, entry);
    render?.();
    let undone = false;
    toast({
      name: String(name).replaceAll('-', '\u2011'),
      ms, keyboard,
      undo: () => {
        undone = true;
        if (waiting.get(sid) === entry) waiting.delete(sid);
        render?.();
      },
      closed: () => {
        if (!undone && waiting.get(sid) === entry) {
          waiting.delete(sid);
          sent.set(sid, entry);
          send(rid, sid);
        }
        ended?.({ rid, sid, restored: undone, keyboard, next });
      },
    });
    return true;
  }

  function flush() {
    for (const [sid, e] of [...waiting]) {
      waiting.delete(sid);
      sent.set(sid, e);
      send(e.rid, sid);
    }
  }

  function drop(rid) {
    for (const m of [waiting, sent]) for (const [sid, e] of [...m]) if (e.rid === rid) m.delete(sid);
  }

  const isClosing = (sid) => waiting.has(sid) || sent.has(sid);
  // A session the runner no longer lists needs no mark.
  const forget = (sid) => sent.delete(sid);
  return { close, flush, drop, isClosing, forget };
}
