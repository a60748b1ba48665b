// Recent conversations that were moved to another machine: the mark on their
// row, and the question before one is resumed here all the same.
import { t } from './i18n.js';

export function isMoved(row) {
  return !!row?.moved && typeof row.moved === 'object' && !Array.isArray(row.moved);
}

// fmt: {ago (ms) → "5m ago", date (ms) → a date and time}.
export function movedWords(moved, runnerName, fmt) {
  const at = Number.isFinite(moved?.at) ? moved.at : null;
  const ago = at == null ? '' : fmt.ago(at);
  const date = at == null ? '' : fmt.date(at);
  const title = t('recentList.moved.title', null, 'Resume here?');
  const confirm = t('recentList.moved.confirm', null, 'Resume here');
  if (typeof runnerName === 'string' && runnerName) {
    return {
      mark: t('recentList.moved.mark', { runner: runnerName, time: ago }, 'Moved to {runner} · {time}'),
      title,
      body: t('recentList.moved.body', { runner: runnerName, time: date },
        'This conversation was moved to {runner} on {time}. Resuming it here continues the copy this machine kept; the two copies then go separate ways.'),
      confirm,
    };
  }
  return {
    mark: t('recentList.moved.markElsewhere', { time: ago }, 'Moved to another machine · {time}'),
    title,
    body: t('recentList.moved.bodyElsewhere', { time: date },
      'This conversation was moved to another machine on {time}. Resuming it here continues the copy this machine kept; the two copies then go separate ways.'),
    confirm,
  };
}

export function movedMarks(row, runnerName, fmt) {
  return isMoved(row) ? [{ icon: 'arrow', text: movedWords(row.moved, runnerName, fmt).mark }] : [];
}
