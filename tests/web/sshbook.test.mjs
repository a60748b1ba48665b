import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  readBook, sanitizeBook, hostProblem, parseJump, checkTunnel, identityProblem, optionProblem, keepaliveValue, WHY,
  targetKey, screenKey, screenFromKey, targetLabel, connectionName, sections, touchRecent, removeRecent, upsertTarget,
  removeTarget, newEntry, entryParams, fitCatalog, sshArgv, confirmationText, emptyBook,
} from '../../web/js/core/sshbook.js';

const book = (over) => sanitizeBook({ v: 4, groups: [], targets: [], recent: [], ...over });

test('reading: newer, older and unreadable books are empty; older versions are taken up', () => {
  const cases = [
    [{ v: 5, targets: [{ host: 'a' }] }, 'newer', 0],
    [{ v: 1, targets: [{ host: 'a' }] }, 'older', 0],
    [{ targets: [] }, 'unreadable', 0],
    [[], 'unreadable', 0],
    [{ v: 4, targets: [{ host: 'a' }] }, 'ok', 1],
    [{ v: 3, targets: [{ host: 'a' }], defaults: { user: 'x' } }, 'ok', 1],
    [{ v: 2, targets: [{ host: 'a' }] }, 'ok', 1],
  ];
  for (const [doc, status, n] of cases) {
    const r = readBook(doc);
    assert.equal(r.status, status, JSON.stringify(doc));
    assert.equal(r.book.targets.length, n, JSON.stringify(doc));
  }
  assert.deepEqual(readBook({ v: 3, targets: [], defaults: { user: 'x' } }).book.defaults, {}, 'version 3 had no defaults');
});

test('cleaning entries: one key per user, host in lower case and port; bad hosts go', () => {
  const b = book({ targets: [
    { user: 'deploy', host: 'Host', port: 22 }, { user: 'deploy', host: 'host', port: 22, name: 'second' },
    { host: '-oProxyCommand=x' }, { host: 'a@b' }, { host: 'ok.example', port: 70000, name: ` ${'n'.repeat(90)} ` },
  ] });
  assert.deepEqual(b.targets.map(targetKey), ['deploy@host:22', '@ok.example:']);
  assert.equal(b.targets[0].host, 'Host');
  assert.equal(b.targets[1].port, undefined);
  assert.equal(b.targets[1].name.length, 80);
});

test('cleaning folders, screens, recent and options', () => {
  const b = book({
    groups: [{ id: 'a', name: 'A', parent: 'b' }, { id: 'b', name: 'B', parent: 'a' }, { id: 'c', name: 'C', parent: 'nope' },
      { id: 'c', name: 'again' }, { id: ' ', name: 'blank' }],
    targets: [{ host: 'h', group: 'c', screens: [{ n: 3 }, { n: 3, name: 'dup' }, { n: 1, name: ' one ' }, { n: 10 }],
      opts: { agentFwd: 'yes', keepalive: '0', identity: '~/.ssh/id', tunnels: [{ kind: 'L', port: 1, dest: 'db:5432' }, { kind: 'X', port: 'p', dest: 'd' }],
        options: [{ key: 'Compression', value: 'yes' }, { key: 'Compression', value: 'no' }, { key: 'ProxyCommand', value: 'x' }] } },
    { host: 'g', group: 'gone' }],
    recent: ['@h:#1', '@h:', 'nothing', '@h:#2'], recentMax: 1,
  });
  assert.deepEqual(b.groups.map((g) => [g.id, g.parent ?? null]), [['a', null], ['b', 'a'], ['c', null]], 'a loop is broken at its first folder; an unknown parent moves to the top');
  const t = b.targets[0];
  assert.deepEqual(t.screens, [{ n: 1, name: 'one' }, { n: 3 }]);
  assert.equal(t.group, 'c');
  assert.equal(b.targets[1].group, undefined);
  assert.deepEqual(t.opts, { identity: '~/.ssh/id', keepalive: 0, tunnels: [{ kind: 'L', port: 1, dest: 'db:5432' }, { kind: 'X', port: 'p', dest: 'd' }],
    options: [{ key: 'Compression', value: 'yes' }] });
  assert.deepEqual(b.recent, ['@h:#1']);
  const deep = book({ groups: Array.from({ length: 8 }, (_, i) => ({ id: `g${i}`, name: `G${i}`, ...(i ? { parent: `g${i - 1}` } : {}) })) });
  assert.deepEqual(deep.groups.map((g) => g.parent ?? null), [null, 'g0', 'g1', 'g2', 'g3', 'g4', null, 'g6'], 'six levels at most');
});

test('host, address, tunnel, identity, option and keep-alive checks', () => {
  assert.equal(hostProblem('fe80::1'), '');
  assert.equal(hostProblem('::ffff:10.0.0.1'), '');
  assert.equal(hostProblem('1:2:3:4:5:6:7:8'), '');
  assert.equal(hostProblem('1:2:3:4:5:6:7:8:9'), WHY.ipv6);
  assert.equal(hostProblem('a:b'), WHY.ipv6);
  assert.equal(hostProblem('::ffff:10.0.0.01'), WHY.ipv6);
  assert.equal(hostProblem('-x'), WHY.dash);
  assert.equal(hostProblem('a b'), WHY.nameChars);
  assert.equal(hostProblem(''), WHY.empty);
  assert.deepEqual(parseJump('[fe80::1]:2222'), { host: 'fe80::1', port: 2222 });
  assert.deepEqual(parseJump('me@bastion'), { user: 'me', host: 'bastion' });
  assert.deepEqual(parseJump('fe80::1'), { host: 'fe80::1' });
  assert.deepEqual(parseJump('h:0'), { error: WHY.port });
  assert.deepEqual(parseJump('[fe80::1'), { error: WHY.address });
  assert.deepEqual(parseJump('a@b@h'), { error: WHY.at });
  assert.deepEqual(checkTunnel({ kind: 'L', port: '5432', dest: 'fe80::1' }), { error: WHY.destination });
  assert.deepEqual(checkTunnel({ kind: 'L', port: '5432', dest: '[fe80::1]:5432' }), { kind: 'L', port: 5432, dest: '[fe80::1]:5432' });
  assert.deepEqual(checkTunnel({ kind: 'D', port: 1080 }), { kind: 'D', port: 1080 });
  assert.deepEqual(checkTunnel({ kind: 'Q', port: 1080 }), { error: WHY.tunnelShape });
  assert.deepEqual(checkTunnel({ kind: 'D', port: 0 }), { error: WHY.ports });
  const ids = [
    ['~/.ssh', WHY.identityFile], ['~/.ssh/', WHY.identityFile], ['~/.ssh/id_ed25519', ''], ['C:\\keys\\id', ''], ['/etc/k', ''],
    ['~/keys/id', WHY.identityFile], ['keys/id', WHY.identityPlace], ['~/.ssh/../x', WHY.dotdot], ['/a//b', WHY.slashes],
    ['~/.ssh/$HOME', WHY.percent], ['-i', WHY.dash], ['/a\u0085', WHY.control], ['', WHY.empty],
  ];
  for (const [p, want] of ids) assert.equal(identityProblem(p), want, p);
  assert.equal(optionProblem({ key: 'ConnectTimeout', value: '600' }), '');
  assert.equal(optionProblem({ key: 'ConnectTimeout', value: '0600' }), WHY.optionRange);
  assert.equal(optionProblem({ key: 'ProxyCommand', value: 'x' }), WHY.optionUnknown);
  assert.equal(optionProblem({ key: 'toString', value: 'x' }), WHY.optionUnknown);
  assert.deepEqual(['0', '1', '3600', '3601', '01', 'x', ' 15 '].map(keepaliveValue), [0, 1, 3600, null, null, null, 15]);
});

test('keys, labels and sections', () => {
  assert.equal(targetKey({ host: 'Host' }), '@host:');
  assert.equal(targetKey({ user: 'u', host: 'h', port: 22, opts: { jump: 'j' } }), 'u@h:22 via j');
  assert.equal(screenKey({ host: 'h' }, 2), '@h:#2');
  assert.deepEqual(screenFromKey('u@h:22 via a#b#3'), { key: 'u@h:22 via a#b', n: 3 });
  assert.equal(screenFromKey('@h:#0'), null);
  assert.equal(targetLabel({ user: 'u', host: 'h', port: 22 }), 'u@h');
  assert.equal(targetLabel({ host: 'fe80::1', port: 2222 }), '[fe80::1]:2222');
  assert.equal(targetLabel({ host: 'h', screen: { n: 2 } }), 'Screen B');
  assert.equal(connectionName({ target: 'u@[fe80::1]:2222 via j', screen: 1 }), 'fe80::1 · Screen A');
  assert.equal(connectionName({ target: 'u@h' }), '');
  const b = book({ groups: [{ id: 'in', name: 'Inner', parent: 'out' }, { id: 'out', name: 'Outer' }],
    targets: [{ host: 'a', screens: [{ n: 1 }] }, { host: 'b', group: 'in' }], recent: ['@b:', '@a:#1'] });
  const s = sections(b);
  assert.deepEqual(s.map((x) => x.key), ['@new', '@recent', '@stored', '@stored/out', '@stored/out/in']);
  assert.deepEqual(s[1].rows.map((r) => r.key), ['@b:', '@a:#1']);
  assert.deepEqual(s[2].rows.map((r) => r.key), ['@a:', '@a:#1']);
  assert.deepEqual(s[4].rows.map((r) => r.key), ['@b:']);
});

test('edits return a new book and leave the given one alone', () => {
  const b0 = book({ targets: [{ host: 'a', screens: [{ n: 1 }] }, { host: 'b' }], recent: ['@a:#1', '@b:'], recentMax: 2 });
  const frozen = JSON.stringify(b0);
  const b1 = touchRecent(b0, { host: 'a' });
  assert.deepEqual(b1.recent, ['@a:', '@a:#1']);
  assert.equal(touchRecent(b0, { host: 'zz' }), b0, 'a row not in the book changes nothing');
  assert.deepEqual(removeRecent(b1, { host: 'a', screen: { n: 1 } }).recent, ['@a:']);
  const b2 = removeTarget(b1, '@a:');
  assert.deepEqual([b2.targets.map(targetKey), b2.recent], [['@b:'], []]);
  const b3 = upsertTarget(b0, { host: 'A', name: 'renamed' });
  assert.deepEqual(b3.targets[0], { host: 'A', name: 'renamed', screens: [{ n: 1 }] }, 'screens are kept when none are given');
  assert.equal(upsertTarget(b0, { host: '-bad' }), b0);
  const full = book({ targets: Array.from({ length: 500 }, (_, i) => ({ host: `h${i}` })) });
  assert.equal(upsertTarget(full, { host: 'one-more' }), full);
  assert.equal(JSON.stringify(b0), frozen);
  const withDefaults = book({ defaults: { user: 'me', identity: '~/.ssh/k', keepalive: 30, options: [{ key: 'Compression', value: 'yes' }] } });
  assert.deepEqual(newEntry(withDefaults, { host: 'h', port: 2 }),
    { host: 'h', port: 2, opts: { identity: '~/.ssh/k', keepalive: 30, options: [{ key: 'Compression', value: 'yes' }] } });
  assert.deepEqual(emptyBook().targets, []);
});

test('connection parameters and the ssh command line', () => {
  const row = { host: 'db.example', user: 'me', opts: { tunnels: [{ kind: 'L', port: 5432, dest: 'db:5432' }, { kind: 'R', port: 'x y', dest: 'a b' }],
    jump: 'hop@bastion:2200', agentFwd: true } };
  assert.deepEqual(entryParams(row, { port: 2222, keepalive: 0 }), [
    ['user', 'me'], ['port', '2222'], ['agent_fwd', 'yes'], ['tunnel1', 'L 5432 db 5432'], ['tunnel2', 'R x\u00a0y a\u00a0b'],
    ['jump', 'hop@bastion 2200'], ['keepalive', '0'], ['host', 'db.example']]);
  const fwd = sshArgv([['tunnel1', 'L 5432 db 5432'], ['jump', 'hop@bastion'], ['keepalive', '0'], ['host', 'h']]);
  assert.deepEqual(fwd.argv, ['-L', 'localhost:5432:db:5432', '-o', 'ExitOnForwardFailure=yes', '-J', 'hop@bastion', 'h']);
  assert.equal(fwd.target, 'h via hop@bastion');
  assert.deepEqual(sshArgv([['host', 'h']]).argv, ['-o', 'ServerAliveInterval=15', '-o', 'ServerAliveCountMax=3', 'h']);
  assert.deepEqual(sshArgv([['keepalive', '5'], ['option1', 'ServerAliveCountMax=9'], ['host', 'h']]).argv,
    ['-o', 'ServerAliveInterval=5', '-o', 'ServerAliveCountMax=9', 'h']);
  const scr = sshArgv([['user', 'me'], ['port', '2222'], ['keepalive', '0'], ['host', 'fe80::1'], ['screen', '2']], { screen: true });
  assert.deepEqual(scr.argv, ['-t', '-l', 'me', '-p', '2222', 'fe80::1', 'tmux', 'new', '-A', '-s', 'brisel-me-fe80-1-2']);
  assert.equal(scr.target, 'me@[fe80::1]:2222');
  assert.deepEqual(sshArgv([['screen', '1'], ['host', 'h']]), { error: 'unknown parameter', name: 'screen' });
  assert.deepEqual(sshArgv([['keepalive', '0']]), { error: 'missing', name: 'host' });
  assert.deepEqual(sshArgv([['tunnel1', 'R 1 a'], ['host', 'h']]), { error: 'a remote forward binds only to localhost', name: 'tunnel1' });
  assert.deepEqual(sshArgv([['port', '0'], ['host', 'h']]), { error: 'must be 1..=65535', name: 'port' });
  assert.deepEqual(fitCatalog([['user', 'u'], ['keepalive', '1'], ['host', 'h']], ['host']), { params: [['host', 'h']] });
  assert.deepEqual(fitCatalog([['tunnel3', 'D 1'], ['host', 'h']], ['host']), { missing: 'tunnel' });
  assert.equal(confirmationText(row, { port: 2222 }), '-l me -p 2222 -A -J hop@bastion:2200');
  assert.equal(confirmationText({ host: 'h', opts: { tunnels: [{ kind: 'D', port: 1080 }] } }), '-D 1080');
  assert.equal(confirmationText({ host: 'h', opts: { tunnels: [{ kind: 'L', port: 1, dest: 'a:2' }] } }), '');
});

test('merging three books: content and place apart, deletions, address changes, order', async () => {
  const { mergeBook } = await import('../../web/js/core/sshbook.js');
  const base = book({ groups: [{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }],
    targets: [{ host: 'h1' }, { host: 'h2', name: 'two' }, { host: 'h3' }, { host: 'h4', screens: [{ n: 1 }] }], recent: ['@h4:#1', '@h1:'] });
  const ours = book({ ...base, groups: [{ id: 'a', name: 'A renamed' }, { id: 'b', name: 'B' }],
    targets: [{ host: 'h1' }, { host: 'h3' }, { host: 'new-h4', screens: [{ n: 1 }] }], recent: ['@new-h4:#1', '@h1:'] });
  const theirs = book({ ...base, groups: [{ id: 'a', name: 'A', parent: 'b' }, { id: 'b', name: 'B' }],
    targets: [{ host: 'h1' }, { host: 'h2', name: 'edited' }, { host: 'h3', group: 'b' }, { host: 'h4', screens: [{ n: 1 }] }, { host: 'h5' }] });
  const { book: m, lost } = mergeBook(base, ours, theirs);
  assert.deepEqual(m.groups.find((g) => g.id === 'a'), { id: 'a', name: 'A renamed', parent: 'b' }, 'renamed here and moved there');
  assert.deepEqual(m.targets.map((t) => [targetKey(t), t.name ?? null, t.group ?? null]),
    [['@h1:', null, null], ['@h2:', 'edited', null], ['@new-h4:', null, null], ['@h5:', null, null], ['@h3:', null, 'b']]);
  assert.equal(lost, true, 'an entry deleted here but edited there comes back, and that is told');
  assert.deepEqual(m.recent, ['@new-h4:#1', '@h1:'], 'recent keys follow the changed address');

  const quiet = mergeBook(base, book({ ...base, targets: [...base.targets, { host: 'mine' }] }), book({ ...base, targets: [{ host: 'first' }, ...base.targets] }));
  assert.deepEqual(quiet.book.targets.map(targetKey), ['@first:', '@h1:', '@h2:', '@h3:', '@h4:', '@mine:']);
  assert.equal(quiet.lost, false);
  const moved = mergeBook(base, book({ ...base, targets: [...base.targets].reverse() }), book({ ...base, targets: [...base.targets, { host: 'x' }] }));
  assert.deepEqual(moved.book.targets.map(targetKey), ['@h4:', '@x:', '@h3:', '@h2:', '@h1:'],
    'only ours reordered: ours leads, and their new entry follows its neighbour there');
  assert.equal(moved.lost, false);
  const gone = mergeBook(base, ours, book({ ...base, targets: base.targets.filter((t) => t.host !== 'h4') }));
  assert.equal(gone.book.targets.some((t) => /h4/.test(t.host)), false, 'a changed address whose old entry is gone there is dropped');
  assert.equal(gone.lost, true);
});
