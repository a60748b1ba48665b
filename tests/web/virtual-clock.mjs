// A virtual clock for timers: nothing fires until the test moves time on.
export function virtualClock() {
  let now = 0;
  let n = 0;
  const timers = new Map();
  return {
    setTimer: (fn, ms) => { timers.set(++n, { fn, at: now + ms }); return n; },
    clearTimer: (id) => { timers.delete(id); },
    now: () => now,
    pending: () => timers.size,
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort(([a, x], [b, y]) => x.at - y.at || a - b)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
        await Promise.resolve();
      }
      now = end;
      await new Promise((r) => setImmediate(r));
    },
  };
}
