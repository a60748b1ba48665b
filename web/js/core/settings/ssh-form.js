// The SSH book's forms: an entry or the default profile as the texts of a
// form, and back into a checked entry with the reason of every field that
// does not read.
import {
  WHY, MAX_TARGETS, MAX_TUNNELS, MAX_OPTIONS, nameProblem, hostProblem, parseJump, checkTunnel, identityProblem, optionProblem,
  keepaliveValue, targetKey, upsertTarget, updateTarget, entryParams, sshArgv, cleanDefaults, tunnelProblems, jumpProblem,
} from '../sshbook.js';
import { parseTarget, bareHost } from '../../format.js';
import { t } from '../i18n.js';

// The first free key "prefix" + n, counting from the row count plus one.
export function nextKey(prefix, rows) {
  const taken = new Set(rows.map((r) => r.key));
  let n = rows.length + 1;
  while (taken.has(`${prefix}${n}`)) n++;
  return `${prefix}${n}`;
}

const addressOf = (e) => {
  const host = e.port && e.host.includes(':') ? `[${e.host}]` : e.host;
  return `${e.user ? `${e.user}@` : ''}${host}${e.port ? `:${e.port}` : ''}`;
};

function optionRows(options) {
  const rows = [];
  for (const o of options ?? []) rows.push({ key: nextKey('o', rows), name: o.key, value: o.value });
  return rows;
}

export function formFromTarget(entry, folder) {
  const o = entry?.opts ?? {};
  const tunnels = [];
  for (const x of o.tunnels ?? []) tunnels.push({ key: nextKey('t', tunnels), kind: x.kind, port: String(x.port ?? ''), dest: x.kind === 'D' ? '' : String(x.dest ?? '') });
  return {
    name: entry?.name ?? '',
    address: entry?.host ? addressOf(entry) : '',
    group: folder ?? entry?.group ?? '',
    identity: o.identity ?? '',
    agentFwd: o.agentFwd === true,
    tunnels,
    jump: o.jump ?? '',
    keepalive: o.keepalive == null ? '' : String(o.keepalive),
    options: optionRows(o.options),
    screens: (entry?.screens ?? []).map((x) => ({ n: x.n, name: x.name ?? '' })),
  };
}

export function formFromDefaults(d = {}) {
  return {
    user: d.user ?? '',
    port: d.port == null ? '' : String(d.port),
    identity: d.identity ?? '',
    keepalive: d.keepalive == null ? '' : String(d.keepalive),
    options: optionRows(d.options),
  };
}

const PORT = /^[0-9]+$/;
const portValue = (p) => (PORT.test(p) && Number(p) >= 1 && Number(p) <= 65535 ? Number(p) : null);

// The options, identity file and keep-alive of a form, with their errors.
function readShared(form, errors) {
  const out = {};
  const identity = String(form.identity ?? '').trim();
  if (identity) {
    const p = identityProblem(identity);
    if (p) errors.identity = p;
    else out.identity = identity;
  }
  const ka = String(form.keepalive ?? '').trim();
  if (ka) {
    const v = keepaliveValue(ka);
    if (v == null) errors.keepalive = WHY.keepalive;
    else out.keepalive = v;
  }
  const seen = new Set();
  const options = [];
  for (const row of (form.options ?? []).slice(0, MAX_OPTIONS)) {
    const o = { key: String(row.name ?? '').trim(), value: String(row.value ?? '').trim() };
    const p = optionProblem(o) || (seen.has(o.key) ? WHY.optionTwice : '');
    if (p) errors[`option:${row.key}`] = p;
    else {
      seen.add(o.key);
      options.push(o);
    }
  }
  if (options.length) out.options = options;
  return out;
}

// The form read back: {target, errors}; no target while any field is wrong.
export function targetFromForm(form) {
  const errors = {};
  const target = {};
  const parsed = parseTarget(form.address);
  if (!parsed) errors.address = WHY.empty;
  else {
    const host = bareHost(parsed.host);
    const p = (parsed.user ? nameProblem(parsed.user) : '') || hostProblem(host)
      || (parsed.port && portValue(parsed.port) == null ? WHY.port : '');
    if (p) errors.address = p;
    else {
      target.host = host;
      if (parsed.user) target.user = parsed.user;
      if (parsed.port) target.port = portValue(parsed.port);
    }
  }
  const name = String(form.name ?? '').trim();
  if (name.length > 80) errors.name = WHY.tooLong;
  else if (name) target.name = name;
  if (form.group) target.group = form.group;
  const opts = readShared(form, errors);
  if (form.agentFwd === true) opts.agentFwd = true;
  const tunnels = [];
  for (const row of (form.tunnels ?? []).slice(0, MAX_TUNNELS)) {
    const c = checkTunnel({ kind: row.kind, port: String(row.port ?? '').trim(), dest: String(row.dest ?? '').trim() });
    if (c.error) errors[`tunnel:${row.key}`] = c.error;
    else tunnels.push(c);
  }
  if (tunnels.length) opts.tunnels = tunnels;
  const jump = String(form.jump ?? '').trim();
  if (jump) {
    const j = parseJump(jump);
    if (j.error) errors.jump = j.error;
    else opts.jump = jump;
  }
  if (Object.keys(opts).length) target.opts = opts;
  const screens = (form.screens ?? []).map((x) => {
    const n = String(x.name ?? '').trim().slice(0, 80);
    return n ? { n: x.n, name: n } : { n: x.n };
  });
  if (screens.length) target.screens = screens;
  return Object.keys(errors).length ? { target: null, errors } : { target, errors };
}

export function defaultsFromForm(form) {
  const errors = {};
  const out = {};
  const user = String(form.user ?? '').trim();
  if (user) {
    const p = nameProblem(user);
    if (p) errors.user = p;
    else out.user = user;
  }
  const port = String(form.port ?? '').trim();
  if (port) {
    if (portValue(port) == null) errors.port = WHY.port;
    else out.port = portValue(port);
  }
  Object.assign(out, readShared(form, errors));
  return Object.keys(errors).length ? { defaults: null, errors } : { defaults: cleanDefaults(out), errors };
}

// The book with the entry saved, or why not: "duplicate", "full", "gone".
export function saveEntry(book, oldKey, entry) {
  const key = targetKey(entry);
  if (!oldKey) {
    if (book.targets.some((x) => targetKey(x) === key)) return { error: 'duplicate' };
    if (book.targets.length >= MAX_TARGETS) return { error: 'full' };
    const next = upsertTarget(book, entry);
    return next === book ? { error: 'full' } : { book: next, key };
  }
  if (!book.targets.some((x) => targetKey(x) === oldKey)) return { error: 'gone' };
  if (key !== oldKey && book.targets.some((x) => targetKey(x) === key)) return { error: 'duplicate' };
  return { book: updateTarget(book, oldKey, entry), key };
}

export function entryCommand(entry, defaults = {}) {
  if (!entry?.host) return '';
  const r = sshArgv(entryParams(entry, defaults));
  return r.error ? '' : ['ssh', ...r.argv].join(' ');
}

// The command a new address would make with the default profile.
export function defaultsCommand(defaults = {}) {
  const r = sshArgv(entryParams({ host: 'h' }, defaults));
  if (r.error) return '';
  return ['ssh', ...r.argv.slice(0, -1), '<address>'].join(' ');
}

const WHY_NAME = new Map(Object.entries(WHY).map(([name, raw]) => [raw, name]));

// A raw reason as the page shows it.
export function whyText(raw) {
  const name = WHY_NAME.get(raw);
  return name ? t(`settings.ssh.why.${name}`) : String(raw ?? '');
}

export function kindWord(kind) {
  if (kind === 'L') return t('settings.ssh.kind.L', null, 'Local');
  if (kind === 'R') return t('settings.ssh.kind.R', null, 'Remote');
  if (kind === 'D') return t('settings.ssh.kind.D', null, 'Dynamic');
  return '?';
}

function tunnelWords(x) {
  if (!x.kind && !x.port) return '?';
  const kind = kindWord(x.kind).toLowerCase();
  return x.dest ? `${kind} ${x.port} to ${x.dest}` : `${kind} ${x.port ?? ''}`.trim();
}

// What makes an entry unusable, as sentences.
export function entryProblems(entry) {
  const out = [];
  const j = jumpProblem(entry);
  if (j) out.push(t('settings.ssh.problem.jump', { jump: entry.opts.jump, why: whyText(j) }, 'Jump host {jump} cannot be used. {why} Edit the entry.'));
  for (const p of tunnelProblems(entry)) {
    out.push(t('settings.ssh.problem.tunnel', { n: p.n, tunnel: tunnelWords(p), why: whyText(p.why) },
      'Tunnel {n} ({tunnel}) cannot be used. {why} Edit the entry.'));
  }
  return out;
}

// The marks of an entry's row: a warning listing its problems.
export function entryMarks(entry) {
  const problems = entryProblems(entry);
  return problems.length ? [{ kind: 'warning', label: problems.join(' ') }] : [];
}

// The form's errors that an entry's jump host and tunnels already carry.
export function formErrors(form) {
  const r = targetFromForm(form);
  const out = {};
  for (const [k, v] of Object.entries(r.errors)) if (k === 'jump' || k.startsWith('tunnel:')) out[k] = v;
  return out;
}
