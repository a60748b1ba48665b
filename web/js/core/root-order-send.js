// Sending a machine's browse-root order. One order per machine and
// connection is in flight; a newer one waits behind it, and one waiting
// already is dropped for it (it counts as done).
import { withMissing, allRoots } from './browse-roots.js';

// The same roots, each once, nothing else.
export function sameRoots(a, b) {
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length || new Set(a).size !== a.length) return false;
  const all = new Set(b);
  return a.every((x) => all.has(x));
}

// io: conn(rid) (the connection or null), settings(rid) ({version, browse}),
// ask(rid, conn, request) (the reply, or null without one), refused(rid,
// message, answered) (answered: the machine said no).
export function createRootOrder(io) {
  const inFlight = new Map();

  async function sendNow(rid, conn, order, settings) {
    const browse = settings?.browse;
    const roots = browse ? withMissing(order, browse) : null;
    if (!roots || !sameRoots(roots, allRoots(browse))) {
      io.refused(rid, '', false);
      return false;
    }
    const st = { conn, held: null };
    inFlight.set(rid, st);
    const reply = await io.ask(rid, conn, { op: 'set_browse_roots', base_version: settings.version ?? 0, roots });
    if (inFlight.get(rid) === st) inFlight.delete(rid);
    if (!reply || reply.op === 'error') {
      st.held?.resolve(false);
      io.refused(rid, reply?.message ?? '', !!reply);
      return false;
    }
    if (st.held) {
      const { order: next, resolve } = st.held;
      const now = io.settings(rid);
      sendNow(rid, conn, next, { version: reply.version ?? now?.version ?? 0,
        browse: reply.browse ?? { ...(browse ?? {}), roots, missing: [] } }).then(resolve);
    }
    return true;
  }

  return function sendRootOrder(rid, order) {
    const conn = io.conn(rid);
    if (!conn) return Promise.resolve(false);
    const cur = inFlight.get(rid);
    if (cur && cur.conn === conn) {
      return new Promise((resolve) => {
        cur.held?.resolve(true);
        cur.held = { order, resolve };
      });
    }
    return sendNow(rid, conn, order, io.settings(rid));
  };
}
