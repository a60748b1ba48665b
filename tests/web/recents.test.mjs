import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  readRecents, sanitizeRecents, touchSsh, removeSsh, shownSsh, rowKey, addressText, runnerTarget, liveAt, liveOn, screenOrder,
  hostKeyKept, pressing,
} from '../../web/js/core/recents.js';
import {
  touchShell, shownShell, sanitizeShellRecents, shellKey, recordShellStart, loadShellRecents, SHELL_RECENTS_ITEM,
} from '../../web/js/core/shell-recents.js';
import { sanitizeBook } from '../../web/js/core/sshbook.js';

const book = (over) => sanitizeBook({ v: 4, groups: [], targets: [], recent: [], ...over });
const ssh = { type: 'ssh' };

test('SSH recents: reading and cleaning', () => {
  assert.deepEqual(readRecents({ v: 2, ssh: [{ host: 'a', type: 'ssh', at: 1 }] }), { doc: { v: 1, ssh: [] }, status: 'newer' });
  assert.equal(readRecents({ ssh: [] }).status, 'unreadable');
  assert.equal(readRecents(null).status, 'unreadable');
  const doc = sanitizeRecents({ v: 1, ssh: [
    { host: 'old', type: 'ssh', at: 1 }, { host: 'Host.example', type: 'ssh', at: 5, user: ' me ', port: 22 },
    { host: 'host.example', type: 'ssh', at: 3, user: 'me', port: 22 }, { host: 'bad host', type: 'ssh', at: 9 },
    { host: 'x', type: 'ssh', at: -1 }, { host: 'y', type: 'no spaces', at: 2 }, { host: 's', type: 'ssh', at: 2, screen: 12 },
    ...Array.from({ length: 12 }, (_, i) => ({ host: `n${i}`, type: 'ssh', at: 100 + i })),
  ] });
  assert.equal(doc.ssh.length, 10);
  assert.deepEqual(doc.ssh.slice(0, 2).map(addressText), ['n11', 'n10']);
  const small = sanitizeRecents({ v: 1, ssh: [{ host: 'Host.example', type: 'ssh', at: 5, user: ' me ', port: 22 },
    { host: 'host.example', type: 'ssh', at: 3, user: 'me', port: 22 }, { host: 's', type: 'ssh', at: 2, screen: 12 }] });
  assert.deepEqual(small.ssh, [{ host: 'Host.example', type: 'ssh', at: 5, user: 'me', port: 22 }, { host: 's', type: 'ssh', at: 2 }]);
  assert.equal(addressText({ host: 'fe80::1', port: 22, user: 'u' }), 'u@[fe80::1]:22');
  assert.equal(rowKey({ host: 'H', screen: 2 }), '@h:#2');
});

test('SSH recents: touching keeps one row per key, respects the book and its limit', () => {
  let doc = sanitizeRecents({ v: 1, ssh: [] });
  doc = touchSsh(doc, { host: 'Host.example' }, ssh, book(), 1);
  doc = touchSsh(doc, { host: 'host.example' }, ssh, book(), 2);
  assert.deepEqual(doc.ssh, [{ host: 'host.example', type: 'ssh', at: 2 }]);
  const three = book({ recentMax: 3 });
  for (const [i, h] of ['a', 'b', 'c', 'd'].entries()) doc = touchSsh(doc, { host: h }, ssh, three, 10 + i);
  assert.deepEqual(doc.ssh.map((r) => r.host), ['d', 'c', 'b']);
  const saved = book({ targets: [{ host: 'c' }] });
  assert.equal(touchSsh(doc, { host: 'C' }, ssh, saved, 20), doc, 'a saved address is not added');
  assert.deepEqual(touchSsh(doc, { host: 'e' }, ssh, saved, 21).ssh.map((r) => r.host), ['e', 'd', 'b'], 'rows since saved go');
  assert.deepEqual(shownSsh(doc, saved).map((r) => r.host), ['d', 'b']);
  assert.equal(touchSsh(doc, { host: 'e' }, ssh, book({ recentMax: 0 }), 22), doc);
  assert.equal(touchSsh(doc, { host: 'e', jump: 'j' }, ssh, book(), 22), doc);
  assert.deepEqual(touchSsh(doc, { host: 'e' }, { type: 'ssh-screen', screen: 2 }, book(), 23).ssh[0], { host: 'e', type: 'ssh-screen', at: 23, screen: 2 });
  assert.deepEqual(removeSsh(doc, '@d:').ssh.map((r) => r.host), ['c', 'b']);
  assert.equal(removeSsh(doc, '@zz:'), doc);
});

test('sessions of an address: the runner\'s target, screens and their order', () => {
  assert.equal(runnerTarget({ host: 'fe80::1', port: 2222 }, { user: 'me' }), 'me@[fe80::1]:2222');
  const sessions = [
    { session_id: 's1', target: 'me@H', screen: 1, started_at: 30 },
    { session_id: 's2', target: 'me@h', started_at: 10 },
    { session_id: 's3', target: 'me@h', screen: 1, started_at: 20 },
    { session_id: 's4', target: 'other' },
  ];
  assert.deepEqual(liveAt(sessions, { host: 'h', user: 'me' }).map((s) => s.session_id), ['s1', 's2', 's3']);
  assert.deepEqual(liveOn(sessions, { host: 'h', user: 'me' }, 1).map((s) => s.session_id), ['s1', 's3']);
  assert.deepEqual(liveOn(sessions, { host: 'h', user: 'me' }, 0).map((s) => s.session_id), ['s2']);
  assert.deepEqual(liveOn([...sessions, { session_id: 's5', target: 'me@h', screen: 'x' }], { host: 'h', user: 'me' }, 1), [],
    'an unknown screen makes the screens unknown');
  const order = screenOrder([...sessions, { session_id: 's0', target: 'me@h', screen: 1 }, { session_id: 's6', target: 'me@h', screen: 1, started_at: 20, agent_session_id: 'a' }]);
  assert.deepEqual(['s6', 's3', 's0', 's2'].map((s) => order.get(s)), [1, 2, 3, 1], 'equal start times go by conversation id');
  assert.equal(hostKeyKept([{ target: 'h', at: 1 }, { target: 'H', at: 5 }, { target: 'x', at: 9 }], { host: 'h' })?.at, 5);
  assert.equal(runnerTarget({ host: 'h', opts: { jump: 'me@hop:2' } }), 'h via me@hop:2', 'a jump host is part of the target');
  const st = (s) => s.state;
  const unread = new Set(['w2']);
  const lead = (list) => pressing(list, (s) => unread.has(s.session_id), st)?.session_id ?? null;
  assert.equal(lead([{ session_id: 'r', state: 'running' }, { session_id: 'w1', state: 'waiting' }, { session_id: 'w2', state: 'waiting' }]), 'w2');
  assert.equal(lead([{ session_id: 'r', state: 'running' }, { session_id: 'w1', state: 'waiting' }]), 'w1');
  assert.equal(lead([{ session_id: 'r', state: 'running' }, { session_id: 'r2', state: 'running' }]), 'r');
  assert.equal(lead([]), null);
});

test('shell recents: one row per type and folder, verbatim prefixes folded, per machine limits', () => {
  let doc = sanitizeShellRecents(null);
  doc = touchShell(doc, 'r1', 'pwsh', '\\\\?\\C:\\work', 1);
  doc = touchShell(doc, 'r1', 'pwsh', 'C:\\work', 2);
  assert.deepEqual(doc.runners.r1, [{ cmd: 'pwsh', cwd: 'C:\\work', at: 2 }]);
  assert.equal(shellKey({ cmd: 'sh', cwd: '\\\\?\\UNC\\srv\\share' }), 'sh\n\\\\srv\\share');
  for (let i = 0; i < 12; i++) doc = touchShell(doc, 'r1', 'bash', `/w/${i}`, 10 + i);
  assert.equal(doc.runners.r1.length, 10);
  assert.equal(doc.runners.r1[0].cwd, '/w/11');
  for (let i = 0; i < 22; i++) doc = touchShell(doc, `m${i}`, 'bash', '/', 100 + i);
  assert.equal(Object.keys(doc.runners).length, 20);
  assert.equal(doc.runners.r1, undefined, 'the machines with the oldest rows go first');
  assert.deepEqual(sanitizeShellRecents({ v: 2, runners: { a: [{ cmd: 'sh', cwd: '/', at: 1 }] } }).runners, {});
  assert.deepEqual(sanitizeShellRecents({ v: 1, runners: { a: [{ cmd: 'sh', cwd: 'a\nb', at: 1 }, { cmd: 'sh x', cwd: '/', at: 1 }] } }).runners, {});
  const types = [{ id: 'bash', resumable: false }, { id: 'claude' }, { id: 'ssh', needs_params: true, resumable: false }];
  const mixed = sanitizeShellRecents({ v: 1, runners: { r: [{ cmd: 'bash', cwd: '/a', at: 3 }, { cmd: 'claude', cwd: '/b', at: 2 }, { cmd: 'ssh', cwd: '/c', at: 1 }] } });
  assert.deepEqual(shownShell(mixed, 'r', types).map((r) => r.cwd), ['/a']);
});

test('recording a start reads the stored rows again and survives a refusing storage', () => {
  const m = new Map();
  const storage = { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => m.set(k, v) };
  recordShellStart('r', 'bash', '/a', 1, storage);
  m.set(SHELL_RECENTS_ITEM, JSON.stringify(touchShell(JSON.parse(m.get(SHELL_RECENTS_ITEM)), 'r', 'bash', '/other-tab', 2)));
  recordShellStart('r', 'bash', '/b', 3, storage);
  assert.deepEqual(loadShellRecents(storage).runners.r.map((x) => x.cwd), ['/b', '/other-tab', '/a']);
  const refusing = { getItem: () => '{broken', setItem: () => { throw new Error('quota'); } };
  assert.deepEqual(recordShellStart('r', 'bash', '/a', 1, refusing).runners.r.length, 1);
});
