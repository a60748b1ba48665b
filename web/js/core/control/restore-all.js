// "Resume all": one restore_sessions request per runner at a time, with its
// outcome in the status log and a fresh session list afterwards.

export const RESTORE_ALL_WAIT_MS = 120_000;

const unbroken = (s) => String(s).replaceAll('-', '\u2011');

export function createRestoreAll({ ask, runnerName, redraw, settled, log, t, list }) {
  const busy = new Set();
  const isBusy = (rid) => busy.has(rid);

  async function start(rid, ids) {
    if (busy.has(rid) || !Array.isArray(ids) || !ids.length) return false;
    busy.add(rid);
    redraw?.();
    const runner = unbroken(runnerName(rid));
    const entry = `restore-all\n${rid}`;
    log(entry, { text: t('restoreAll.start', { runner, count: ids.length }), state: 'running' });
    let reply = null;
    try {
      reply = await ask(rid, { op: 'restore_sessions', session_ids: ids }, RESTORE_ALL_WAIT_MS);
    } finally {
      busy.delete(rid);
    }
    if (reply?.op === 'error') {
      log(entry, { text: t('restoreAll.refused', { runner, msg: reply.message ?? reply.code ?? '' }), state: 'failed' });
    } else if (reply) {
      log(entry, { text: t('restoreAll.done', { runner }), state: 'done' });
    } else {
      log(entry, { text: t('restoreAll.unknown', { runner }), state: 'failed',
        detail: t('restoreAll.unknownDetail', { runner, minutes: RESTORE_ALL_WAIT_MS / 60_000 }) });
    }
    list?.(rid);
    settled?.(rid);
    redraw?.();
    return true;
  }

  return { isBusy, start };
}
