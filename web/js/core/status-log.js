// The operations log under the work area: at most 50 entries, running ones
// kept longest; a newly failed entry unfolds the log unless put quietly.
export const STATUS_LOG_MAX = 50;
export const TOAST_FAILED = Object.freeze({ state: 'failed' });

export function clockText(d) {
  return `${d.getHours()}:${String(d.getMinutes()).padStart(2, '0')}`;
}

export function createStatusLog({ max = STATUS_LOG_MAX, now = () => new Date(), onChange = () => {} } = {}) {
  let entries = [];
  let open = false;
  const handlers = new Map();
  const find = (id) => entries.find((e) => e.id === id);
  const changed = () => {
    try {
      onChange();
    } catch (e) {
      console.warn('brisel: status log listener failed', e);
    }
  };
  return {
    put(id, change = {}, how = {}) {
      let e = find(id);
      const wasFailed = e?.state === 'failed';
      if (!e) {
        e = { id, text: '', state: 'running', at: clockText(now()) };
        entries.push(e);
      }
      const { onAction, ...rest } = change;
      Object.assign(e, rest, { id, at: e.at });
      if (e.action && typeof onAction === 'function') handlers.set(id, onAction);
      else if (!e.action) handlers.delete(id);
      while (entries.length > max) {
        const victim = entries.find((x) => x.state !== 'running') ?? entries[0];
        entries = entries.filter((x) => x !== victim);
        handlers.delete(victim.id);
      }
      if (e.state === 'failed' && !wasFailed && !how.quiet && entries.includes(e)) open = true;
      changed();
      return e;
    },
    remove(id) {
      const e = find(id);
      if (!e || e.state === 'running') return false;
      entries = entries.filter((x) => x !== e);
      handlers.delete(id);
      changed();
      return true;
    },
    drop(id) {
      const n = entries.length;
      entries = entries.filter((x) => x.id !== id);
      handlers.delete(id);
      if (entries.length !== n) changed();
    },
    act(id) {
      const fn = handlers.get(id);
      if (!fn) return undefined;
      try {
        return fn();
      } catch (e) {
        console.warn('brisel: status action failed', e);
        return undefined;
      }
    },
    get: (id) => {
      const e = find(id);
      return e ? { ...e } : undefined;
    },
    setOpen(v) {
      if (open === !!v) return;
      open = !!v;
      changed();
    },
    data: () => ({ entries: entries.map((e) => ({ ...e })), open }),
  };
}
