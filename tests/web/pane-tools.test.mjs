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
