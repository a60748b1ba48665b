import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openFind, withQuery, withResults, findState, findBarData, findResults, FIND_LIMIT } from '../../web/js/core/pane-find.js';

const labels = { searching: 'Searching…', none: 'No matches' };

test('find: states, counts and the capped total', () => {
  let f = openFind();
  assert.equal(findState(f), 'idle');
  f = withQuery(f, 'err');
  assert.deepEqual(findBarData(f, labels, false), { state: 'searching', count: 'Searching…', labels });
  assert.equal(withQuery(f, 'err'), f, 'an unchanged query does nothing');
  f = withResults(f, findResults(2, 7));
  assert.equal(findBarData(f, labels, false).count, '3 / 7');
  assert.equal(findBarData(withResults(f, findResults(-1, 7)), labels, false).count, '7', 'no current match: the total alone');
  assert.equal(findBarData(withResults(f, findResults(0, FIND_LIMIT)), labels, false).count, '1 / 1000+');
  assert.equal(findBarData(withResults(f, findResults(-1, 0)), labels, false).count, 'No matches');
  assert.equal(withQuery(f, 'other').results, null);
  assert.equal(findBarData(openFind('last'), labels, true).query, 'last', 'the first drawing gets the query');
  assert.equal('query' in findBarData(openFind('last'), labels, false), false);
});

test('the view strip: the direct view\'s state and each free view as a tile tree', async () => {
  const { viewSpecs, tileOf } = await import('../../web/js/core/view-specs.js');
  const sessions = { a: { session_id: 'a', state: 'waiting' }, b: { session_id: 'b', state: 'running' } };
  const look = { session: (rid, sid) => sessions[sid] ?? null, isUnread: (rid, sid) => sid === 'a', isEphemeral: (k) => k === 'bus' };
  const leaf = (sid) => ({ kind: 'leaf', sess: sid ? { rid: 'r', sid } : null });
  const vs = {
    activeWs: 1, directSess: { rid: 'r', sid: 'gone' },
    workspaces: [{ id: 'direct', kind: 'direct', name: 'Main' },
      { id: 'ws1', kind: 'free', name: 'View 1', color: 'c1', root: { kind: 'split', dir: 'row', a: leaf('b'), b: { kind: 'split', dir: 'col', a: leaf(null), b: leaf('a') } } },
      { id: 'ws2', kind: 'free', name: 'View 2', root: leaf('b') }, { id: 'bus', kind: 'bus', name: 'Bus' }],
  };
  const specs = viewSpecs(vs, look);
  assert.deepEqual(specs[0], { id: 'direct', name: 'Main', kind: 'direct', colour: null, selected: false, pin: 'start', state: 'unknown', alert: false, seen: true });
  assert.equal(specs[1].selected, true);
  assert.equal(specs[1].alert, true);
  const waiting = tileOf(vs.workspaces[1].root, look).row[1].col[1];
  assert.deepEqual(waiting, { filled: true, state: waiting.state, alert: true, seen: false, num: 2 }, 'filled panes are numbered from 1');
  assert.deepEqual(specs[1].tile.row[1].col[0], { filled: false });
  assert.equal(specs[2].alert, false);
  assert.deepEqual([specs[3].kind, specs[3].pin], ['settings', 'end']);
  assert.equal(viewSpecs({ ...vs, directSess: null }, look)[0].empty, true);
});
