// Which terminal panes may hold a WebGL renderer: at most a budget of them,
// the focused pane first, then the busiest; a lost GPU context lowers it.
export const WEBGL_BUDGET = 12;
export const WEBGL_BUDGET_MIN = 8;
export const WEBGL_LOSS_WINDOW_MS = 1000;
export const WEBGL_OUTPUT_HALF_LIFE_MS = 2000;
export const WEBGL_OUTPUT_MIN = 4096;
export const WEBGL_OUTPUT_FACTOR = 2;
export const WEBGL_HOLD_MS = 3000;
export const WEBGL_REBALANCE_MS = 1000;

export const lowerBudget = (budget, min = WEBGL_BUDGET_MIN) => Math.max(min, budget - 1);

// panes: [{id, has, failed, muted, seen, rate, since, fresh}] in the order
// added; fresh marks a pane just added. Returns the ids to release and grant.
export function allocate({ panes, focused, budget, now, output }) {
  const B = Math.max(1, budget);
  const rate = (p) => (p.muted ? 0 : p.rate ?? 0);
  const level = (p) => (rate(p) >= WEBGL_OUTPUT_MIN ? rate(p) : 0);
  const order = new Map(panes.map((p, i) => [p.id, i]));
  const rank = (a, b) => level(b) - level(a) || (b.seen ?? 0) - (a.seen ?? 0) || order.get(a.id) - order.get(b.id);
  const ranked = [...panes].sort(rank);
  const kept = new Set();
  const f = panes.find((p) => p.id === focused);
  if (f && (f.has || !f.failed)) kept.add(f.id);
  for (const p of ranked) if (p.has && !kept.has(p.id) && kept.size < B) kept.add(p.id);
  for (const p of ranked) {
    if (kept.size >= B) break;
    if (p.has || p.failed || p.id === focused || kept.has(p.id)) continue;
    if (p.fresh || (output && level(p) > 0)) kept.add(p.id);
  }
  // Busy newcomers may displace the weakest kept pane.
  for (const p of ranked) {
    if (p.has || p.failed || kept.has(p.id) || level(p) === 0) continue;
    const weakRate = (q) => (rate(q) < WEBGL_OUTPUT_MIN / 2 ? 0 : rate(q));
    const candidates = panes.filter((q) => kept.has(q.id) && q.id !== focused
      && !(q.has && now - (q.since ?? -Infinity) < WEBGL_HOLD_MS));
    if (!candidates.length) break;
    const weakest = candidates.sort((a, b) => weakRate(a) - weakRate(b) || rank(b, a))[0];
    if (rate(p) < WEBGL_OUTPUT_FACTOR * rate(weakest)) break;
    kept.delete(weakest.id);
    kept.add(p.id);
  }
  return {
    release: panes.filter((p) => p.has && !kept.has(p.id)).map((p) => p.id),
    grant: panes.filter((p) => !p.has && kept.has(p.id)).map((p) => p.id),
  };
}

export class WebglBudget {
  constructor({ now = () => performance.now(), setTimer = setTimeout, budget = WEBGL_BUDGET } = {}) {
    this.now = now;
    this.setTimer = (fn, ms) => setTimer(fn, ms);
    this.budget = budget;
    this.entries = new Map();
    this.focused = null;
    this.counter = 0;
    this.rebalance = null;
    this.moved = false;
    this.lossAt = -Infinity;
    this.running = false;
    this.again = false;
  }

  decay(e) {
    const t = this.now();
    e.sum *= 2 ** (-(t - e.at) / WEBGL_OUTPUT_HALF_LIFE_MS);
    e.at = t;
  }

  rate(id) {
    const e = this.entries.get(id);
    if (!e) return 0;
    this.decay(e);
    return (e.sum * Math.LN2 * 1000) / WEBGL_OUTPUT_HALF_LIFE_MS;
  }

  add(id, handle) {
    this.entries.set(id, { id, handle, has: false, seen: 0, sum: 0, at: this.now(), failed: false, muted: false, since: 0 });
    this.allocate({ fresh: id });
  }

  output(id, bytes) {
    const e = this.entries.get(id);
    if (!e) return;
    this.decay(e);
    e.sum += bytes;
    this.moved = true;
    if (!this.rebalance) this.planRebalance();
  }

  planRebalance() {
    this.rebalance = this.setTimer(() => {
      this.rebalance = null;
      const moved = this.moved;
      this.moved = false;
      this.allocate({ output: true });
      if (moved) this.planRebalance();
    }, WEBGL_REBALANCE_MS);
  }

  focus(id) {
    const e = this.entries.get(id);
    if (!e) return;
    e.seen = ++this.counter;
    e.failed = false;
    if (this.focused === id && e.has) return;
    this.focused = id;
    this.allocate({});
  }

  lost(id) {
    const e = this.entries.get(id);
    if (!e) return;
    e.has = false;
    e.muted = true;
    const t = this.now();
    if (t - this.lossAt >= WEBGL_LOSS_WINDOW_MS) {
      this.lossAt = t;
      this.budget = lowerBudget(this.budget);
    }
    this.allocate({});
  }

  remove(id) {
    const e = this.entries.get(id);
    if (!e) return;
    if (e.has) e.handle.release();
    this.entries.delete(id);
    if (this.focused === id) this.focused = null;
    this.allocate({});
  }

  get live() { return [...this.entries.values()].filter((e) => e.has).map((e) => e.id); }
  holds(id) { return !!this.entries.get(id)?.has; }

  allocate({ fresh = null, output = false }) {
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = true;
    try {
      do {
        this.again = false;
        const panes = [...this.entries.values()].map((e) => ({
          id: e.id, has: e.has, failed: e.failed, muted: e.muted, seen: e.seen, since: e.since,
          rate: output ? this.rate(e.id) : 0, fresh: e.id === fresh,
        }));
        const { release, grant } = allocate({ panes, focused: this.focused, budget: this.budget, now: this.now(), output });
        for (const id of release) {
          const e = this.entries.get(id);
          e.has = false;
          e.handle.release();
        }
        for (const id of grant) {
          const e = this.entries.get(id);
          if (!e) continue;
          if (e.handle.grant()) {
            e.has = true;
            e.muted = false;
            e.since = this.now();
          } else e.failed = true;
        }
      } while (this.again);
    } finally {
      this.running = false;
    }
  }
}

// The GPU renderer of one terminal view, as the budget grants and takes it.
export function webglPane(term, host, onLost) {
  let addon = null;
  let canvas = null;
  let offs = [];
  const drop = () => {
    for (const off of offs) off();
    offs = [];
    const a = addon;
    addon = null;
    if (!a) return;
    try {
      a.dispose();
    } catch (e) {
      console.warn('webgl addon dispose failed', e);
    }
  };
  return {
    grant() {
      const g = globalThis.WebglAddon;
      const Addon = g?.WebglAddon ?? g;
      if (typeof Addon !== 'function') return false;
      const before = new Set(host.querySelectorAll('canvas'));
      try {
        addon = new Addon();
        term.loadAddon(addon);
      } catch (e) {
        console.warn('webgl addon failed, using DOM renderer', e);
        drop();
        return false;
      }
      let told = false;
      const lost = () => {
        if (told) return;
        told = true;
        drop();
        onLost();
      };
      const added = [...host.querySelectorAll('canvas')].filter((c) => !before.has(c));
      canvas = added.reverse().find((c) => c.getContext('webgl2')) ?? null;
      if (canvas) {
        const c = canvas;
        c.addEventListener('webglcontextlost', lost);
        offs.push(() => c.removeEventListener('webglcontextlost', lost));
      }
      const sub = addon.onContextLoss?.(lost);
      if (sub) offs.push(() => sub.dispose());
      return true;
    },
    release() {
      const c = canvas;
      canvas = null;
      drop();
      // The browser caps live GPU contexts: give this one up now.
      try {
        c?.getContext('webgl2')?.getExtension('WEBGL_lose_context')?.loseContext();
      } catch (e) {
        console.warn('webgl loseContext failed', e);
      }
    },
  };
}

let pageBudget = null;
// The page's one budget, for views made while the setting asks for WebGL.
export function webglBudget() {
  pageBudget ??= new WebglBudget();
  return pageBudget;
}

export const WEBGL_KEY = 'brisel.webgl';
export function webglWanted(storage = globalThis.localStorage) {
  try {
    return storage?.getItem(WEBGL_KEY) === '1';
  } catch {
    return false;
  }
}
