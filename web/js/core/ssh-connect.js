// What connecting to an SSH entry takes: the session type, the parameters
// fitted to what that type declares, and whether the entry's far-reaching
// options still need the user's word on this device. No requests here.
import {
  entryParams, fitCatalog, confirmationText, confirmationKinds, targetKey, tunnelProblems, jumpProblem, identityProblem, WHY,
} from './sshbook.js';

export const CONFIRMED_ITEM = 'brisel-ssh-confirmed';

const WHY_NAME = new Map(Object.entries(WHY).map(([name, raw]) => [raw, name]));
export const whyName = (raw) => WHY_NAME.get(raw) ?? '';

// A typed address: the user before the last "@" (not at the start), a port
// after the last ":" when the host is bracketed or has no other colon.
export function parseTypedAddress(text) {
  let s = String(text ?? '').trim();
  const out = {};
  const at = s.lastIndexOf('@');
  if (at > 0) {
    out.user = s.slice(0, at);
    s = s.slice(at + 1);
  }
  const bracket = /^\[([^\]]*)\](?::([0-9]+))?$/.exec(s);
  if (bracket) {
    s = bracket[1];
    if (bracket[2]) out.port = Number(bracket[2]);
  } else {
    const m = /^([^:]*):([0-9]+)$/.exec(s);
    if (m) {
      s = m[1];
      out.port = Number(m[2]);
    }
  }
  if (!s) return { error: 'host' };
  out.host = s;
  return out;
}

// The first problem of an entry's own settings, as a raw reason.
export function entryProblem(entry) {
  const id = entry?.opts?.identity;
  return tunnelProblems(entry)[0]?.why || jumpProblem(entry) || (id ? identityProblem(id) : '') || '';
}

const WHAT = { identity: 'identity', agent_fwd: 'agentFwd', tunnel: 'tunnels', jump: 'jump', host: 'host' };

// {error, ...} or {type, params, confirm (the flags text, or '' when none is owed)}.
export function connectPlan(row, types, typeId, { defaults = {}, confirmed = {} } = {}) {
  const problem = entryProblem(row);
  if (problem) return { error: 'settings', why: problem };
  const ssh = (types ?? []).filter((c) => c?.needs_params && !c.file);
  if (!ssh.length) return { error: 'noSsh' };
  const chosen = ssh.find((c) => c.id === typeId);
  let type;
  if (row.screen) {
    type = ssh.find((c) => c.reattaches);
    if (!type) return { error: 'noScreenType' };
    if (!(type.params ?? []).some((p) => p.name === 'screen')) return { error: 'noScreens', label: type.label || type.id };
  } else type = chosen ?? ssh[0];
  const declared = (type.params ?? []).map((p) => p.name);
  const fit = fitCatalog(entryParams(row, defaults), declared);
  if (fit.missing) return { error: 'missing', label: type.label || type.id, what: WHAT[fit.missing] ?? fit.missing };
  const text = confirmationText(row, defaults);
  const key = targetKey(row);
  return { type, params: fit.params, confirm: text && confirmed[key] !== text ? text : '', kinds: confirmationKinds(row), key, text };
}

export function loadConfirmed(storage = globalThis.localStorage) {
  try {
    const v = JSON.parse(storage.getItem(CONFIRMED_ITEM) ?? '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

export function saveConfirmed(key, text, storage = globalThis.localStorage) {
  const all = { ...loadConfirmed(storage), [key]: text };
  try {
    storage.setItem(CONFIRMED_ITEM, JSON.stringify(all));
  } catch {
    // not kept: the next connection asks again
  }
  return all;
}
