import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SyncDocs } from '../../web/js/core/sync-docs.js';

function rig({ open = true, fits } = {}) {
  const sent = [];
  const lost = [];
  const io = { send: (req, first) => sent.push({ ...req, first }), canSend: () => open, fits, onLost: (n) => lost.push(n) };
  const sync = new SyncDocs(io);
  return { sync, sent, lost, io, setOpen: (v) => { open = v; } };
}

test('classification of the hub\'s texts', () => {
  const { sync } = rig();
  sync.markSame('views', 5, 'A');
  sync.push('views', 'B');                     // unconfirmed put {base A, first B, at 5}
  const shows = (body) => body === 'S';
  const cases = [
    [5, 'Z', 'stale'], [4, 'Z', 'stale'],
    [6, 'B', 'echo'], [6, 'A', 'echo'],        // the put's base one version on: our own earlier text
    [8, 'A', 'apply'],                         // the base far later is someone else's
    [6, 'S', 'same'], [6, '', 'seed'], [6, 'C', 'apply'],
  ];
  for (const [v, body, want] of cases) assert.equal(sync.classify('views', v, body, shows), want, `${v} ${body}`);
});

test('a page that receives its own put back confirms it and sends nothing', () => {
  const { sync, sent } = rig();
  sync.markSeed('ownlist', 1);
  assert.equal(sync.push('ownlist', 'X'), 'sent');
  assert.deepEqual(sent.map((s) => [s.base_version, s.workspace, s.first]), [[1, 'X', true]]);
  assert.equal(sync.classify('ownlist', 2, 'X'), 'echo');
  sync.markEcho('ownlist', 2, 'X');
  assert.equal(sent.length, 1);
  assert.equal(sync.unsaved(), false);
  assert.equal(sync.push('ownlist', 'X'), 'same');
});

test('two pages change one document at version 5: the loser merges on the race base and sends with 6', () => {
  const { sync, sent } = rig();
  sync.markSame('runnerorder', 5, 'base');
  sync.push('runnerorder', 'mine');
  assert.equal(sync.classify('runnerorder', 6, 'theirs'), 'apply');
  assert.equal(sync.raceBase('runnerorder', 6), 'base');
  assert.equal(sync.mergeBase('runnerorder', 6), 'base');
  assert.equal(sync.mergeBase('runnerorder', 7), null, 'only exactly one version on');
  sync.markApplied('runnerorder', 6, 'theirs');
  sync.push('runnerorder', 'merged');
  assert.deepEqual(sent.at(-1), { op: 'put_workspace', name: 'runnerorder', base_version: 6, workspace: 'merged', first: true });
});

test('without a version or a channel a change waits; it goes once the version is known', () => {
  const r = rig({ open: false });
  assert.equal(r.sync.push('views', 'V1'), 'pending');
  assert.equal(r.sync.unsaved(), true);
  r.setOpen(true);
  r.sync.markSame('views', 3, 'V0');
  assert.equal(r.sent.length, 0);
  r.sync.sendPending('views');
  assert.equal(r.sent.length, 0, 'markSame drops what was pending: the hub shows it');
  assert.equal(r.sync.push('views', 'V2'), 'sent');
  const big = rig({ fits: (_n, text) => text.length < 4 });
  big.sync.markSeed('views', 1);
  assert.equal(big.sync.push('views', 'toolong'), 'too_big');
  assert.equal(big.sent.length, 0);
});

test('a page restarted with a change that never reached the hub sends it after the first event', () => {
  const { sync, sent } = rig();
  const rec = { owner: { hub: 'h', user: 'u' }, at: 4, base: 'old', sent: null };
  assert.equal(sync.restore('views', rec, 'new'), true);
  assert.equal(sync.classify('views', 4, 'old'), 'echo');
  sync.markEcho('views', 4, 'old');
  assert.deepEqual(sent.map((s) => [s.base_version, s.workspace]), [[4, 'new']]);
  assert.equal(sync.restore('views', { owner: { hub: 'h', user: '' }, at: 4 }, 'x'), false, 'a record without a user is refused');
  assert.equal(sync.mergeBase('views', 9), null);
});

test('a put lost when the channel dropped is reported once the hub\'s text is applied', () => {
  const { sync, lost } = rig();
  sync.markSame('views', 2, 'a');
  sync.push('views', 'b');
  sync.clear();
  assert.equal(sync.versionOf('views'), null);
  assert.equal(sync.classify('views', 3, 'c'), 'apply');
  sync.markApplied('views', 3, 'c');
  assert.deepEqual(lost, ['views']);
});

test('another owner forgets the sync state; the record is kept only when it fits', () => {
  const { sync } = rig();
  sync.own('views', { hub: 'h', user: 'u' });
  sync.markSame('views', 2, 'a');
  assert.deepEqual(sync.record('views', 'a'), { owner: { hub: 'h', user: 'u' }, at: 2, base: null, sent: null });
  assert.equal(sync.record('views', 'x'.repeat(250 * 1024)), null);
  assert.equal(sync.own('views', { hub: 'h', user: 'v' }), true);
  assert.equal(sync.versionOf('views'), null);
  assert.equal(sync.lastSentOf('views'), '');
  assert.equal(sync.suppressed(() => sync.push('views', 'z')), 'suppressed');
  assert.equal(sync.own('views', { hub: 'h', user: 'v' }), false);
});
