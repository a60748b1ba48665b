import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Requests, requestTag, errorText, RUNNER_ASKS_MAX } from '../../web/js/core/requests.js';

// Timers the test fires by hand.
function timers() {
  const pending = new Map();
  let n = 0;
  return {
    setTimer: (fn, ms) => { pending.set(++n, { fn, ms }); return n; },
    clearTimer: (id) => pending.delete(id),
    fireAll: () => { const all = [...pending.values()]; pending.clear(); all.forEach((x) => x.fn()); },
    count: () => pending.size,
  };
}

const conn = (open = true) => ({ sent: [], isOpen: () => open, sendControl(m) { this.sent.push(m); } });

test('request ids: a per-tab tag above 2^32, counting from one, below 2^53', () => {
  let h = 0;
  for (const c of 'tab-1') h = (h * 31 + c.charCodeAt(0)) % 2 ** 32;
  assert.equal(requestTag('tab-1'), (h % 1048576) * 2 ** 32);
  const long = requestTag('x'.repeat(1000));
  assert.ok(Number.isSafeInteger(long + 2 ** 32 - 1));
  const r = new Requests({ clientTab: 'tab-1' });
  assert.equal(r.nextId(), r.tag + 1);
  assert.equal(r.nextId(), r.tag + 2);
  assert.equal(r.isMine(r.tag + 2), true);
  assert.equal(r.isMine(r.tag + 3), false, 'same tag, but never minted here');
  assert.equal(r.isMine(r.tag + 2 + 2 ** 32), false);
});

test('two tabs whose tags collide cannot take each other\'s replies', () => {
  const t1 = timers();
  const a = new Requests({ clientTab: 'same', ...t1 });
  const b = new Requests({ clientTab: 'same', ...t1 });
  const got = [];
  const ca = conn();
  a.start('local', ca, { op: 'spawn', session_type: 'bash' }, { onSpawned: (sid) => got.push(['a', sid]) });
  b.nextId();
  b.nextId();
  const idA = ca.sent[0].id;
  assert.equal(b.isMine(idA), true, 'same tag and counter: the ids collide');
  assert.equal(b.settle('local', { op: 'spawned', id: idA, session_id: 's1' }), false, 'b has no start of that id');
  assert.equal(a.settle('local', { op: 'spawned', id: idA, session_id: 's1' }), true);
  assert.deepEqual(got, [['a', 's1']]);
});

test('asks: settled by their reply, by time, by link loss; the oldest lose their waiter past 32', async () => {
  const tm = timers();
  const r = new Requests({ clientTab: 't', ...tm });
  assert.equal(await r.ask('local', conn(false), { op: 'x' }, 1000), null);
  const c = conn();
  const p1 = r.ask('local', c, { op: 'rename' }, 1000);
  assert.equal(r.settle('local', { op: 'sessions', id: c.sent[0].id }), false, 'a list reply is no answer');
  assert.equal(r.settle('local', { op: 'ok', id: c.sent[0].id }), true);
  assert.deepEqual(await p1, { op: 'ok', id: c.sent[0].id });
  const many = Array.from({ length: RUNNER_ASKS_MAX + 2 }, () => r.ask('local', c, { op: 'x' }, 1000));
  const first = c.sent[1].id;
  assert.equal(r.settle('local', { op: 'ok', id: first }), false, 'dropped waiter: the reply is an ordinary frame');
  assert.equal(r.settle('local', { op: 'ok', id: c.sent[3].id }), true);
  r.linkLost('local');
  tm.fireAll();
  const results = await Promise.all(many);
  assert.equal(results.filter((x) => x === null).length, RUNNER_ASKS_MAX + 1);
});

test('starts and uploads fail on link loss, error replies and time limits', async () => {
  const tm = timers();
  const r = new Requests({ clientTab: 't', ...tm });
  const c = conn();
  const errors = [];
  r.start('local', c, { op: 'spawn' }, { onError: (m, code) => errors.push([m, code]) });
  r.start('local', c, { op: 'spawn' }, { onError: (m, code) => errors.push([m, code]) });
  r.start('other', c, { op: 'spawn' }, { onError: (m) => errors.push([m]) });
  r.settle('local', { op: 'error', id: c.sent[0].id, message: 'x', code: 'session_gone' });
  r.linkLost('local');
  assert.deepEqual(errors, [['The session is no longer on that machine.', 'session_gone'], ['connection lost', undefined]]);
  tm.fireAll();
  assert.deepEqual(errors.at(-1), ['no answer from the machine']);
  r.start('x', conn(false), { op: 'spawn' }, { onError: (m) => errors.push([m]) });
  assert.deepEqual(errors.at(-1), ['connection lost']);
  const up = r.awaitReply('local', c, { op: 'upload_begin' });
  const up2 = r.awaitReply('local', c, { op: 'upload_begin' });
  r.settle('local', { op: 'upload_ready', id: c.sent.at(-2).id });
  assert.equal((await up).op, 'upload_ready');
  r.linkLost('local');
  await assert.rejects(up2, /connection lost/);
  await assert.rejects(r.awaitReply('local', conn(false), {}), /runner not connected/);
  const up3 = r.awaitReply('local', c, {});
  tm.fireAll();
  await assert.rejects(up3, /no reply from the runner/);
});

test('refusal texts by code, with string parameters, else the message', () => {
  const cases = [
    [{ code: 'file_missing', params: { path: '/x' }, message: 'm' }, '/x does not exist.'],
    [{ code: 'name_too_long', params: { max: 64 }, message: 'm' }, 'The name can have at most {max} characters.'],
    [{ code: 'no_such_code', message: 'raw' }, 'raw'],
    [{ code: 'Bad-Code', message: 'raw' }, 'raw'],
    [{ message: 'plain' }, 'plain'],
    [{}, ''],
  ];
  for (const [reply, want] of cases) assert.equal(errorText(reply), want);
});
