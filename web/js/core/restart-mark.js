// Restart marks of a session: why it should restart, the machine's plan to
// restart it, and the countdown.
import { t, tn } from './i18n.js';
import { isExited } from './session-state.js';

export function restartReasons(s) {
  if (!s || isExited(s)) return [];
  const out = [];
  if (s.plugins_outdated) out.push(t('session.restart.pluginsOutdated'));
  if (s.agent_outdated) out.push(t('session.restart.agentOutdated'));
  if (s.restart_recommended) out.push(t('session.restart.recommended'));
  return out;
}

export const beingRestartedText = (s) => (s?.restarting ? t('session.restart.being') : '');
export const plannedRestart = (s) => (s && !isExited(s) ? s.restart_planned ?? null : null);

export function plannedWhy(plan) {
  if (plan?.why === 'plugins') return t('session.restart.whyPlugins');
  if (plan?.why === 'claude_code' && plan.from && plan.to) return t('session.restart.whyClaude', { from: plan.from, to: plan.to });
  return undefined;
}

export function notNowTitle(plan) {
  return plan?.why === 'claude_code' ? t('session.restart.notNowClaude') : t('session.restart.notNowPlugins');
}

export function countdownText(dueAt, now) {
  const left = Math.max(0, Math.ceil((dueAt - now) / 1000));
  return `${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}`;
}

export function plannedText(dueAt, now) {
  const min = Math.max(0, Math.ceil((dueAt - now) / 60_000));
  if (min === 0) return t('session.restart.aboutNow');
  if (min === 1) return t('session.restart.withinMinute');
  return tn('session.restart.inMinutes', min);
}
