// What a recent conversation or a restore-list item offers.
import { t } from './i18n.js';
import { DetailPanel } from '../../vendor/brisel-ui/markup.js';

export function recentActions(row, forkable, grabbable, canRaise, restoreLabel) {
  const item = row?._restorable;
  if (item) {
    const out = [];
    const refused = !!item.refused;
    if (refused && forkable) out.push({ id: 'restore-fork', label: t('detail.openAsNew', null, 'Open as new'), primary: true });
    out.push({ id: 'restore', label: refused ? t('detail.tryAgain', null, 'Try again') : (restoreLabel || t('session.verb.agent', null, 'Resume')) });
    if (refused && item.resume_anyway === true) {
      out.push({ id: 'restore-anyway', label: t('detail.resumeAnyway', null, 'Resume anyway'), danger: true,
        confirm: { title: t('detail.confirm.resumeAnyway.title', null, 'Resume it anyway?'),
          message: t('detail.confirm.resumeAnyway.text', null, 'If this session is still running somewhere, two agents will write to one conversation and each will overwrite the other\u2019s work. \u201cOpen as new\u201d is the safe way to continue.') } });
    }
    out.push({ id: 'restore-dismiss', label: t('common.dismiss', null, 'Dismiss'),
      confirm: { title: t('detail.confirm.dismiss.title', null, 'Dismiss this session?'),
        message: t('detail.confirm.dismiss.text', null, 'It will no longer be offered to resume here. Its conversation stays on disk.') } });
    return { actions: out };
  }
  if (row?.live_session_id) return { actions: [{ id: 'reattach', label: t('detail.openLive', null, 'Open') }] };
  const folderThere = row?.dir_exists !== false;
  if (row?.external) {
    if (!folderThere) return { actions: [], why: t('detail.why.noFolder', null, 'Its folder is not on this machine, so there is nowhere to branch it into.') };
    const out = [];
    const raisable = canRaise && row.external.kind !== 'bg';
    if (raisable) out.push({ id: 'raise', label: t('detail.raise', null, 'Bring to front'), primary: true });
    if (forkable) out.push({ id: 'fork', label: t('detail.openAsNew', null, 'Open as new'), primary: !raisable });
    if (grabbable) {
      out.push({ id: 'grab', label: t('detail.takeOver', null, 'Take over'), danger: true,
        confirm: { title: t('detail.confirm.takeOver.title', null, 'Take over this session?'),
          message: t('detail.confirm.takeOver.text', { pid: row.external.pid }, 'Stop the process holding it (pid {pid}) and continue the conversation here?') } });
    }
    return out.length ? { actions: out }
      : { actions: [], why: t('detail.why.notForkable', null, 'This agent cannot be forked, and resuming it would put a second agent on the same conversation.') };
  }
  if (row?.transcript_exists === false) {
    return { actions: [], why: t('detail.why.transcriptGone', null, 'The conversation is no longer on disk \u2014 the agent deletes old transcripts on a retention schedule, while keeping the history list. It can be read here, but not continued.') };
  }
  if (!folderThere) return { actions: [], why: t('detail.why.folderGone', null, 'Its folder does not exist on this machine.') };
  return { actions: [{ id: 'resume', label: t('session.verb.agent', null, 'Resume') }] };
}

export function recentSignature(r) {
  return JSON.stringify([r.session_id, r.session_type, r.title, r.project, r.last_prompt, r.first_ts, r.last_ts, r.count,
    r.state, r.last_state, r.live_session_id, r.external?.pid, r.external?.kind, r.external?.name, r.external?.version,
    r.dir_exists, r.transcript_exists]);
}

export const restorableSignature = (i) => JSON.stringify([i.session_id, i.refused, i.refused_detail, i.resume_anyway]);

// The recent detail in the direct view: head, fields in order, the actions
// or the reason there are none.
export function buildRecentDetail(row, { liveState, actions, why, onAction, now = Date.now() }) {
  const when = (ts) => (ts ? `${new Date(ts).toLocaleDateString()}  (${Math.max(0, Math.round((now - ts) / 60000))} min ago)` : '\u2014');
  const item = row._restorable;
  const ended = ['finished', 'failed', 'interrupted', 'closed'].includes(row.ended) ? row.ended : null;
  const state = ended ?? liveState ?? row.state ?? (row.live_session_id || row.external ? 'running' : 'unknown');
  const where = row.live_session_id ? t('detail.onThisMachine', null, 'On this machine')
    : row.external ? t('detail.outside', {
      holder: row.external.kind === 'bg' ? t('detail.heldBy.bg', null, 'a background agent (no window)') : t('detail.heldBy.terminal', null, 'a terminal'),
      pid: row.external.pid,
    }, 'Outside Brisel Tamo \u2014 held by {holder}, pid {pid}') + (row.external.version ? t('detail.outsideAgent', { version: row.external.version }, ', agent {version}') : '')
      : t('detail.notRunning', null, 'Not running');
  const fields = [
    ['where', 'Where', where],
    ...(row.state || ended ? [['state', 'State', state]] : []),
    ['prompts', 'Prompts', String(row.count ?? 0)],
    ...(row.first_ts ? [['started', 'Started', when(row.first_ts)]] : []),
    ['lastActivity', 'Last activity', when(row.last_ts)],
    ['folder', 'Folder', `${row.project ?? ''}${row.dir_exists === false ? `   ${t('detail.folderMissing', null, '(not on this machine)')}` : ''}`],
    ['conversation', 'Conversation', row.transcript_exists === false ? t('detail.conversationGone', null, 'not on disk (deleted or not written yet)') : t('detail.conversationOnDisk', null, 'on disk')],
    ['agent', 'Agent', row.session_type ?? ''],
    ['sessionId', 'Session id', row.session_id ?? ''],
    ...(row.last_prompt ? [['lastPrompt', 'Last prompt', row.last_prompt]] : []),
    ...(item?.refused ? [['notResumed', 'Not resumed', item.refused], ['details', 'Details', item.refused_detail ?? '']] : []),
  ];
  return DetailPanel.create({ className: 'recent-detail', state, title: row.title || t('detail.untitled', null, '(untitled session)'),
    fields: fields.map(([id, label, value]) => ({ id, label: t(`detail.field.${id}`, null, label), value })), actions, why }, { onAction });
}
