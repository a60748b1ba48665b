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

test('restart countdowns and their spoken lines', async () => {
  const { countdownText, plannedText, restartReasons, plannedWhy } = await import('../../web/js/core/restart-mark.js');
  assert.equal(countdownText(61_000, 0), '1:01');
  assert.equal(countdownText(245_000, 0), '4:05');
  assert.equal(countdownText(0, 5000), '0:00');
  assert.equal(plannedText(61_000, 0), 'This machine restarts this session in about 2 minutes.');
  assert.equal(plannedText(60_000, 0), 'This machine restarts this session within a minute.');
  assert.equal(plannedText(-1, 0), 'This machine is about to restart this session.');
  assert.deepEqual(restartReasons({ state: 'dead', plugins_outdated: true }), []);
  assert.equal(restartReasons({ state: 'waiting', plugins_outdated: true, restart_recommended: true }).length, 2);
  assert.equal(plannedWhy({ why: 'claude_code', from: '1.0', to: '2.0' }),
    'Claude Code 2.0 is installed. This session runs 1.0 and has been waiting without input.');
  assert.equal(plannedWhy({ why: 'claude_code', from: '', to: '2.0' }), undefined);
});

test('ended notices say how the session ended and why', async () => {
  const { endedLines } = await import('../../web/js/core/ended-notice.js');
  const cases = [
    [{ ended: 'done', exit_code: 0 }, 'Session finished', 'It finished normally (exit code 0).'],
    [{ ended: 'failed', exit_code: 2 }, 'Session failed', 'It ended with exit code 2.'],
    [{ ended: 'dead' }, 'Session interrupted', 'The exit code is not known.'],
    [{}, 'Session ended', 'The exit code is not known.'],
    [{ ended: 'idle', tmux_missing: true, exit_code: 1 }, 'Session closed', 'The screen cannot be used. The server has no tmux. Install it there (for example apt install tmux), or connect without a screen.'],
    [{ host_key_changed: { host: 'box.lan', fingerprint: 'SHA256:abc' } }, 'Session ended', 'ssh refused to connect: the host key of box.lan has changed.'],
  ];
  for (const [s, title, reason] of cases) {
    const got = endedLines(s);
    assert.deepEqual([got.title, got.reason], [title, reason]);
  }
  assert.match(endedLines(cases.at(-1)[0]).more, /The new key is SHA256:abc\./);
});

test('confirmation overrides: none, a message, or a whole question', async () => {
  const { resolveConfirm } = await import('../../web/js/core/dialog.js');
  assert.equal(resolveConfirm(null), true);
  assert.deepEqual(resolveConfirm('Close it?'), { title: 'Confirm?', confirmText: 'Confirm', message: 'Close it?', danger: true });
  assert.deepEqual(resolveConfirm('x', { message: 'y', danger: false, confirmText: 'Stop' }),
    { title: 'Confirm?', confirmText: 'Stop', message: 'y', danger: false });
});

test('the restart notice over a pane: being restarted first, then a plan, then a restart by the machine unless hidden', async () => {
  const { restartNoticeData, restartedByRunnerText } = await import('../../web/js/core/restart-mark.js');
  const at = new Date(2026, 11, 17, 9, 5).getTime();
  const by = { why: 'claude_code', at_ms: at, from: '2.0.1', to: '2.0.4' };
  const plan = { why: 'plugins', due_at: 5000, from: '', to: '' };
  const s = { state: 'running', restarting: true, restart_planned: plan, restarted_by_runner: by };
  assert.equal(restartNoticeData(s).kind, 'being');
  assert.deepEqual(restartNoticeData({ ...s, restarting: false }), { kind: 'planned', plan, why: 'Its plugins changed and it has been waiting without input.' });
  assert.equal(restartNoticeData({ state: 'running', restarted_by_runner: by }).text,
    'This machine restarted this session at 9:05. This session moved from Claude Code 2.0.1 to 2.0.4.');
  assert.equal(restartNoticeData({ state: 'running', restarted_by_runner: by }, { hidden: (r) => r === by }), null);
  assert.equal(restartNoticeData({ ...s, state: 'dead' }), null, 'an ended session has its own notice');
  assert.equal(restartedByRunnerText({ restarted_by_runner: { ...by, why: 'plugins' } }), 'This machine restarted this session at 9:05. Its plugins had changed.');
});
