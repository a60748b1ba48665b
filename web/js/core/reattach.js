// Attaching a terminal view to its session again: after its link came back,
// or with a fresh screen after a reset.
import { clientTabIdentity } from '../env.js';
import { attachLog } from './attachlog.js';

export function reattachTermView(c, store, client, rid, sid, tv, since, access) {
  const viewId = store.myViewId(rid, sid);
  if (viewId) {
    c.conn.sendControl({ op: 'detach', id: c.nextId(), session_id: sid, view_id: viewId });
    store.forgetViewId(rid, sid);
  } else {
    tv.dropPendingAttach?.();
  }
  const id = c.nextId();
  store.notePendingAttach(rid, sid, id);
  tv.expectAttach(id);
  const who = client ?? clientTabIdentity();
  attachLog('attach sent', { rid, sid, id, since_seq: since ?? null, access });
  c.conn.sendControl({
    op: 'attach', id, session_id: sid, since_seq: since ?? null, label: 'web', kind: 'browser', access,
    client_tab: who.client_tab, client_load: who.client_load,
  });
  return id;
}

export function resetTermView(c, store, client, rid, sid, tv, access) {
  tv.resetScreen();
  return reattachTermView(c, store, client, rid, sid, tv, null, access);
}
