import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compactAtOptions, compactAtWaiting, withheldFields, sessionDetailActions } from '../../web/js/core/session-detail.js';
import { recentActions } from '../../web/js/core/recent-detail.js';
import { targetActions } from '../../web/js/core/target-detail.js';

const ids = (r) => r.actions.map((a) => a.id);

test('the compaction threshold choice and its hint', () => {
  const labels = (v) => compactAtOptions(v).map((o) => o.label);
  assert.deepEqual(labels(65), ['Not set', '50%', '60%', '65%', '70%', '75%', '80%', '85%', '90%', '95%']);
  assert.deepEqual(labels(0).slice(0, 2), ['Not set', 'Off']);
  assert.equal(labels(80).length, 9, 'an applied value among the choices is not added twice');
  const cases = [
    [70, 0, 'app', /^Automatic compaction is off now\. The new threshold of 70%/],
    [70, 80, 'app', /^80% applies now\. The new threshold of 70%/],
    [70, null, 'app', /^No threshold applies now\./],
    [80, 80, 'app', /^Set here\. The session keeps it after a restart\.$/],
    [null, 80, 'plugin', /^Handed to the BT Connector plugin in the session\.$/],
  ];
  for (const [chosen, applied, source, re] of cases) assert.match(compactAtWaiting(chosen, applied, source), re);
});

test('withheld plug-ins with the same reason share a row', () => {
  const rows = withheldFields([{ name: 'linker', reason: 'turned_off' }, { name: 'connector', reason: 'turned_off' },
    { name: 'updater', reason: 'claude_old', needs: '2.1', detail: { found: '1.9' } }, { name: 'x-new', reason: 'strange' }]);
  assert.deepEqual(rows.map((r) => [r.label, r.text, !!r.quiet]), [
    ['Without Linker, BT Connector', 'Turned off in this machine\u2019s settings.', true],
    ['Without Automatic restart', 'Needs Claude Code 2.1 or newer; this one is 1.9.', false],
    ['Without x-new', 'The machine did not hand it over.', false],
  ]);
  assert.deepEqual(sessionDetailActions({ dead: true, resumable: true, resumeLabel: 'Resume', againLabel: 'New connection' }).map((a) => a.id),
    ['resume', 'resume-again']);
  assert.deepEqual(sessionDetailActions({ dead: false, resumable: true, resumeLabel: 'Resume' }), []);
});

test('what a recent row or a restore item offers', () => {
  const item = (over) => ({ _restorable: { session_id: 's', ...over } });
  const cases = [
    [item({ refused: 'busy', resume_anyway: true }), true, false, false, ['restore-fork', 'restore', 'restore-anyway', 'restore-dismiss']],
    [item({}), true, false, false, ['restore', 'restore-dismiss']],
    [{ live_session_id: 'x' }, false, false, false, ['reattach']],
    [{ external: { pid: 7, kind: 'term' } }, true, true, true, ['raise', 'fork', 'grab']],
    [{ external: { pid: 7, kind: 'bg' } }, true, false, true, ['fork']],
    [{ dir_exists: true }, false, false, false, ['resume']],
  ];
  for (const [row, forkable, grabbable, raise, want] of cases) {
    assert.deepEqual(ids(recentActions(row, forkable, grabbable, raise, 'Resume')), want, JSON.stringify(row));
  }
  assert.equal(recentActions(item({ refused: 'x' }), false, false, false).actions[0].label, 'Try again');
  const bg = recentActions({ external: { pid: 7, kind: 'bg' } }, true, false, true).actions[0];
  assert.equal(bg.primary, true, 'open as new leads when the holder cannot be raised');
  const gone = [
    [{ external: { pid: 1 }, dir_exists: false }, /nowhere to branch it into/],
    [{ external: { pid: 1 } }, /cannot be forked/],
    [{ transcript_exists: false }, /no longer on disk/],
    [{ dir_exists: false }, /does not exist on this machine/],
  ];
  for (const [row, re] of gone) {
    const r = recentActions(row, false, false, false);
    assert.deepEqual(r.actions, []);
    assert.match(r.why, re);
  }
});

test('what a saved connection or a screen offers', () => {
  const types = [{ id: 'ssh', needs_params: true }, { id: 'ssh-screen', needs_params: true, reattaches: true }];
  const screens = (n) => Array.from({ length: n }, (_, i) => ({ n: i + 1 }));
  assert.deepEqual(targetActions(types, 'ssh', screens(0), false).map((a) => a.id), ['connect', 'new-screen', 'rename', 'remove']);
  const two = targetActions(types, 'ssh', [{ n: 1, name: 'build' }, { n: 2 }], false);
  assert.deepEqual(two.map((a) => a.label).slice(0, 3), ['Connect (one-off)', 'build', 'Screen B']);
  assert.equal(targetActions(types, 'ssh', screens(9), false).some((a) => a.id === 'new-screen'), false);
  assert.deepEqual(targetActions(types, 'ssh', [], true).map((a) => [a.id, a.type]), [['connect', 'ssh-screen'], ['rename', undefined], ['remove-screen', undefined]]);
  assert.deepEqual(targetActions([types[0]], 'ssh', [], true).map((a) => a.id), ['rename', 'remove-screen']);
});
