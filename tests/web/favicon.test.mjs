import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { glyphSvg, faviconPulse, faviconSink, PULSE_MS } from '../../web/js/favicon.js';
import { attentionState, tellAttentionSinks } from '../../web/js/core/attention.js';

const MARK = readFileSync(new URL('../../web/vendor/brisel-ui/brand/mark-on-dark.svg', import.meta.url), 'utf8');

test('the favicon image: self-contained, and dimmed only in its dots', () => {
  const full = glyphSvg(MARK, false);
  const dim = glyphSvg(MARK, true);
  for (const s of [full, dim]) {
    assert.match(s, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg"/);
    assert.doesNotMatch(s, /role=|aria-label=/);
  }
  const dots = (s) => [...s.matchAll(/<circle[^>]*>/g)].map((m) => /opacity="([^"]*)"/.exec(m[0])?.[1] ?? '1');
  assert.deepEqual(dots(full), ['1', '0.6']);
  assert.deepEqual(dots(dim), ['0.25', '0.25']);
  assert.equal(dim.replace(/<circle[^>]*>/g, ''), full.replace(/<circle[^>]*>/g, ''), 'nothing but the dots changes');
  assert.equal(glyphSvg('<svg viewBox="0 0 1 1"><title>x</title></svg>', false), '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"></svg>');
});

// Interval timers driven by hand.
function clock() {
  const timers = new Map();
  let n = 0;
  return {
    setTimer: (fn, ms) => { timers.set(++n, { fn, ms }); return n; },
    clearTimer: (id) => timers.delete(id),
    tick: () => { for (const t of [...timers.values()]) t.fn(); },
    timers,
  };
}

test('the favicon pulses while a session waits, and never with reduced motion', () => {
  const c = clock();
  const link = { href: '' };
  const p = faviconPulse({ link, full: '<svg>F</svg>', dimmed: '<svg>D</svg>', reducedMotion: () => false, ...c });
  const F = `data:image/svg+xml,${encodeURIComponent('<svg>F</svg>')}`;
  const D = `data:image/svg+xml,${encodeURIComponent('<svg>D</svg>')}`;
  assert.equal(link.href, F);
  p.set(true);
  assert.deepEqual([...c.timers.values()].map((t) => t.ms), [PULSE_MS]);
  const seen = [];
  for (let i = 0; i < 4; i++) {
    c.tick();
    seen.push(link.href);
  }
  assert.deepEqual(seen, [D, F, D, F]);
  p.set(true);
  assert.equal(c.timers.size, 1, 'an unchanged state starts no second pulse');
  c.tick();
  p.set(false);
  assert.equal(c.timers.size, 0);
  assert.equal(link.href, F, 'the full mark stays when the wait ends');

  const still = clock();
  const quiet = faviconPulse({ link, full: 'a', dimmed: 'b', reducedMotion: () => true, ...still });
  quiet.set(true);
  assert.equal(still.timers.size, 0);
  assert.equal(quiet.waiting(), true);
});

test('the favicon sink reads the mark once and follows the latest state', async () => {
  const link = { href: 'start' };
  let loads = 0;
  const sink = faviconSink({ doc: { getElementById: (id) => (id === 'favicon' ? link : null) }, load: async () => { loads++; return MARK; } });
  sink.update({ anyUnread: true });
  sink.update({ anyUnread: false });
  sink.update({ anyUnread: true });
  await new Promise((r) => setTimeout(r, 10));
  assert.equal(loads, 1);
  assert.match(link.href, /^data:image\/svg\+xml,/);
  sink.update({ anyUnread: false });
  assert.equal(decodeURIComponent(link.href.slice('data:image/svg+xml,'.length)), glyphSvg(MARK, false));
});

test('the waiting count: muted sessions do not count, quiet ones are not loud; a failing sink stops no other', () => {
  const runner = (...ss) => ({ sessions: new Map(ss.map((s, i) => [String(i), s])) });
  const runners = [
    runner({ unread: true }, { unread: true, unread_quiet: true }, { unread: true, muted: true }, { unread: false }),
    runner({ unread: true, unread_quiet: false }),
  ];
  assert.deepEqual(attentionState(runners), { anyUnread: true, count: 3, loud: 2 });
  assert.deepEqual(attentionState([runner({ unread: true, muted: true })]), { anyUnread: false, count: 0, loud: 0 });
  const got = [];
  const warn = console.warn;
  console.warn = () => {};
  try {
    tellAttentionSinks({ count: 1 }, [{ update: () => { throw new Error('no'); } }, { update: (s) => got.push(s.count) }]);
  } finally {
    console.warn = warn;
  }
  assert.deepEqual(got, [1]);
});
