// The SSH book's folder and screen edits and the forms of its settings pages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  sanitizeBook, targetKey, screenKey, addScreen, removeScreen, renameScreen, updateTarget, addGroup, renameGroup, removeGroup,
  moveGroup, moveTarget, canAddGroup, canMoveGroup, groupPath, WHY,
} from '../../web/js/core/sshbook.js';
import {
  formFromTarget, formFromDefaults, targetFromForm, defaultsFromForm, saveEntry, entryCommand, defaultsCommand, whyText, entryProblems, nextKey,
} from '../../web/js/core/settings/ssh-form.js';

const book = (over) => sanitizeBook({ v: 4, groups: [], targets: [], recent: [], ...over });
// a chain of folders g1 > g2 > ... > gN
const chain = (n) => Array.from({ length: n }, (_, i) => ({ id: `g${i + 1}`, name: `F${i + 1}`, ...(i ? { parent: `g${i}` } : {}) }));
const seq = (...xs) => { let i = 0; return () => xs[i++ % xs.length]; };

test('folders: add, rename, remove, move, with their limits', () => {
  const b = book({ groups: chain(2), targets: [{ host: 'a', group: 'g2' }, { host: 'b' }] });
  const added = addGroup(b, '  New  ', 'g1', seq(0.5));
  assert.deepEqual(added.book.groups.at(-1), { id: added.id, name: 'New', parent: 'g1' });
  assert.match(added.id, /^g[0-9a-z]{7}$/);
  const taken = book({ groups: [{ id: 'g3333333', name: 'T' }] });
  assert.equal(addGroup(taken, 'X', null, seq(...Array(7).fill(0.1), ...Array(7).fill(0.2))).id, 'g7777777', 'a taken id is drawn again');
  assert.equal(addGroup(b, '   ').id, null, 'an empty name adds nothing');
  const deep = book({ groups: chain(6) });
  assert.deepEqual([canAddGroup(deep, 'g6'), canAddGroup(deep, 'g5'), addGroup(deep, 'x', 'g6').id], ['depth', '', null]);
  const full = book({ groups: Array.from({ length: 50 }, (_, i) => ({ id: `f${i}`, name: `F${i}` })) });
  assert.equal(canAddGroup(full, null), 'full');
  assert.equal(renameGroup(b, 'g1', ' ').groups[0].name, 'F1', 'an empty name changes nothing');
  assert.equal(groupPath(renameGroup(b, 'g1', 'Top'), 'g2'), 'Top / F2');
  // removing g1: g2 moves to the top, removing g2: its entry moves to g1
  assert.deepEqual(removeGroup(b, 'g1').groups, [{ id: 'g2', name: 'F2' }]);
  assert.deepEqual(removeGroup(b, 'g2').targets.map((t) => t.group ?? null), ['g1', null]);
  // moves
  assert.equal(moveGroup(b, 'g1', 'g2'), b, 'not into its own subtree');
  assert.equal(moveGroup(b, 'g1', 'nope'), b, 'not under an unknown folder');
  assert.deepEqual(moveGroup(b, 'g2', null).groups, [{ id: 'g1', name: 'F1' }, { id: 'g2', name: 'F2' }]);
  const six = book({ groups: [...chain(5), { id: 'x', name: 'X' }, { id: 'y', name: 'Y', parent: 'x' }] });
  assert.deepEqual([canMoveGroup(six, 'x', 'g4'), canMoveGroup(six, 'x', 'g5'), canMoveGroup(six, 'y', 'g5')], [true, false, true],
    'a subtree that would end deeper than six levels stays');
  const two = book({ targets: [{ host: 'a' }, { host: 'b' }, { host: 'c', group: 'g1' }], groups: chain(1) });
  assert.deepEqual(moveTarget(two, targetKey({ host: 'c' }), null, targetKey({ host: 'a' })).targets.map((t) => t.host), ['c', 'a', 'b']);
  assert.deepEqual(moveTarget(two, targetKey({ host: 'a' }), 'g1').targets.map((t) => [t.host, t.group ?? null]),
    [['b', null], ['c', 'g1'], ['a', 'g1']]);
  assert.equal(moveTarget(two, targetKey({ host: 'a' }), 'nope'), two);
});

test('screens and address changes carry the recent keys along', () => {
  const a = { host: 'a', user: 'u', screens: [{ n: 1 }, { n: 3, name: 'logs' }] };
  const b = book({ targets: [a, { host: 'b' }], recent: [screenKey(a, 3), targetKey(a), screenKey(a, 1)] });
  const key = targetKey(a);
  assert.equal(addScreen(b, key).n, 2, 'the lowest free number');
  const nine = book({ targets: [{ host: 'a', screens: Array.from({ length: 9 }, (_, i) => ({ n: i + 1 })) }] });
  assert.deepEqual(addScreen(nine, targetKey({ host: 'a' })), { book: nine, n: 0 });
  assert.deepEqual(renameScreen(b, key, 3, '').targets[0].screens, [{ n: 1 }, { n: 3 }]);
  assert.deepEqual(removeScreen(b, key, 3).recent, [key, screenKey(a, 1)], 'a removed screen leaves the recent list');
  const moved = updateTarget(b, key, { ...a, host: 'A2', screens: [{ n: 1 }] });
  assert.deepEqual(moved.recent, [targetKey({ host: 'a2', user: 'u' }), screenKey({ host: 'a2', user: 'u' }, 1)]);
  assert.equal(updateTarget(b, key, { host: 'b' }), b, 'another entry has that address');
});

test('forms read back into entries, with the reason of each field that does not', () => {
  const entry = { host: 'fe80::1', user: 'deploy', port: 2222, name: 'db', group: 'g1', screens: [{ n: 2, name: 'logs' }],
    opts: { identity: '~/.ssh/id_ed25519', agentFwd: true, keepalive: 30, jump: 'me@bastion', options: [{ key: 'Compression', value: 'yes' }],
      tunnels: [{ kind: 'L', port: 5432, dest: 'db:5432' }, { kind: 'D', port: 1080 }] } };
  const form = formFromTarget(entry);
  assert.equal(form.address, 'deploy@[fe80::1]:2222');
  assert.deepEqual(form.tunnels.map((x) => x.key), ['t1', 't2']);
  assert.deepEqual(targetFromForm(form), { target: entry, errors: {} }, 'an entry goes through its form unchanged');
  const bad = targetFromForm({ ...form, address: '-x', name: 'n'.repeat(81), identity: '~/keys/a', keepalive: '9999', jump: 'a@b:0',
    tunnels: [{ key: 't1', kind: 'L', port: '5432', dest: 'db' }, { key: 't3', kind: 'D', port: '70000', dest: '' }],
    options: [{ key: 'o1', name: 'Compression', value: 'yes' }, { key: 'o2', name: 'Compression', value: 'no' }, { key: 'o3', name: 'User', value: 'x' }] });
  assert.equal(bad.target, null);
  assert.deepEqual(bad.errors, { address: WHY.dash, name: WHY.tooLong, identity: WHY.identityFile, keepalive: WHY.keepalive, jump: WHY.port,
    'tunnel:t1': WHY.destination, 'tunnel:t3': WHY.ports, 'option:o2': WHY.optionTwice, 'option:o3': WHY.optionUnknown });
  assert.deepEqual([targetFromForm({ address: '' }).errors.address, targetFromForm({ address: 'h:0' }).errors.address,
    targetFromForm({ address: 'a:b:c' }).errors.address], [WHY.empty, WHY.port, WHY.ipv6]);
  assert.equal(whyText(WHY.ipv6), 'A host with a colon must be an IPv6 address.');
  assert.equal(whyText('something else'), 'something else');
  assert.equal(nextKey('t', [{ key: 't2' }]), 't3');
  assert.equal(nextKey('o', [{ key: 'o2' }, { key: 'o3' }]), 'o4');
  const d = defaultsFromForm({ ...formFromDefaults({}), user: 'deploy', keepalive: '30' });
  assert.deepEqual(d, { defaults: { user: 'deploy', keepalive: 30 }, errors: {} });
  assert.deepEqual(defaultsFromForm({ user: 'a@b', port: 'x', options: [] }).errors, { user: WHY.at, port: WHY.port });
});

test('saving an entry: duplicates, a full book, an entry removed meanwhile', () => {
  const b = book({ targets: [{ host: 'a' }, { host: 'b' }] });
  const ka = targetKey({ host: 'a' });
  assert.deepEqual(saveEntry(b, '', { host: 'A' }), { error: 'duplicate' }, 'a new entry with the address of another');
  assert.deepEqual(saveEntry(b, ka, { host: 'b' }), { error: 'duplicate' }, 'an edit to the address of another');
  assert.deepEqual(saveEntry(b, targetKey({ host: 'zz' }), { host: 'c' }), { error: 'gone' });
  const full = book({ targets: Array.from({ length: 500 }, (_, i) => ({ host: `h${i}` })) });
  assert.deepEqual(saveEntry(full, '', { host: 'new' }), { error: 'full' });
  const saved = saveEntry(b, ka, { host: 'a', name: 'Alpha' });
  assert.deepEqual([saved.key, saved.book.targets[0].name], [ka, 'Alpha']);
});

test('the command an entry or the default profile makes, and the problems of an entry', () => {
  assert.equal(defaultsCommand({ user: 'deploy', keepalive: 30 }),
    'ssh -l deploy -o ServerAliveInterval=30 -o ServerAliveCountMax=3 <address>');
  assert.equal(entryCommand({ host: 'h', opts: { keepalive: 0, tunnels: [{ kind: 'L', port: 5432, dest: 'db:5432' }], jump: 'j' } }),
    'ssh -L localhost:5432:db:5432 -o ExitOnForwardFailure=yes -J j h');
  assert.equal(entryCommand({ host: 'h', opts: { tunnels: [{ kind: 'X', port: '1', dest: '' }] } }), '', 'no command from a broken tunnel');
  assert.deepEqual(entryProblems({ host: 'h', opts: { jump: 'a@b:0', tunnels: [{ kind: 'L', port: '1', dest: 'x' }] } }), [
    'Jump host a@b:0 cannot be used. The port is a number from 1 to 65535. Edit the entry.',
    'Tunnel 1 (local 1 to x) cannot be used. Write the destination as host:port. Edit the entry.',
  ]);
});
