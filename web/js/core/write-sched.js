// The page-wide output write scheduler: the focused terminal gets its output
// at once; the others are parsed in small slices on animation frames, and a
// background pane whose queue runs away drops it and asks for a snapshot.
export const WRITESCHED_KEY = 'brisel.writesched';
export const WRITESCHED_DEFAULT = 'drop';
export const WRITESCHED_PRESET = Object.freeze({ budgetMs: 8, periodMs: 250, capBytes: 1.5 * 1048576, catchupMs: 4 });
export const WRITESCHED_LIMITS = Object.freeze({
  budget: ['budgetMs', 1, 50, 1],
  period: ['periodMs', 0, 2000, 1],
  cap: ['capBytes', 0.25, 16, 1048576],
  catchup: ['catchupMs', 0, 16, 1],
});
export const DROP_COOLDOWN_MS = 5000;

const warnText = (text) => `brisel.writesched: "${text}" is not a setting (off|nodrop|drop;budget=…;period=…;cap=…;catchup=…), the write scheduler stays off (#101)`;

export function parseWriteSched(text, warn = console.warn) {
  const raw = text == null || String(text).trim() === '' ? WRITESCHED_DEFAULT : String(text);
  const parts = raw.split(';').map((p) => p.trim());
  const mode = parts[0].toLowerCase();
  if (mode === 'off') return null;
  if (mode !== 'nodrop' && mode !== 'drop') {
    warn(warnText(text));
    return null;
  }
  const cfg = { ...WRITESCHED_PRESET, drop: mode === 'drop' };
  for (const p of parts.slice(1)) {
    if (!p) continue;
    const m = /^(budget|period|cap|catchup)=(\d+(?:\.\d+)?|\.\d+)$/.exec(p);
    if (!m) {
      warn(warnText(text));
      return null;
    }
    const [field, lo, hi, unit] = WRITESCHED_LIMITS[m[1]];
    cfg[field] = Math.min(hi, Math.max(lo, Number(m[2]))) * unit;
  }
  if (cfg.drop) cfg.catchupMs = 0;
  return cfg;
}

const sizeOf = (data) => (typeof data === 'string' ? data.length : data?.byteLength ?? 0);

// The emulator's internal write buffer, through which the scheduler parses
// one write at a time and fires the write-parsed event itself.
function writeBufferOf(term) {
  const wb = term?._core?._writeBuffer;
  return wb && typeof wb._action === 'function' ? wb : null;
}

export function canSchedule(term) {
  return !!writeBufferOf(term);
}

export class WriteScheduler {
  constructor(cfg, env = {}) {
    this.cfg = cfg;
    this.now = env.now ?? (() => performance.now());
    this.raf = env.requestFrame ?? ((fn) => requestAnimationFrame(fn));
    this.microtask = env.queueMicrotask ?? ((fn) => queueMicrotask(fn));
    this.hidden = env.hidden ?? (() => globalThis.document?.visibilityState === 'hidden');
    this.activeElement = env.activeElement ?? (() => globalThis.document?.activeElement ?? null);
    this.panes = [];
    this.pos = 0;
    this.lastDrain = -Infinity;
    this.frameAsked = false;
    globalThis.document?.addEventListener?.('visibilitychange', () => {
      if (this.hidden()) for (const p of this.panes) this.flushPane(p);
    });
  }

  pane({ term, el, holding = () => false, onOverflow = () => {} }) {
    const p = {
      term, el, holding, onOverflow, queue: [], queued: 0, inFlight: 0, hot: false, dropPlanned: false,
      dead: false, busy: false, flushWanted: false, lastDrop: -Infinity, parsedNow: false,
    };
    this.panes.push(p);
    return {
      write: (data, cb) => this.write(p, data, cb),
      flush: () => this.flushPane(p),
      // Forgets what waits to be written (the screen is about to be reset).
      drop: () => {
        const q = p.queue;
        p.queue = [];
        p.queued = 0;
        p.hot = false;
        for (const w of q) w.callback?.();
      },
      dispose: () => {
        p.dead = true;
        for (const w of p.queue) w.callback?.();
        p.queue = [];
        p.queued = 0;
        this.panes = this.panes.filter((x) => x !== p);
      },
      queued: () => p.queued,
    };
  }

  focused(p) {
    const a = this.activeElement();
    return !!(a && p.el && typeof p.el.contains === 'function' && p.el.contains(a));
  }

  straight(p, data, cb) {
    p.inFlight++;
    p.term.write(data, () => {
      p.inFlight--;
      cb?.();
    });
  }

  write(p, data, cb) {
    if (p.dead) {
      p.term.write(data, cb);
      return;
    }
    if (this.focused(p) || this.hidden()) {
      if (p.busy) {
        p.flushWanted = true;
        this.enqueue(p, data, cb);
        return;
      }
      this.drainStraight(p);
      this.straight(p, data, cb);
      return;
    }
    this.enqueue(p, data, cb);
    if (p.queued > this.cfg.capBytes) this.overflow(p);
    this.askFrame();
  }

  enqueue(p, data, callback) {
    p.queue.push({ data, callback });
    p.queued += sizeOf(data);
  }

  drainStraight(p) {
    const q = p.queue;
    p.queue = [];
    p.queued = 0;
    for (const w of q) this.straight(p, w.data, w.callback);
    p.hot = false;
  }

  flushPane(p) {
    if (p.busy) {
      p.flushWanted = true;
      return;
    }
    this.drainStraight(p);
  }

  overflow(p) {
    if (!this.cfg.drop || this.now() - p.lastDrop < DROP_COOLDOWN_MS) {
      p.hot = true;
      return;
    }
    if (p.dropPlanned || p.holding()) return;
    p.dropPlanned = true;
    this.microtask(() => {
      p.dropPlanned = false;
      if (p.dead || p.holding() || p.queued <= this.cfg.capBytes) return;
      const q = p.queue;
      p.queue = [];
      p.queued = 0;
      for (const w of q) w.callback?.();
      p.hot = false;
      p.lastDrop = this.now();
      p.onOverflow();
    });
  }

  askFrame() {
    if (this.frameAsked) return;
    this.frameAsked = true;
    this.raf(() => {
      this.frameAsked = false;
      this.tick();
    });
  }

  ready(p) { return !p.dead && p.queue.length > 0 && p.inFlight === 0 && !p.busy; }

  // Parses the first queued write; true when it finished at once.
  parseOne(p) {
    const w = p.queue.shift();
    p.queued -= sizeOf(w.data);
    const wb = writeBufferOf(p.term);
    const finish = () => {
      wb._onWriteParsed?.fire?.();
      w.callback?.();
    };
    let r;
    try {
      r = wb._action(w.data, false);
    } catch (e) {
      this.microtask(() => { throw e; });
      w.callback?.();
      return true;
    }
    if (!(r instanceof Promise)) {
      p.parsedNow = true;
      w.callback?.();
      return true;
    }
    p.busy = true;
    const step = (res) => {
      if (p.dead) return;
      let next;
      try {
        next = wb._action(w.data, res);
      } catch (e) {
        this.microtask(() => { throw e; });
        next = undefined;
      }
      if (next instanceof Promise) {
        next.then(step, (e) => { this.microtask(() => { throw e; }); step(false); });
        return;
      }
      p.busy = false;
      finish();
      if (p.flushWanted) {
        p.flushWanted = false;
        this.drainStraight(p);
      }
      if (p.queue.length) this.askFrame();
    };
    r.then(step, (e) => { this.microtask(() => { throw e; }); step(false); });
    return false;
  }

  tick() {
    const cap = this.cfg.capBytes;
    for (const p of this.panes) p.parsedNow = false;
    if (this.cfg.catchupMs > 0) {
      const start = this.now();
      for (const p of this.panes) {
        if (!p.hot || !this.ready(p)) continue;
        while (p.queued > cap / 2 && this.ready(p) && this.now() - start < this.cfg.catchupMs) this.parseOne(p);
        if (p.queued <= cap / 2) p.hot = false;
        if (this.now() - start >= this.cfg.catchupMs) break;
      }
    }
    const now = this.now();
    if (now - this.lastDrain >= this.cfg.periodMs && this.panes.some((p) => this.ready(p))) {
      this.lastDrain = now;
      if (this.cfg.drop) {
        for (const p of this.panes) {
          if (!p.hot) continue;
          while (p.queued > cap / 2 && this.ready(p)) this.parseOne(p);
          if (!p.busy) p.hot = false;
        }
      }
      const start = this.now();
      const n = this.panes.length;
      let idle = 0;
      while (n && this.now() - start < this.cfg.budgetMs && idle < n) {
        const p = this.panes[this.pos % n];
        this.pos = (this.pos + 1) % n;
        if (this.ready(p)) {
          this.parseOne(p);
          idle = 0;
        } else idle++;
      }
    }
    for (const p of this.panes) {
      if (p.parsedNow) writeBufferOf(p.term)?._onWriteParsed?.fire?.();
      p.parsedNow = false;
    }
    if (this.panes.some((p) => p.queue.length && !p.busy)) this.askFrame();
  }
}

let chosen;
export function writeSchedFor(term, storage = globalThis.localStorage) {
  if (chosen !== undefined) return chosen;
  let text = null;
  try {
    text = storage?.getItem(WRITESCHED_KEY) ?? null;
  } catch {
    text = null;
  }
  const cfg = parseWriteSched(text);
  if (cfg && !canSchedule(term)) {
    console.warn('brisel.writesched: this xterm has no _core._writeBuffer._action, the write scheduler stays off (#101)');
    chosen = null;
  } else chosen = cfg ? new WriteScheduler(cfg) : null;
  return chosen;
}

export function pageWriteScheduler() {
  return chosen ?? null;
}
