import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStatusLog, clockText } from '../../web/js/core/status-log.js';

test('the log keeps at most 50 entries, dropping finished ones first', () => {
  const log = createStatusLog({ now: () => new Date(2026, 11, 17, 9, 5) });
  for (let i = 0; i < 50; i++) log.put(`r${i}`, { text: `run ${i}` });
  log.put('r50', { text: 'one more' });
  assert.equal(log.data().entries.length, 50);
  assert.equal(log.get('r0'), undefined, 'all running: the oldest goes');
  log.put('r10', { state: 'done' });
  log.put('r51', {});
  assert.equal(log.get('r10'), undefined, 'the finished one goes instead');
  assert.ok(log.get('r1'));
  assert.equal(log.get('r1').at, '9:05');
});

test('remove keeps running entries; a failed line unfolds the log unless quiet', () => {
  let changes = 0;
  const log = createStatusLog({ onChange: () => changes++ });
  log.put('a', { text: 'copying' });
  assert.equal(log.remove('a'), false);
  assert.equal(log.remove('nope'), false);
  log.put('toast\nx', { text: 'failed toast', state: 'failed' }, { quiet: true });
  assert.equal(log.data().open, false);
  log.put('a', { state: 'failed' });
  assert.equal(log.data().open, true);
  log.setOpen(false);
  log.put('a', { text: 'still failed' });
  assert.equal(log.data().open, false, 'only a new failure unfolds it');
  assert.equal(log.remove('a'), true);
  assert.ok(changes >= 5);
});

test('actions run their handler; an entry without an action loses it', () => {
  const log = createStatusLog();
  let ran = 0;
  log.put('x', { text: 't', action: { label: 'Retry' }, onAction: () => ++ran });
  assert.equal(log.act('x'), 1);
  log.put('x', { action: undefined });
  assert.equal(log.act('x'), undefined);
  assert.equal(clockText(new Date(2026, 0, 1, 14, 7)), '14:07');
});
