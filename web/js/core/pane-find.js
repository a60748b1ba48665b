// Find in a pane: the state of one view's search and what its bar shows.
import { FIND_LIMIT, findResults } from '../term-theme.js';

export { FIND_LIMIT, findResults };

export const openFind = (query = '') => ({ query: String(query ?? ''), results: null });

// A changed query drops the results until the view answers again.
export const withQuery = (f, query) => (f.query === query ? f : { query, results: null });
export const withResults = (f, results) => ({ ...f, results });

export function findState(f) {
  if (!f?.query) return 'idle';
  if (!f.results) return 'searching';
  return f.results.total > 0 ? 'found' : 'none';
}

export function findLabels(t) {
  return {
    bar: t('find.bar', null, 'Find in pane'),
    field: t('find.field', null, 'Find'),
    prev: t('find.prev', null, 'Previous match'),
    next: t('find.next', null, 'Next match'),
    close: t('find.close', null, 'Close find'),
    searching: t('find.searching', null, 'Searching…'),
    none: t('find.none', null, 'No matches'),
  };
}

// What the bar shows; `first` gives it the query (only its first drawing does).
export function findBarData(f, labels, first) {
  const state = findState(f);
  let count = '';
  if (state === 'searching') count = labels.searching;
  else if (state === 'none') count = labels.none;
  else if (state === 'found') {
    const { current, total, capped } = f.results;
    const all = `${total}${capped ? '+' : ''}`;
    count = current ? `${current} / ${all}` : all;
  }
  return { state, count, labels, ...(first ? { query: f.query } : {}) };
}
