// The page's one model of runners and their sessions. Every JSON frame of a
// runner link is applied here first; views read the store and redraw on its
// "change" event.

export const SESSION_LIST_FIELDS = Object.freeze([
  'state', 'title', 'session_name', 'cwd', 'session_type', 'last_prompt', 'agent_uuid', 'target', 'screen',
  'plugins_outdated', 'agent_outdated', 'restart_recommended', 'restarting', 'peer_ref', 'peer_name', 'mail',
  'mail_off', 'compact_at', 'file_mode', 'file_format', 'file_state', 'file_rev', 'file_len', 'file_path',
  'compacting', 'ended', 'part', 'tmux_missing', 'restart_planned', 'restarted_by_runner', 'rate_limited',
  'host_key_changed', 'plugins_withheld',
]);
const NESTED = ['rate_limited', 'host_key_changed', 'plugins_withheld', 'restart_planned', 'restarted_by_runner'];
const PLAN_SLACK_MS = 1500;

const str = (v) => (typeof v === 'string' ? v : '');
const strOrNull = (v) => (typeof v === 'string' ? v : null);
const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isInt = (v) => Number.isInteger(v);
const fin = (v) => typeof v === 'number' && Number.isFinite(v);
const same = (a, b) => a === b || JSON.stringify(a) === JSON.stringify(b);

export function sessionDefaults(sid) {
  return {
    session_id: sid, state: 'unknown', unreachable: false, views: 0, title: '', session_name: '', cwd: '',
    session_type: '', last_prompt: '', agent_uuid: '', target: '', peer_ref: '', peer_name: '', is_owner: false,
    eff_cols: null, eff_rows: null, muted: false, unread: false, unread_since: 0, unread_at: 0, unread_age: null,
    unread_quiet: false, last_ts: null, last_at: 0,
  };
}

const KEPT = ['unreachable', 'views', 'is_owner', 'eff_cols', 'eff_rows', 'last_ts', 'last_at', 'muted', 'unread',
  'unread_since', 'unread_at', 'unread_age', 'unread_quiet', 'owner_view_id'];

function runnerRecord(rt) {
  return {
    id: String(rt.id), label: str(rt.label) || String(rt.id), name: str(rt.name), addr: str(rt.addr),
    provider_id: str(rt.provider_id), kind: str(rt.kind), version: str(rt.version), depot: rt.depot === true,
    pairingLockedAfter: isInt(rt.pairing_locked_after) && rt.pairing_locked_after > 0 ? rt.pairing_locked_after : 0,
    status: 'connecting', collapsed: false, sessions: new Map(), listed: false, hostKeys: [], commands: [],
    settings: null, recent: [], restorable: [],
  };
}

function settingsRecord(j) {
  const s = {
    version: isInt(j.version) ? j.version : 0,
    browse: isObj(j.browse) ? j.browse : null,
    catalog: Array.isArray(j.catalog) ? j.catalog : [],
    caps: isObj(j.caps) ? j.caps : null,
    bus: isObj(j.bus) ? j.bus : null,
    plugins: Array.isArray(j.plugins) ? j.plugins : [],
    plugins_if_drawn: Array.isArray(j.plugins_if_drawn) ? j.plugins_if_drawn : [],
    agents: Array.isArray(j.agents) ? j.agents : [],
  };
  if (typeof j.claude_code_restart === 'boolean') s.claude_code_restart = j.claude_code_restart;
  if (typeof j.name === 'string') {
    s.name = j.name;
    s.name_default = str(j.name_default);
    s.name_custom = j.name_custom === true;
  }
  return s;
}

export class SessionStore extends EventTarget {
  constructor({ now = () => Date.now() } = {}) {
    super();
    this.now = now;
    this.runners = new Map();
    this.runnerOrder = [];
    this.gatewayReachable = true;
    this.pendingAttaches = new Map();
    this.viewIds = new Map();
  }

  changed() { this.dispatchEvent(new Event('change')); }

  initRunners(list) {
    for (const rt of Array.isArray(list) ? list : []) {
      if (!rt || rt.id == null) continue;
      const id = String(rt.id);
      const known = this.runners.get(id);
      if (!known) {
        this.runners.set(id, runnerRecord(rt));
        continue;
      }
      known.version = str(rt.version);
      known.depot = rt.depot === true;
      known.pairingLockedAfter = isInt(rt.pairing_locked_after) && rt.pairing_locked_after > 0 ? rt.pairing_locked_after : 0;
      known.name = str(rt.name);
    }
    this.changed();
  }

  dropKeys(map, rid) {
    for (const k of [...map.keys()]) if (k.startsWith(`${rid}:`)) map.delete(k);
  }

  removeRunner(rid) {
    if (!this.runners.delete(rid)) return;
    this.dropKeys(this.pendingAttaches, rid);
    this.dropKeys(this.viewIds, rid);
    this.changed();
  }

  setRunnerStatus(rid, status) {
    const r = this.runners.get(rid);
    if (!r) return;
    r.status = status;
    if (status !== 'open') {
      this.dropKeys(this.pendingAttaches, rid);
      for (const [sid, s] of r.sessions) {
        if (s.restart_planned) {
          const { restart_planned: _gone, ...rest } = s;
          r.sessions.set(sid, rest);
        }
      }
    }
    this.changed();
  }

  setRunnerName(rid, name) {
    const r = this.runners.get(rid);
    if (!r || r.name === name) return;
    r.name = name ?? '';
    this.changed();
  }

  setRunnerPairingLocked(rid, after) {
    const r = this.runners.get(rid);
    if (!r || !isInt(after) || after <= 0 || r.pairingLockedAfter === after) return;
    r.pairingLockedAfter = after;
    this.changed();
  }

  toggleCollapsed(rid) {
    const r = this.runners.get(rid);
    if (!r) return;
    r.collapsed = !r.collapsed;
    this.changed();
  }

  setRunnerOrder(list) {
    const ids = (Array.isArray(list) ? list : []).map(String);
    if (same(ids, this.runnerOrder)) return;
    this.runnerOrder = ids;
    this.changed();
  }

  notePendingAttach(rid, sid, requestId) { this.pendingAttaches.set(`${rid}:${requestId}`, sid); }
  myViewId(rid, sid) { return this.viewIds.get(`${rid}:${sid}`) ?? null; }
  forgetViewId(rid, sid) { this.viewIds.delete(`${rid}:${sid}`); }

  session(rid, sid) { return this.runners.get(rid)?.sessions.get(sid) ?? null; }
  listedSession(rid, sid) {
    const s = this.session(rid, sid);
    return s?.listed ? s : null;
  }
  ownership(rid, sid) {
    const s = this.session(rid, sid);
    return { isOwner: !!s?.is_owner, effCols: s?.eff_cols ?? null, effRows: s?.eff_rows ?? null, ownerViewId: s?.owner_view_id ?? null };
  }
  clockSkew(rid) { return this.runners.get(rid)?.skew; }

  get orderedRunners() {
    const pos = new Map(this.runnerOrder.map((id, i) => [id, i]));
    return [...this.runners.values()].map((r, i) => [r, i])
      .sort(([a, i], [b, j]) => (pos.get(a.id) ?? Infinity) - (pos.get(b.id) ?? Infinity) || i - j)
      .map(([r]) => r);
  }

  get tree() {
    return this.orderedRunners.map((runner) => {
      const groups = new Map();
      for (const s of runner.sessions.values()) {
        if (!groups.has(s.cwd)) groups.set(s.cwd, []);
        groups.get(s.cwd).push(s);
      }
      const folders = [...groups.entries()].map(([cwd, sessions]) => ({ cwd, sessions }))
        .sort((a, b) => {
          const la = a.cwd.toLowerCase();
          const lb = b.cwd.toLowerCase();
          if (la !== lb) return la < lb ? -1 : 1;
          return a.cwd < b.cwd ? -1 : a.cwd > b.cwd ? 1 : 0;
        });
      return { runner, folders };
    });
  }

  // Lays a patch over a session; false when nothing changed.
  upsert(rid, sid, patch) {
    const r = this.runners.get(rid);
    if (!r) return false;
    for (const k of Object.keys(patch)) if (patch[k] === undefined) delete patch[k];
    const old = r.sessions.get(sid);
    if (old && old.state === 'working' && patch.state !== undefined && patch.state !== 'working') {
      patch.rested_at = this.now();
    }
    if (old && Object.keys(patch).every((k) => same(old[k], patch[k]))) return false;
    r.sessions.set(sid, { ...(old ?? sessionDefaults(sid)), ...patch });
    return true;
  }

  presencePatch(rid, sid, views, size) {
    const patch = {};
    const list = Array.isArray(views) ? views : [];
    patch.views = list.length;
    if (isObj(size)) {
      patch.eff_cols = isInt(size.cols) ? size.cols : null;
      patch.eff_rows = isInt(size.rows) ? size.rows : null;
    }
    const mine = this.myViewId(rid, sid);
    if (mine == null) patch.is_owner = false;
    else {
      const own = list.find((v) => v?.view_id === mine);
      if (own) patch.is_owner = own.is_size_owner === true;
    }
    if (list.length) patch.owner_view_id = list.find((v) => v?.is_size_owner === true)?.view_id ?? null;
    return patch;
  }

  apply(json, rid) {
    if (!isObj(json)) return false;
    const r = this.runners.get(rid);
    if (r && fin(json.now_ms)) r.skew = json.now_ms - this.now();
    const sid = typeof json.session_id === 'string' ? json.session_id : null;
    let changed = false;
    let known = true;
    if (typeof json.ev === 'string') {
      switch (json.ev) {
        case 'status': {
          const patch = { state: str(json.state) || 'unknown', starting: json.starting === true,
            unreachable: str(json.actor).startsWith('gateway:') };
          if (sid) {
            const s = this.session(rid, sid);
            if (s && patch.state !== 'dead' && patch.state !== 'failed' && ('exit_code' in s || 'ended' in s)) {
              const { exit_code: _e, ended: _n, ...rest } = s;
              r.sessions.set(sid, rest);
              changed = true;
            }
            changed = this.upsert(rid, sid, patch) || changed;
          }
          break;
        }
        case 'file_changed': {
          const s = sid && this.session(rid, sid);
          if (s) {
            s.file_format = strOrNull(json.format);
            s.file_state = strOrNull(json.state);
            s.file_rev = isInt(json.rev) ? json.rev : 0;
            s.file_len = fin(json.len) ? json.len : 0;
          }
          return true;
        }
        case 'title': if (sid) changed = this.upsert(rid, sid, { title: str(json.title) }); break;
        case 'exit':
          if (sid) {
            changed = this.upsert(rid, sid, { state: 'dead', unreachable: false,
              exit_code: fin(json.exit_code) ? json.exit_code : undefined, ended: typeof json.ended === 'string' ? json.ended : undefined });
          }
          break;
        case 'presence': if (sid) changed = this.upsert(rid, sid, this.presencePatch(rid, sid, json.views, json.effective_size)); break;
        case 'resize_applied':
          if (sid && isObj(json.effective_size)) {
            changed = this.upsert(rid, sid, { eff_cols: json.effective_size.cols ?? null, eff_rows: json.effective_size.rows ?? null });
          }
          break;
        case 'mute': if (sid) changed = this.upsert(rid, sid, { muted: json.muted === true }); break;
        case 'unread': if (sid) changed = this.applyUnread(rid, sid, json); break;
        case 'activity': if (sid) changed = this.applyActivity(rid, sid, json); break;
        case 'context': {
          const s = sid && this.session(rid, sid);
          if (s) {
            const { ev: _ev, session_id: _sid, now_ms: _now, ...ctx } = json;
            if (!same(s.ctx, ctx)) changed = this.upsert(rid, sid, { ctx });
          }
          break;
        }
        case 'bell':
          if (sid) this.dispatchEvent(new CustomEvent('session-signal', { detail: { rid, sid, kind: 'bell' } }));
          return true;
        default: known = false;
      }
    } else if (typeof json.op === 'string') {
      switch (json.op) {
        case 'attached': {
          const key = `${rid}:${json.id}`;
          const psid = this.pendingAttaches.get(key);
          if (psid === undefined) return true;
          this.pendingAttaches.delete(key);
          if (typeof json.view_id === 'string') this.viewIds.set(`${rid}:${psid}`, json.view_id);
          changed = this.upsert(rid, psid, this.presencePatch(rid, psid, json.present, json.effective_size));
          break;
        }
        case 'sessions': changed = this.applySessions(rid, json); break;
        case 'session_types': if (r) { r.commands = Array.isArray(json.types) ? json.types : []; changed = true; } break;
        case 'runner_settings': if (r) { r.settings = settingsRecord(json); changed = true; } break;
        case 'restorable': if (r) { r.restorable = Array.isArray(json.sessions) ? json.sessions : []; changed = true; } break;
        case 'dirs':
          if (r) {
            r.dirs = Array.isArray(json.dirs) ? json.dirs : [];
            r.default_cwd = str(json.default_cwd);
            r.roots = Array.isArray(json.roots) ? json.roots : [];
            if (typeof json.home === 'string' && json.home) r.home = json.home;
            changed = true;
          }
          break;
        case 'recent': if (r) { r.recent = Array.isArray(json.recent) ? json.recent : []; changed = true; } break;
        case 'error':
          this.pendingAttaches.delete(`${rid}:${json.id}`);
          return false;
        default: known = false;
      }
    } else known = false;
    if (changed) this.changed();
    return known;
  }

  applyUnread(rid, sid, j) {
    const at = j.unread === true && fin(j.unread_since) ? j.unread_since : 0;
    const nowMs = fin(j.now_ms) ? j.now_ms : this.now();
    let since = at ? at - (nowMs - this.now()) : 0;
    let age = at ? nowMs - at : null;
    const s = this.session(rid, sid);
    if (s && s.unread && j.unread === true && s.unread_at === at) {
      since = s.unread_since;
      age = s.unread_age;
    }
    return this.upsert(rid, sid, { unread: j.unread === true, unread_since: since, unread_at: at, unread_age: age,
      unread_quiet: j.unread === true && j.quiet === true });
  }

  applyActivity(rid, sid, j) {
    const at = fin(j.last_ts) ? j.last_ts : 0;
    const s = this.session(rid, sid);
    if (s && s.last_at === at) return false;
    const nowMs = fin(j.now_ms) ? j.now_ms : this.now();
    return this.upsert(rid, sid, { last_ts: at ? at - (nowMs - this.now()) : null, last_at: at });
  }

  sessionFromList(info, prev) {
    const b = (v) => v === true;
    const file = isObj(info.file) ? info.file : {};
    const state = str(info.state) || 'unknown';
    const s = { ...sessionDefaults(info.session_id) };
    for (const k of KEPT) if (prev && k in prev) s[k] = prev[k];
    Object.assign(s, {
      listed: true, state,
      starting: b(info.starting), compacting: b(info.compacting), tmux_missing: b(info.tmux_missing),
      plugins_outdated: b(info.plugins_outdated), agent_outdated: b(info.agent_outdated),
      restart_recommended: b(info.restart_recommended), restarting: b(info.restarting), mail_off: b(info.mail_off),
      part: info.part === 'maintainer' ? 'maintainer' : null,
      mail: typeof info.mail === 'boolean' ? info.mail : null,
      compact_at: isInt(info.compact_at) ? info.compact_at : null,
      file_mode: strOrNull(file.mode), file_format: strOrNull(file.format), file_state: strOrNull(file.state),
      file_path: strOrNull(file.path), file_rev: isInt(file.rev) ? file.rev : 0, file_len: fin(file.len) ? file.len : 0,
      title: str(info.title) || prev?.title || '',
      agent_uuid: str(info.agent_uuid) || prev?.agent_uuid || '',
      target: str(info.target) || prev?.target || '',
      session_name: str(info.session_name), cwd: str(info.cwd), session_type: str(info.session_type),
      last_prompt: str(info.last_prompt), peer_ref: str(info.peer_ref), peer_name: str(info.peer_name),
    });
    if (isObj(info.rate_limited)) {
      const rl = info.rate_limited;
      s.rate_limited = { window: strOrNull(rl.window), until: isInt(rl.until) ? rl.until : null, over: rl.over === true };
    }
    if (isObj(info.host_key_changed) && typeof info.host_key_changed.fingerprint === 'string' && info.host_key_changed.fingerprint) {
      s.host_key_changed = { fingerprint: info.host_key_changed.fingerprint, host: str(info.host_key_changed.host) };
    }
    const withheld = (Array.isArray(info.plugins_withheld) ? info.plugins_withheld : [])
      .filter((p) => isObj(p) && typeof p.name === 'string' && p.name && typeof p.reason === 'string')
      .map((p) => ({ name: p.name, reason: p.reason, ...(p.detail !== undefined ? { detail: p.detail } : {}),
        ...(p.needs !== undefined ? { needs: p.needs } : {}) }));
    if (withheld.length) s.plugins_withheld = withheld;
    if (fin(info.started_ms)) s.started_ms = info.started_ms;
    if (isObj(info.restart_planned) && fin(info.restart_planned.in_ms)) {
      const p = info.restart_planned;
      const plan = { why: str(p.why), due_at: this.now() + Math.max(0, p.in_ms), from: str(p.from), to: str(p.to) };
      const old = prev?.restart_planned;
      s.restart_planned = old && old.why === plan.why && old.from === plan.from && old.to === plan.to
        && Math.abs(old.due_at - plan.due_at) <= PLAN_SLACK_MS ? old : plan;
    }
    if (isObj(info.restarted_by_runner) && fin(info.restarted_by_runner.at_ms)) {
      const p = info.restarted_by_runner;
      s.restarted_by_runner = { why: str(p.why), at_ms: p.at_ms, from: str(p.from), to: str(p.to) };
    }
    if (info.screen === null || isInt(info.screen)) s.screen = info.screen;
    if (prev?.ctx && (!s.agent_uuid || s.agent_uuid === prev.agent_uuid)) s.ctx = prev.ctx;
    if (prev && prev.state === 'working' && state !== 'working') s.rested_at = this.now();
    else if (prev && 'rested_at' in prev) s.rested_at = prev.rested_at;
    const exited = state === 'dead' || state === 'failed';
    if (exited && prev && fin(prev.exit_code)) s.exit_code = prev.exit_code;
    if (exited && typeof info.ended === 'string') s.ended = info.ended;
    // Nested records equal to the previous ones are the previous ones.
    for (const k of NESTED) if (prev && k in s && same(prev[k], s[k])) s[k] = prev[k];
    return s;
  }

  applySessions(rid, j) {
    const r = this.runners.get(rid);
    if (!r) return false;
    const next = new Map();
    for (const info of Array.isArray(j.sessions) ? j.sessions : []) {
      if (!isObj(info) || typeof info.session_id !== 'string') continue;
      next.set(info.session_id, this.sessionFromList(info, r.sessions.get(info.session_id)));
    }
    const wasListed = r.listed;
    r.listed = true;
    let changed = !wasListed || next.size !== r.sessions.size;
    if (!changed) {
      for (const [sid, s] of next) {
        const old = r.sessions.get(sid);
        if (!old || !old.listed || SESSION_LIST_FIELDS.some((k) => !same(old[k], s[k]))) {
          changed = true;
          break;
        }
      }
    }
    if (changed) r.sessions = next;
    const keys = (Array.isArray(j.host_keys) ? j.host_keys : [])
      .filter((k) => isObj(k) && typeof k.target === 'string' && typeof k.fingerprint === 'string');
    if (!same(keys, r.hostKeys)) {
      r.hostKeys = keys;
      changed = true;
    }
    return changed;
  }
}
