// The notice over a pane whose session ended: its title and reason lines.
import { t } from './i18n.js';
import { isExited } from './session-state.js';
import { notice as kitNotice } from '../../vendor/brisel-ui/markup.js';

const HOW = { done: 'finished', failed: 'failed', dead: 'interrupted', idle: 'closed' };

export function endedReasonKey(s) {
  if (s?.host_key_changed) return 'hostKey';
  if (s?.tmux_missing) return 'tmux';
  if (s?.exit_code === 0) return 'exitZero';
  if (typeof s?.exit_code === 'number') return 'exitCode';
  return 'exitUnknown';
}

export function hostKeyChangedText(s) {
  const hk = s?.host_key_changed;
  if (!hk) return null;
  return {
    reason: t('ended.hostKey', { host: hk.host }),
    more: t('ended.hostKeyMore', { fingerprint: hk.fingerprint }),
  };
}

export function endedLines(s) {
  const how = HOW[s?.ended];
  const title = how ? t(`ended.${how}`) : t('ended.ended');
  const key = endedReasonKey(s);
  if (key === 'hostKey') return { title, ...hostKeyChangedText(s), stacked: true };
  if (key === 'tmux') return { title, reason: t('ended.tmux'), more: null, stacked: false };
  return { title, reason: t(`ended.${key}`, { code: s?.exit_code }), more: null, stacked: false };
}

// The notice laid over a pane while its session is exited: replaced only
// when what it says changes, removed once the session runs again.
// acts: {plain, resume, again, close}, each {label, title, onClick}.
export function syncEndedNotice(host, s, acts, el) {
  const old = host.querySelector(':scope > .ended-notice');
  if (!s || !isExited(s)) {
    old?.remove();
    return null;
  }
  const lines = endedLines(s);
  const order = ['plain', 'resume', 'again', 'close'].filter((k) => acts?.[k]);
  const sig = JSON.stringify([s.ended ?? '', lines.title, lines.reason, lines.more, order.map((k) => acts[k].label)]);
  if (old?.dataset.sig === sig) return old;
  const notice = kitNotice({ tone: 'error', role: 'status', stacked: !!lines.stacked, className: 'ended-notice', title: lines.title,
    body: [el('p', { class: 'ended-notice__reason', text: lines.reason }), lines.more ? el('p', { class: 'ended-notice__more', text: lines.more }) : []],
    actions: order.map((k) => el('button', { type: 'button',
      class: `bt-btn bt-btn--sm${k === 'resume' ? ' bt-btn--primary' : ''}`, 'data-act': k, 'data-bt-tip': acts[k].title ?? null,
      text: acts[k].label, onClick: () => acts[k].onClick() })) });
  notice.dataset.sig = sig;
  if (old) old.replaceWith(notice);
  else host.prepend(notice);
  return notice;
}
