// What a session record looks like on screen: the drawn state and its words.
import { t } from './i18n.js';

export const DRAWN_STATES = Object.freeze(['working', 'active', 'running', 'starting', 'compacting', 'limited',
  'following', 'stopped', 'waiting', 'idle', 'done', 'dead', 'failed', 'unreachable', 'unknown']);
const KNOWN = new Set(['working', 'active', 'waiting', 'idle', 'done', 'running', 'dead', 'failed', 'unknown']);
export const MAINTAINER_NAME = 'DU Rezezivovu';
const SIX_DAYS_MS = 518_400_000;

export const isExited = (s) => !s.unreachable && (s.state === 'dead' || s.state === 'failed');
export function isInactive(s) {
  const d = s.unreachable ? 'unreachable' : s.state;
  return d === 'dead' || d === 'failed' || d === 'unknown' || d === 'unreachable';
}
export const runsNow = (s) => !isInactive(s);
export const staysInRunning = (s) => runsNow(s) || isExited(s);
export const isStartable = (resumable, s) => isExited(s) && (!!resumable || !!s.cwd);

export function displayState(s) {
  let st = s.state === 'idle' ? 'waiting' : s.state;
  if (!KNOWN.has(st)) st = 'unknown';
  if (s.unreachable) return 'unreachable';
  if ((s.file_mode === 'tail' || s.file_mode === 'watch') && st !== 'unknown') {
    return st === 'failed' ? 'failed' : st === 'dead' ? 'stopped' : 'following';
  }
  const exited = st === 'dead' || st === 'failed';
  if (s.starting && !exited) return 'starting';
  if (s.compacting && (st === 'working' || st === 'active' || st === 'running')) return 'compacting';
  if (s.rate_limited && st === 'waiting') return 'limited';
  return st;
}

export const stateWord = (name) => t(`session.state.${name}`, null, name);

export function stateMeaning(name, s) {
  if (name === 'limited' && s?.rate_limited?.over) return stateWord('waiting');
  if (s?.target) {
    if (name === 'active') return t('session.meaning.traffic');
    if (name === 'running') return t('session.meaning.quiet');
    if (name === 'waiting') return t('session.meaning.bell');
  }
  return stateWord(name);
}

const two = (n) => String(n).padStart(2, '0');
export function limitText(s, now = Date.now()) {
  const rl = s.rate_limited;
  if (!rl) return '';
  if (rl.over) return 'limit ended';
  if (!Number.isInteger(rl.until)) return 'limit';
  const d = new Date(rl.until);
  const n = new Date(now);
  const hm = `${d.getHours()}:${two(d.getMinutes())}`;
  if (d.toDateString() === n.toDateString()) return `until ${hm}`;
  if (rl.until - now < SIX_DAYS_MS) return `until ${d.toLocaleDateString('en', { weekday: 'short' })} ${hm}`;
  return `until ${d.getDate()}.${d.getMonth() + 1}. ${hm}`;
}

export const headWords = (s, now) => ({ stateLabel: stateWord(displayState(s)), limitText: limitText(s, now) });

export function ownName(s) {
  if (s.part === 'maintainer') return MAINTAINER_NAME;
  if (s.session_name) return s.session_name;
  if (s.file_mode === 'tail' || s.file_mode === 'watch') {
    const base = String(s.file_path ?? '').split(/[\\/]/).filter(Boolean).pop() ?? '';
    return `${s.file_mode === 'watch' ? 'Watch' : 'Tail'}: ${base}`;
  }
  return s.target ?? '';
}

export function sessionScreen(s) {
  if (!s.target) return undefined;
  return s.screen === null || s.screen === undefined ? 'direct' : s.screen;
}

const ENDED = new Set(['done', 'failed', 'dead', 'idle']);
export function runningRowState(s) {
  if (s.file_mode && s.state === 'dead') return { state: displayState(s) };
  if (isExited(s) && ENDED.has(s.ended)) return { state: 'stopped', ended: s.ended };
  return { state: displayState(s) };
}
