import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRootOrder, sameRoots } from '../../web/js/core/root-order-send.js';

// A machine whose answers are given by hand.
function rig({ browse = { roots: ['/a', '/b', '/c'] }, version = 7 } = {}) {
  const r = { sent: [], refused: [], answers: [], conn: { id: 1 } };
  r.send = createRootOrder({
    conn: () => r.conn,
    settings: () => ({ version, browse }),
    ask: (rid, conn, req) => new Promise((resolve) => {
      r.sent.push(req);
      r.answers.push(resolve);
    }),
    refused: (rid, msg, answered) => r.refused.push(answered ? msg : `(${msg})`),
  });
  return r;
}
const tick = () => new Promise((resolve) => setImmediate(resolve));

test('three orders given quickly: the first goes, the second is dropped as done, the third follows the answer', async () => {
  const r = rig();
  const first = r.send('m', ['/c', '/b', '/a']);
  const second = r.send('m', ['/b', '/a', '/c']);
  const third = r.send('m', ['/a', '/c', '/b']);
  assert.equal(await second, true);
  assert.deepEqual(r.sent.map((x) => x.roots), [['/c', '/b', '/a']]);
  assert.equal(r.sent[0].base_version, 7);
  r.answers[0]({ op: 'ok', version: 8 });
  assert.equal(await first, true);
  await tick();
  assert.deepEqual(r.sent.map((x) => [x.roots, x.base_version]), [[['/c', '/b', '/a'], 7], [['/a', '/c', '/b'], 8]]);
  r.answers[1]({ op: 'ok', version: 9 });
  assert.equal(await third, true);
  assert.deepEqual(r.refused, []);
});

test('refusals: no connection, an order that is not the machine\'s roots, an error answer, no answer', async () => {
  const off = rig();
  off.conn = null;
  assert.equal(await off.send('m', ['/a']), false);
  const missing = rig({ browse: { roots: ['/a', '/b'], missing: [{ path: '/gone', at: 1 }] } });
  const p = missing.send('m', ['/b', '/a']);
  await tick();
  assert.deepEqual(missing.sent[0].roots, ['/b', '/gone', '/a'], 'a missing root goes back to its place');
  missing.answers[0]({ op: 'error', message: 'stale version' });
  assert.equal(await p, false);
  assert.deepEqual(missing.refused, ['stale version']);
  const wrong = rig();
  assert.equal(await wrong.send('m', ['/a', '/b', '/x']), false);
  assert.equal(await wrong.send('m', ['/a', '/a', '/b']), false);
  assert.deepEqual([wrong.sent.length, wrong.refused], [0, ['()', '()']]);
  const silent = rig();
  const q = silent.send('m', ['/b', '/a', '/c']);
  const held = silent.send('m', ['/c', '/a', '/b']);
  await tick();
  silent.answers[0](null);
  assert.deepEqual([await q, await held, silent.sent.length], [false, false, 1], 'a held order goes down with the refused one');
  assert.deepEqual(silent.refused, ['()'], 'no answer is not a refusal of the machine');
  assert.equal(sameRoots(['/a', '/b'], ['/b', '/a']), true);
  assert.equal(sameRoots(['/a'], ['/a', '/b']), false);
});

test('moving items by hand: one place, onto a half, nowhere new', async () => {
  const { moveTo, dropOnto } = await import('../../web/js/core/reorder-list.js');
  assert.deepEqual(moveTo(['a', 'b', 'c'], 'c', 0), ['c', 'a', 'b']);
  assert.deepEqual(moveTo(['a', 'b', 'c'], 'a', -1), null, 'the first stays first');
  assert.deepEqual(moveTo(['a', 'b', 'c'], 'x', 0), null);
  assert.deepEqual(dropOnto(['a', 'b', 'c'], 'a', 'c', true), ['b', 'c', 'a']);
  assert.deepEqual(dropOnto(['a', 'b', 'c'], 'c', 'a', false), ['c', 'a', 'b']);
  assert.equal(dropOnto(['a', 'b', 'c'], 'a', 'b', false), null, 'onto its lower neighbour\'s upper half changes nothing');
  assert.equal(dropOnto(['a', 'b', 'c'], 'b', 'a', true), null);
  assert.equal(dropOnto(['a', 'b'], 'a', 'a', true), null);
});
