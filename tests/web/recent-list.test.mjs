import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isExpiredRecent, visibleRecent, loadShowExpired, saveShowExpired } from '../../web/js/core/recent-expired.js';
import { loadRecentOrder, saveRecentOrder, sortRecent, recentOrderKey } from '../../web/js/core/recent-order.js';

function memoryStorage({ refuse = false } = {}) {
  const m = new Map();
  return {
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => { if (refuse) throw new Error('quota'); m.set(k, String(v)); },
    removeItem: (k) => m.delete(k),
    m,
  };
}

test('expired recent rows: only a deleted transcript of a row nobody runs', () => {
  const cases = [
    [{ transcript_exists: false }, true],
    [{}, false],
    [{ transcript_exists: null }, false],
    [{ transcript_exists: false, live_session_id: 's' }, false],
    [{ transcript_exists: false, external: { pid: 3 } }, false],
  ];
  for (const [row, want] of cases) assert.equal(isExpiredRecent(row), want, JSON.stringify(row));
  const rows = [{ session_id: 'a' }, { session_id: 'b', transcript_exists: false }, { session_id: 'c', transcript_exists: false }];
  assert.deepEqual(visibleRecent(rows, false), { rows: [rows[0]], expired: 2 });
  assert.deepEqual(visibleRecent(rows, true), { rows, expired: 2 });
  const st = memoryStorage();
  assert.equal(loadShowExpired(st), false);
  saveShowExpired(true, st);
  assert.equal(st.m.get('brisel.showexpired'), '1');
  assert.equal(loadShowExpired(st), true);
  saveShowExpired(false, st);
  assert.equal(st.m.has('brisel.showexpired'), false);
  assert.equal(loadShowExpired({ getItem() { throw new Error('denied'); } }), false);
});

test('the recent order: kept per hub and user, anything else reads newest, a refused write lasts in memory', () => {
  assert.equal(recentOrderKey('my hub', 'a|b'), 'brisel-recent-order:my%20hub|a%7Cb');
  const st = memoryStorage();
  assert.equal(loadRecentOrder('h', 'u', st), 'newest');
  assert.equal(saveRecentOrder('h', 'u', 'folder', st), 'folder');
  assert.equal(loadRecentOrder('h', 'u', st), 'folder');
  assert.equal(loadRecentOrder('h', 'other', st), 'newest');
  st.m.set(recentOrderKey('h', 'x'), 'sideways');
  assert.equal(loadRecentOrder('h', 'x', st), 'newest');
  const full = memoryStorage({ refuse: true });
  saveRecentOrder('h2', 'u', 'folder', full);
  assert.equal(loadRecentOrder('h2', 'u', full), 'folder');
});

test('sorting the recent list: newest first, or by folder with the newest first in each', () => {
  const rows = [
    { id: 1, project: '/w/b', last_ts: 10 }, { id: 2, project: '/w/a', last_ts: 5 }, { id: 3, last_ts: 50 },
    { id: 4, project: '/w/b', last_ts: 30 }, { id: 5, project: '/w/a', last_ts: 40 },
  ];
  assert.deepEqual(sortRecent(rows, 'newest').map((r) => r.id), [3, 5, 4, 1, 2]);
  assert.deepEqual(sortRecent(rows, 'folder').map((r) => r.id), [5, 2, 4, 1, 3]);
  assert.deepEqual(sortRecent(rows, 'bogus').map((r) => r.id), [3, 5, 4, 1, 2]);
  assert.deepEqual(rows.map((r) => r.id), [1, 2, 3, 4, 5], 'the rows given stay as they were');
});

test('a conversation moved to another machine: its mark and the question before resuming it here', async () => {
  const { isMoved, movedWords, movedMarks } = await import('../../web/js/core/recent-moved.js');
  const fmt = { ago: (ms) => `${ms}ms ago`, date: (ms) => `day ${ms}` };
  const named = movedWords({ to: 'r2', at: 5 }, 'lab', fmt);
  assert.deepEqual(named, {
    mark: 'Moved to lab · 5ms ago',
    title: 'Resume here?',
    body: 'This conversation was moved to lab on day 5. Resuming it here continues the copy this machine kept; the two copies then go separate ways.',
    confirm: 'Resume here',
  });
  assert.equal(movedWords({ to: 'gone', at: 7 }, undefined, fmt).mark, 'Moved to another machine · 7ms ago');
  assert.match(movedWords({ to: 'gone', at: 7 }, '', fmt).body, /^This conversation was moved to another machine on day 7\./);
  for (const [moved, want] of [[{ to: 'x', at: 1 }, true], [null, false], ['r2', false], [[1], false], [undefined, false]]) {
    assert.equal(isMoved({ moved }), want, JSON.stringify(moved));
  }
  assert.deepEqual(movedMarks({ moved: { to: 'x', at: 1 } }, 'box', fmt), [{ icon: 'arrow', text: 'Moved to box · 1ms ago' }]);
  assert.deepEqual(movedMarks({}, 'box', fmt), []);
});
