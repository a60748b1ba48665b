import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDirListings, NO_ANSWER_MS, NO_ANSWER_SHOWN_MS, SEARCH_NO_ANSWER } from '../../web/js/core/dir-listings.js';
import { virtualClock } from './virtual-clock.mjs';

function rig({ connected = true } = {}) {
  const clock = virtualClock();
  const sent = [];
  let n = 0;
  const send = (what) => (connected ? (sent.push({ id: ++n, ...what }), n) : null);
  const host = {
    request: (rid, path, files) => send({ op: 'browse_dir', rid, path, files }),
    make: (rid, parent, name) => send({ op: 'make_dir', rid, parent, name }),
    find: (rid, query, files) => send({ op: 'search_dirs', rid, query, files }),
    setTimer: clock.setTimer, clearTimer: clock.clearTimer,
  };
  return { d: createDirListings(host), clock, sent };
}

// The outcome of a promise so far: ["ok", value] / ["no", reason] / null.
function watch(p) {
  const w = { out: null };
  p.then((v) => { w.out = ['ok', v]; }, (e) => { w.out = ['no', e.kind]; });
  return w;
}

test('identical listings share one request; others queue behind it on the same runner', async () => {
  const { d, clock, sent } = rig();
  const a = watch(d.load('r', '/w'));
  const b = watch(d.load('r', '/w'));
  const f = watch(d.load('r', '/w', undefined, true));
  const other = watch(d.load('q', '/w'));
  assert.deepEqual(sent.map((s) => [s.rid, s.path, s.files]), [['r', '/w', false], ['q', '/w', false]]);
  assert.equal(d.answer('r', sent[0].id, [{ name: 'a', path: '/w/a', is_dir: true }, { name: 'f', path: '/w/f', is_dir: false }]), true);
  await clock.advance(0);
  assert.deepEqual(a.out, ['ok', [{ name: 'a', path: '/w/a' }, { name: 'f', path: '/w/f', kind: 'file' }]]);
  assert.deepEqual(b.out, a.out);
  assert.equal(sent.length, 3, 'the files listing went after the first was answered');
  assert.equal(d.answer('r', 999, []), false, 'another id is not ours');
  d.answer('r', sent[2].id, null);
  d.answer('q', sent[1].id, []);
  await clock.advance(0);
  assert.deepEqual([f.out, other.out], [['no', 'error'], ['ok', []]]);
});

test('callers hear "timeout" at 2 s, the request itself ends at 15 s', async () => {
  const { d, clock, sent } = rig();
  const early = watch(d.load('r', '/w'));
  const queued = watch(d.load('r', '/x'));
  await clock.advance(NO_ANSWER_SHOWN_MS);
  assert.deepEqual(early.out, ['no', 'timeout']);
  const late = watch(d.load('r', '/w'));           // joins the listing still in flight
  assert.equal(sent.length, 1);
  await clock.advance(1000);
  d.answer('r', sent[0].id, []);                  // the answer at 3 s reaches only the late caller
  await clock.advance(0);
  assert.deepEqual(late.out, ['ok', []]);
  assert.equal(sent.length, 2, 'the queued listing goes next');
  assert.equal(queued.out, null, 'its caller waits its own 2 s from the send');
  await clock.advance(NO_ANSWER_SHOWN_MS);
  assert.deepEqual(queued.out, ['no', 'timeout']);
  const again = watch(d.load('r', '/y'));
  await clock.advance(NO_ANSWER_MS - NO_ANSWER_SHOWN_MS - 1);
  assert.equal(sent.length, 2, '/y waits behind the silent listing');
  await clock.advance(1);
  assert.equal(sent.length, 3, 'after 15 s of silence the lane moves on');
  assert.deepEqual(d.pending('r'), { rid: 'r', path: '/y', id: sent[2].id });
  await clock.advance(NO_ANSWER_SHOWN_MS);
  assert.deepEqual(again.out, ['no', 'timeout']);
});

test('an aborted caller is left out without an answer; a closed runner fails everything', async () => {
  const { d, clock, sent } = rig();
  const ac = new AbortController();
  const gone = watch(d.load('r', '/w', ac.signal));
  const stays = watch(d.load('r', '/w'));
  ac.abort();
  d.answer('r', sent[0].id, []);
  await clock.advance(0);
  assert.deepEqual([gone.out, stays.out], [null, ['ok', []]]);
  const l = watch(d.load('r', '/a'));
  const q = watch(d.load('r', '/b'));
  const m = watch(d.makeDir('r', '/a', 'n'));
  const s = watch(d.search('r', 'x'));
  d.drop('r');
  await clock.advance(0);
  assert.deepEqual([l.out, q.out, m.out, s.out].map((o) => o[1]), ['timeout', 'timeout', 'timeout', 'timeout']);
  const off = rig({ connected: false });
  const none = watch(off.d.load('r', '/w'));
  const mk = watch(off.d.makeDir('r', '/w', 'n'));
  await off.clock.advance(0);
  assert.deepEqual([none.out, mk.out], [['no', 'timeout'], ['no', 'timeout']]);
});

test('folder creation and search: answers, errors and time limits', async () => {
  const { d, clock, sent } = rig();
  const made = watch(d.makeDir('r', '/w', 'n'));
  const refused = watch(d.makeDir('r', '/w', 'bad'));
  d.made('r', sent[0].id, '/w/n');
  d.made('r', sent[1].id, undefined, 'exists');
  const first = watch(d.search('r', 'ap'));
  const second = watch(d.search('r', 'app', undefined, true));
  await clock.advance(0);
  assert.deepEqual([made.out, refused.out, first.out], [['ok', '/w/n'], ['no', 'error'], ['no', 'timeout']]);
  assert.equal(d.searching('r'), sent[3].id);
  d.found('r', sent[3].id, [{ rel: 'src/app', path: '/w/src/app', is_dir: true, root: '/w' },
    { rel: '', path: '/w/app.txt', is_dir: false, root: '/w' }], true);
  await clock.advance(0);
  assert.deepEqual(second.out, ['ok', { hits: [{ path: '/w/src/app', kind: 'dir', name: 'app', root: '/w' },
    { path: '/w/app.txt', kind: 'file', name: '/w/app.txt', root: '/w' }], more: true }]);
  const slow = watch(d.search('r', 'q'));
  d.found('r', sent[4].id, undefined, false, SEARCH_NO_ANSWER);
  const broken = watch(d.search('r', 'q'));
  d.found('r', sent[5].id, undefined, false, 'not supported');
  const silent = watch(d.makeDir('r', '/w', 'z'));
  await clock.advance(NO_ANSWER_MS);
  assert.deepEqual([slow.out, broken.out, silent.out].map((o) => o[1]), ['timeout', 'error', 'timeout']);
});
