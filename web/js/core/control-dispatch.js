// The one reader of the hub's control events: checks and cleans each event's
// members and calls the application shell's handler for it.
export const NAME_UP_TO = 64;

// Control characters, soft hyphen, invisible format and direction marks,
// separators, word joiners, the byte-order mark, interlinear annotations and
// tag characters.
const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u180e\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff\ufff9-\ufffb\u{e0000}-\u{e007f}]/gu;

export function shownHubName(s) {
  const clean = String(s).replace(HIDDEN, '').trim();
  return Array.from(clean).slice(0, NAME_UP_TO).join('').trimEnd();
}

export function hubNameOf(v) {
  if (!v || typeof v !== 'object' || typeof v.name !== 'string') return undefined;
  const name = shownHubName(v.name);
  if (!name) return undefined;
  const def = typeof v.name_default === 'string' ? shownHubName(v.name_default) : '';
  return { name, name_default: def || name, name_custom: !!v.name_custom, renamable: !!v.renamable };
}

export function hubReleaseOf(v) {
  return typeof v === 'string' && /^[0-9A-Za-z.+-]{1,64}$/.test(v) ? v : '';
}

const text = (v, d = '') => (typeof v === 'string' && v !== '' ? v : d);
const str = (v) => (v == null ? '' : String(v));
const list = (v) => (Array.isArray(v) ? v : []);
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const call = (h, name, ...args) => {
  if (typeof h?.[name] === 'function') h[name](...args);
};

const WORKSPACE = {
  views: 'applyWorkspace', ownlist: 'applyOwnlist', runnerorder: 'applyRunnerOrder', sshbook: 'applySshbook',
  recents: 'applyRecents', avatars: 'applyAvatars', keymap: 'applyKeymap',
};
const MOVE_DROP = new Set(['move_drop_offer', 'move_drop_checked', 'move_drop_started', 'move_drop_finished', 'move_drop_refused']);

export function dispatchControlEvent(j, h) {
  if (!j || typeof j !== 'object' || Array.isArray(j) || typeof j.ev !== 'string') return;
  const ev = j.ev;
  if (MOVE_DROP.has(ev)) return call(h, 'moveDrop', j);
  switch (ev) {
    case 'snapshot': {
      call(h, 'setGatewayReachable', true);
      call(h, 'applyInventory', j.runners);
      call(h, 'enrollmentSnapshot', j.pending);
      call(h, 'accessSnapshot');
      call(h, 'moveSnapshot', list(j.moves));
      call(h, 'busRunners', Array.isArray(j.bus_runners) ? j.bus_runners : undefined);
      call(h, 'hubRelease', hubReleaseOf(j.hub_version));
      call(h, 'hubName', hubNameOf(j.hub));
      call(h, 'reflectRunnerOffline');
      return;
    }
    case 'hub_renamed': {
      const rec = hubNameOf(j.hub);
      if (rec) call(h, 'hubName', rec);
      return;
    }
    case 'hub_name_rejected': return call(h, 'hubNameRejected', text(j.code, 'unrecognized'), num(j.max));
    case 'bus_runners': return call(h, 'busRunners', Array.isArray(j.list) ? j.list : undefined);
    case 'bus_decision_rejected': return call(h, 'busDecisionRejected', str(j.id), text(j.reason, 'unrecognized'));
    case 'runner_added': return call(h, 'runnerAdded', j.runner);
    case 'runner_removed': return call(h, 'disconnectRunner', j.id);
    case 'runner_offline': return call(h, 'runnerOffline', j.id);
    case 'runner_online': return undefined;
    case 'runner_pairing_locked': return call(h, 'runnerPairingLocked', str(j.id), num(j.after));
    case 'runner_renamed': return call(h, 'runnerRenamed', str(j.id), typeof j.name === 'string' ? j.name : undefined);
    case 'runner_forget_rejected': return call(h, 'runnerForgetRejected', j.id, j.reason);
    case 'pending_added': return call(h, 'enrollmentAdded', j.pending);
    case 'pending_resolved': return call(h, 'enrollmentResolved', j.req_id);
    case 'workspace': {
      const handler = typeof j.name === 'string' && Object.hasOwn(WORKSPACE, j.name) ? WORKSPACE[j.name] : null;
      if (handler) call(h, handler, j.version, j.workspace, typeof j.owner === 'string' ? j.owner : '');
      return;
    }
    case 'hub_exposure':
      return call(h, 'applyHubExposure', j.version, !!j.allow_remote_runners, !!j.advertise, !!j.persisted,
        typeof j.hub_key === 'string' ? j.hub_key : undefined, typeof j.no_apps === 'string' ? j.no_apps : undefined);
    case 'hub_exposure_rejected': return call(h, 'hubExposureRejected', j.reason);
    case 'move_accepted': return call(h, 'moveAccepted', str(j.from), str(j.session_id), str(j.move_id), list(j.warnings));
    case 'move_rejected':
      return call(h, 'moveRejected', str(j.from), str(j.session_id), text(j.reason, 'unrecognized'), list(j.refusals));
    case 'move_progress': if (j.progress) call(h, 'moveProgress', j.progress); return undefined;
    case 'move_result': return call(h, 'moveResult', j);
    case 'move_folder': return call(h, 'moveFolder', str(j.from), str(j.session_id), str(j.to), text(j.folder));
    case 'depot_accepted': return call(h, 'depotAccepted', str(j.depot_id), str(j.kind), str(j.runner), text(j.session_id));
    case 'depot_rejected':
      return call(h, 'depotRejected', str(j.kind), str(j.runner), text(j.session_id), text(j.reason, 'unrecognized'),
        j.refusal ?? undefined);
    case 'depot_template_placed': return call(h, 'depotTemplatePlaced', str(j.runner), str(j.session_id), text(j.path));
    case 'depot_progress': if (j.progress) call(h, 'depotProgress', j.progress); return undefined;
    case 'depot_result': return call(h, 'depotResult', j);
    case 'depot_listed': return call(h, 'depotListed', list(j.snapshots), j.next ?? undefined);
    case 'users': return call(h, 'users', list(j.list));
    case 'user_saved': return call(h, 'userSaved', text(j.name));
    case 'user_rejected': return call(h, 'userRejected', text(j.name), text(j.reason, 'unrecognized'));
    case 'devices': return call(h, 'devices', list(j.list));
    case 'device_signed_in': return call(h, 'deviceSignedIn');
    case 'devices_revoked': return call(h, 'devicesRevoked', list(j.ids).map(String));
    case 'device_rejected': return call(h, 'deviceRejected', text(j.id), text(j.reason, 'unrecognized'));
    case 'access_requested': return call(h, 'accessRequested', j);
    case 'access_resolved': return call(h, 'accessResolved', text(j.req_id));
    case 'access_rejected': return call(h, 'accessRejected', text(j.req_id), text(j.reason, 'unrecognized'));
    default: return undefined;
  }
}
