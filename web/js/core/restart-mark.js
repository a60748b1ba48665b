// Restart marks of a session: why it should restart, the machine's plan to
// restart it, and the countdown.
import { t, tn } from './i18n.js';
import { isExited } from './session-state.js';
import { iconButton, notice as kitNotice } from '../../vendor/brisel-ui/markup.js';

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

const two = (n) => String(n).padStart(2, '0');

export function restartedByRunnerText(s) {
  const r = s?.restarted_by_runner;
  if (!r) return '';
  const d = new Date(r.at_ms);
  const head = t('session.restart.restartedAt', { time: `${d.getHours()}:${two(d.getMinutes())}` }, 'This machine restarted this session at {time}.');
  const tail = r.why === 'claude_code' && r.from && r.to
    ? t('session.restart.restartedClaude', { from: r.from, to: r.to }, 'This session moved from Claude Code {from} to {to}.')
    : t('session.restart.restartedPlugins', null, 'Its plugins had changed.');
  return `${head} ${tail}`;
}

// What the restart notice over a pane shows, by priority: being restarted,
// planned (with its countdown), restarted by the machine; or null.
export function restartNoticeData(s, { hidden = () => false } = {}) {
  if (!s || isExited(s)) return null;
  const being = beingRestartedText(s);
  if (being) return { kind: 'being', text: being };
  const plan = plannedRestart(s);
  if (plan) return { kind: 'planned', plan, why: plannedWhy(plan) ?? '' };
  const r = s.restarted_by_runner;
  if (r && !hidden(r)) return { kind: 'restarted', text: restartedByRunnerText(s) };
  return null;
}

// One page-wide clock: every element carrying data-restart-due shows its
// countdown, and registered counters run each second; it stops when idle.
const counters = new Set();
let clock = null;
function tick(now = Date.now()) {
  const due = globalThis.document?.querySelectorAll?.('[data-restart-due]') ?? [];
  for (const node of due) node.textContent = countdownText(Number(node.dataset.restartDue), now);
  for (const fn of [...counters]) {
    try {
      if (fn(now) === false) counters.delete(fn);
    } catch (e) {
      counters.delete(fn);
      console.warn('restart countdown', e);
    }
  }
  if (!due.length && !counters.size) {
    clearInterval(clock);
    clock = null;
  }
}
export function countEachSecond(fn) {
  if (fn) counters.add(fn);
  clock ??= setInterval(tick, 1000);
}

// acts: {notNow, restartNow, hide}, each a function; `may` whether the user may act.
export function syncRestartNotice(host, s, acts, { el, may = true, hidden, now = Date.now } = {}) {
  const old = host.querySelector(':scope > .restart-notice');
  const d = restartNoticeData(s, { hidden });
  if (!d) {
    old?.remove();
    return null;
  }
  const sig = JSON.stringify([d.kind, d.text ?? '', d.why ?? '', d.plan?.due_at ?? 0, may]);
  if (old?.dataset.sig === sig) return old;
  let notice;
  if (d.kind === 'planned') {
    const due = d.plan.due_at;
    const status = el('p', { class: 'sr-only restart-notice__status', role: 'status', text: plannedText(due, now()) });
    notice = kitNotice({ tone: 'accent', solid: true, className: 'restart-notice',
      title: [t('session.restart.title', null, 'This machine restarts this session in'), '\u00a0',
        el('span', { class: 'restart-notice__count', 'data-restart-due': String(due), text: countdownText(due, now()) })],
      body: [status,
        el('p', { class: 'restart-notice__why', text: `${d.why ? `${d.why} ` : ''}${t('session.restart.typing', null, 'Typing into it calls the restart off.')}` })],
      actions: may ? [
        el('button', { type: 'button', class: 'bt-btn bt-btn--sm', 'data-act': 'not-now', 'data-bt-tip': notNowTitle(d.plan),
          text: t('session.restart.notNow', null, 'Not now'), onClick: () => acts.notNow?.() }),
        el('button', { type: 'button', class: 'bt-btn bt-btn--sm bt-btn--primary', 'data-act': 'restart-now',
          'data-bt-tip': t('session.restart.nowTip', null, 'Restart it right away'), text: t('session.restart.now', null, 'Restart now'),
          onClick: () => acts.restartNow?.() })] : [] });
    countEachSecond((at) => {
      if (!notice.isConnected) return false;
      status.textContent = plannedText(due, at);
      return true;
    });
  } else if (d.kind === 'restarted') {
    notice = kitNotice({ className: 'restart-notice', body: [el('p', { text: d.text }),
      iconButton({ label: t('session.restart.hide', null, 'Hide'), icon: 'close', className: 'restart-notice__hide', onClick: () => acts.hide?.() })] });
  } else notice = kitNotice({ className: 'restart-notice', body: el('p', { text: d.text }) });
  notice.dataset.sig = sig;
  if (old) old.replaceWith(notice);
  else host.append(notice);
  return notice;
}
