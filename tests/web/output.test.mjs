import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseWriteSched, WriteScheduler, DROP_COOLDOWN_MS } from '../../web/js/core/write-sched.js';
import { allocate, WebglBudget } from '../../web/js/core/webgl-budget.js';

const MiB = 1048576;

test('scheduler settings: modes, options, limits and refusals', () => {
  const cases = [
    ['', { budgetMs: 8, periodMs: 250, capBytes: 1.5 * MiB, catchupMs: 0, drop: true }],
    [null, { budgetMs: 8, periodMs: 250, capBytes: 1.5 * MiB, catchupMs: 0, drop: true }],
    ['nodrop;budget=100', { budgetMs: 50, periodMs: 250, capBytes: 1.5 * MiB, catchupMs: 4, drop: false }],
    ['DROP; cap=0.1 ;', { budgetMs: 8, periodMs: 250, capBytes: 0.25 * MiB, catchupMs: 0, drop: true }],
    ['nodrop;period=0;catchup=99;cap=32', { budgetMs: 8, periodMs: 0, capBytes: 16 * MiB, catchupMs: 16, drop: false }],
    ['off', null],
    ['fast', null],
    ['drop;speed=3', null],
    ['drop;cap=-1', null],
  ];
  for (const [text, want] of cases) {
    const warnings = [];
    assert.deepEqual(parseWriteSched(text, (w) => warnings.push(w)), want, String(text));
    if (want === null && text !== 'off') {
      assert.equal(warnings.length, 1);
      assert.match(warnings[0], /^brisel\.writesched: ".*" is not a setting \(off\|nodrop\|drop;budget=…;period=…;cap=…;catchup=…\), the write scheduler stays off \(#101\)$/);
    }
  }
});

// An emulator stand-in with the internal write buffer the scheduler drives.
function fakeTerm(log, name) {
  let parsedEvents = 0;
  return {
    written: [],
    write(data, cb) { log.push(`${name}:write:${data}`); this.written.push(data); cb?.(); },
    _core: { _writeBuffer: {
      _action: (data) => { log.push(`${name}:parse:${data}`); },
      _onWriteParsed: { fire: () => { parsedEvents++; } },
    } },
    parsedEvents: () => parsedEvents,
  };
}

function rig(cfgText = 'drop') {
  const clock = { t: 0 };
  const frames = [];
  const micro = [];
  let active = null;
  const sched = new WriteScheduler(parseWriteSched(cfgText), {
    now: () => clock.t, requestFrame: (fn) => frames.push(fn), queueMicrotask: (fn) => micro.push(fn),
    hidden: () => false, activeElement: () => active,
  });
  const el = (name) => ({ name, contains: (a) => a === name });
  return {
    sched, clock, micro, el,
    focus: (name) => { active = name; },
    frame: () => { const f = frames.splice(0); f.forEach((fn) => fn()); return f.length; },
    runMicro: () => micro.splice(0).forEach((fn) => fn()),
  };
}

test('the focused pane writes at once, its queue first; others wait for a drain', () => {
  const log = [];
  const r = rig();
  const a = r.sched.pane({ term: fakeTerm(log, 'a'), el: r.el('a') });
  const b = r.sched.pane({ term: fakeTerm(log, 'b'), el: r.el('b') });
  a.write('1');
  a.write('2');
  b.write('x');
  assert.deepEqual(log, []);
  assert.equal(a.queued(), 2);
  r.focus('a');
  a.write('3');
  assert.deepEqual(log, ['a:write:1', 'a:write:2', 'a:write:3']);
  r.frame();
  assert.deepEqual(log.slice(3), ['b:parse:x']);
  b.write('y');
  r.clock.t += 100;
  r.frame();
  assert.equal(log.length, 4, 'no drain within the period');
  r.clock.t += 150;
  r.frame();
  assert.deepEqual(log.slice(4), ['b:parse:y']);
});

test('a runaway background pane drops its queue, at most once per cooldown, never while holding', () => {
  const log = [];
  const r = rig('drop;cap=0.25');
  let holding = true;
  let overflows = 0;
  const done = [];
  const p = r.sched.pane({ term: fakeTerm(log, 'p'), el: r.el('p'), holding: () => holding, onOverflow: () => overflows++ });
  const chunk = 'z'.repeat(100 * 1024);
  for (let i = 0; i < 3; i++) p.write(chunk, () => done.push(i));
  r.runMicro();
  assert.equal(overflows, 0, 'held for an attach');
  holding = false;
  p.write(chunk, () => done.push(3));
  r.runMicro();
  assert.equal(overflows, 1);
  assert.equal(p.queued(), 0);
  assert.deepEqual(done, [0, 1, 2, 3], 'dropped writes still call back');
  // Within the cooldown the pane turns hot and drains to half the cap instead.
  r.clock.t += DROP_COOLDOWN_MS - 1;
  for (let i = 0; i < 4; i++) p.write(chunk);
  r.runMicro();
  assert.equal(overflows, 1);
  r.frame();
  assert.ok(p.queued() <= 0.125 * MiB, `drained to half the cap, ${p.queued()} left`);
  r.clock.t += 1;
  for (let i = 0; i < 4; i++) p.write(chunk);
  r.runMicro();
  assert.equal(overflows, 2);
});

test('a pane whose parser pauses is continued until done', async () => {
  const log = [];
  const r = rig();
  let pauses = 2;
  const term = fakeTerm(log, 'q');
  term._core._writeBuffer._action = (data, res) => {
    log.push(`parse:${data}:${res}`);
    if (pauses-- > 0) return Promise.resolve(true);
    return undefined;
  };
  const p = r.sched.pane({ term, el: r.el('q') });
  let called = 0;
  p.write('big', () => called++);
  p.write('next');
  r.frame();
  assert.equal(called, 0);
  await new Promise((res) => setImmediate(res));
  assert.deepEqual(log, ['parse:big:false', 'parse:big:true', 'parse:big:true']);
  assert.equal(called, 1);
  assert.equal(term.parsedEvents(), 1);
  r.clock.t += 250;
  r.frame();
  assert.equal(log.at(-1), 'parse:next:false');
});

const pane = (id, over = {}) => ({ id, has: false, failed: false, muted: false, seen: 0, rate: 0, since: 0, fresh: false, ...over });

test('renderer allocation: focus first, busy panes displace only much quieter ones', () => {
  const now = 100_000;
  // Twelve holders and a busy thirteenth with twice the rate of the quietest.
  const holders = Array.from({ length: 12 }, (_, i) => pane(`h${i}`, { has: true, rate: 10_000 + i * 1000 }));
  const busy = pane('new', { rate: 20_000 });
  assert.deepEqual(allocate({ panes: [...holders, busy], focused: null, budget: 12, now, output: true }),
    { release: ['h0'], grant: ['new'] });
  assert.deepEqual(allocate({ panes: [...holders, pane('new', { rate: 19_999 })], focused: null, budget: 12, now, output: true }),
    { release: [], grant: [] }, 'less than twice as busy');
  const recent = holders.map((h, i) => (i === 0 ? { ...h, since: now - 1000 } : h));
  assert.deepEqual(allocate({ panes: [...recent, busy], focused: null, budget: 12, now, output: true }),
    { release: [], grant: [] }, 'a pane granted under 3 s ago stays; the next is not half as busy');
  const busier = pane('new', { rate: 22_000 });
  assert.deepEqual(allocate({ panes: [...recent, busier], focused: null, budget: 12, now, output: true }),
    { release: ['h1'], grant: ['new'] });
  assert.deepEqual(allocate({ panes: [...holders, busier], focused: 'h0', budget: 12, now, output: true }),
    { release: ['h1'], grant: ['new'] }, 'the focused pane stays');
  // A new pane is granted while there is room; a failed one only when focused again.
  assert.deepEqual(allocate({ panes: [pane('a', { fresh: true }), pane('b', { failed: true })], focused: null, budget: 12, now }),
    { release: [], grant: ['a'] });
  assert.deepEqual(allocate({ panes: [pane('a', { has: true }), pane('f')], focused: 'f', budget: 1, now }),
    { release: ['a'], grant: ['f'] });
});

test('context losses lower the budget once per second, not below eight', () => {
  const clock = { t: 0 };
  const b = new WebglBudget({ now: () => clock.t, setTimer: () => 1 });
  const handle = () => ({ grant: () => true, release: () => {} });
  for (let i = 0; i < 3; i++) b.add(`p${i}`, handle());
  assert.deepEqual(b.live, ['p0', 'p1', 'p2']);
  b.lost('p0');
  clock.t += 500;
  b.lost('p1');
  assert.equal(b.budget, 11);
  for (let i = 0; i < 6; i++) {
    clock.t += 1000;
    b.lost('p2');
  }
  assert.equal(b.budget, 8);
  b.focus('p2');
  assert.equal(b.holds('p2'), true);
  b.remove('p2');
  assert.equal(b.holds('p2'), false);
});
