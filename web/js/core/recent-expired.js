// Recent conversations whose transcript the agent has deleted: hidden from
// the Recent list unless the user asks to see them.
export const SHOW_EXPIRED_KEY = 'brisel.showexpired';

export function isExpiredRecent(row) {
  return !row?.live_session_id && !row?.external && row?.transcript_exists === false;
}

export function visibleRecent(rows, showExpired) {
  const list = Array.isArray(rows) ? rows : [];
  const expired = list.filter(isExpiredRecent).length;
  return { rows: showExpired ? list : list.filter((r) => !isExpiredRecent(r)), expired };
}

export function loadShowExpired(storage = globalThis.localStorage) {
  try {
    return storage?.getItem(SHOW_EXPIRED_KEY) === '1';
  } catch {
    return false;
  }
}

export function saveShowExpired(on, storage = globalThis.localStorage) {
  try {
    if (on) storage?.setItem(SHOW_EXPIRED_KEY, '1');
    else storage?.removeItem(SHOW_EXPIRED_KEY);
  } catch {
    // the choice then lasts as long as the list is drawn
  }
}
