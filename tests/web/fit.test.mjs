import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fitDecision, resizeGate, resizeRoundDone } from '../../web/js/core/fit-decision.js';

const s = (cols, rows) => ({ cols, rows });

test('fit decisions: only owners act, and only on a new proposal unless forced', () => {
  const cases = [
    ['observer', s(80, 24), null, s(80, 24), false, { settled: false }],
    ['owner', null, null, s(80, 24), false, { settled: false }],
    ['owner', s(0, 24), null, s(80, 24), false, { settled: false }],
    ['owner', s(100, 30), s(100, 30), s(80, 24), false, { settled: false }],
    ['owner', s(100, 30), null, s(80, 24), false, { settled: true, fit: true, send: true, cols: 100, rows: 30 }],
    ['owner', s(80, 24), null, s(80, 24), false, { settled: true, fit: false, send: false, cols: 80, rows: 24 }],
    ['owner', s(80, 24), s(80, 24), s(80, 24), true, { settled: true, fit: false, send: true, cols: 80, rows: 24 }],
  ];
  for (const [mode, proposal, pending, grid, force, want] of cases) {
    assert.deepEqual(fitDecision(mode, proposal, pending, grid, force), want, JSON.stringify([mode, proposal, pending, force]));
  }
});

test('resize rounds end when the redraw went quiet, without output after 200 ms, at 600 ms at most', () => {
  assert.equal(resizeRoundDone(1000, null), 1200);
  assert.equal(resizeRoundDone(1000, 900), 1200, 'output before the send does not count');
  assert.equal(resizeRoundDone(1000, 1050), 1170);
  assert.equal(resizeRoundDone(1000, 1590), 1600);
});

test('the resize gate sends once per round and the last wanted size after it', () => {
  const cases = [
    [1000, null, null, null, null, false, { send: false, wake: null }],
    [1000, 900, null, s(90, 30), s(80, 24), true, { send: true, wake: null }],
    [1100, 1000, null, s(90, 30), s(80, 24), false, { send: false, wake: 100 }],
    [1199.5, 1000, null, s(90, 30), s(80, 24), false, { send: false, wake: 1 }],
    [1200, 1000, null, s(90, 30), s(80, 24), false, { send: true, wake: null }],
    [1200, 1000, null, s(80, 24), s(80, 24), false, { send: false, wake: null }],
    [1100, null, null, s(80, 24), s(80, 24), false, { send: false, wake: null }],
  ];
  for (const [now, round, out, want, sent, force, expect] of cases) {
    assert.deepEqual(resizeGate(now, round, out, want, sent, force), expect, JSON.stringify([now, round, want, sent, force]));
  }
});
