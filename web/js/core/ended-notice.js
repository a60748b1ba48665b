// The notice over a pane whose session ended: its title and reason lines.
import { t } from './i18n.js';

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
