import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseTypedAddress, connectPlan, loadConfirmed, saveConfirmed, whyName } from '../../web/js/core/ssh-connect.js';
import { WHY } from '../../web/js/core/sshbook.js';

const params = (names) => names.map((name) => ({ name }));
const SSH_NAMES = ['user', 'port', 'identity', 'agent_fwd', ...[1, 2, 3, 4, 5, 6, 7, 8].map((i) => `tunnel${i}`), 'jump', 'keepalive',
  ...[1, 2, 3, 4].map((i) => `option${i}`), 'host'];
const ssh = { id: 'ssh', label: 'SSH', needs_params: true, params: params(SSH_NAMES) };
const screen = { id: 'ssh-screen', label: 'SSH (screen)', needs_params: true, reattaches: true, params: params([...SSH_NAMES, 'screen']) };
const bare = { id: 'mini', label: 'Mini', needs_params: true, params: params(['host', 'user']) };

test('typed addresses', () => {
  const cases = [
    ['me@host', { user: 'me', host: 'host' }],
    ['  a@b@host:2222 ', { user: 'a@b', host: 'host', port: 2222 }],
    ['@host', { host: '@host' }],
    ['[fe80::1]:22', { host: 'fe80::1', port: 22 }],
    ['fe80::1', { host: 'fe80::1' }],
    ['host:', { host: 'host:' }],
    ['me@', { error: 'host' }],
    ['', { error: 'host' }],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseTypedAddress(text), want, text);
});

test('planning a connection: the type, fitted parameters, refusals and the confirmation owed', () => {
  const types = [{ id: 'bash', resumable: false }, ssh, screen];
  const plain = connectPlan({ host: 'h', user: 'u' }, types, '');
  assert.equal(plain.type.id, 'ssh');
  assert.deepEqual(plain.params, [['user', 'u'], ['host', 'h']]);
  assert.equal(plain.confirm, '');
  const onScreen = connectPlan({ host: 'h', screen: { n: 2 } }, types, 'ssh');
  assert.deepEqual([onScreen.type.id, onScreen.params], ['ssh-screen', [['host', 'h'], ['screen', '2']]]);
  assert.deepEqual(connectPlan({ host: 'h', screen: { n: 1 } }, [ssh], 'ssh'), { error: 'noScreenType' });
  assert.deepEqual(connectPlan({ host: 'h', screen: { n: 1 } }, [{ ...screen, params: params(['host']) }], ''), { error: 'noScreens', label: 'SSH (screen)' });
  assert.deepEqual(connectPlan({ host: 'h' }, [{ id: 'bash' }], ''), { error: 'noSsh' });
  assert.deepEqual(connectPlan({ host: 'h', opts: { jump: 'j' } }, [bare], 'mini'), { error: 'missing', label: 'Mini', what: 'jump' });
  assert.equal(connectPlan({ host: 'h', opts: { keepalive: 5 } }, [bare], 'mini').params.length, 1, 'keep-alive is dropped quietly');
  const broken = connectPlan({ host: 'h', opts: { tunnels: [{ kind: 'L', port: '1', dest: 'nowhere' }] } }, types, 'ssh');
  assert.deepEqual(broken, { error: 'settings', why: WHY.destination });
  assert.equal(whyName(broken.why), 'destination');
  const far = { host: 'h', user: 'u', opts: { agentFwd: true } };
  const ask = connectPlan(far, types, 'ssh');
  assert.equal(ask.confirm, '-l u -A');
  assert.equal(connectPlan(far, types, 'ssh', { confirmed: { [ask.key]: '-l u -A' } }).confirm, '', 'confirmed once on this device');
  assert.equal(connectPlan(far, types, 'ssh', { confirmed: { [ask.key]: '-A' } }).confirm, '-l u -A', 'another set of options asks again');
  const m = new Map();
  const st = { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => m.set(k, v) };
  saveConfirmed('k', 'a', st);
  saveConfirmed('j', 'b', st);
  assert.deepEqual(loadConfirmed(st), { k: 'a', j: 'b' });
  assert.deepEqual(loadConfirmed({ getItem: () => '[1]' }), {});
});

test('what a refused connection says, and the confirmation text', async () => {
  const { planError, confirmWords } = await import('../../web/js/ssh-actions.js');
  assert.equal(planError({ error: 'settings', why: WHY.destination }), 'Write the destination as host:port.');
  assert.equal(planError({ error: 'noSsh' }), 'This machine does not offer SSH');
  assert.equal(planError({ error: 'noScreenType' }), 'This machine has no screen-capable SSH type');
  assert.equal(planError({ error: 'noScreens', label: 'Mini' }), 'Mini does not support separate screens');
  assert.equal(planError({ error: 'missing', label: 'Mini', what: 'jump' }), 'Mini on this machine does not allow a jump host, so nothing was started');
  const plan = connectPlan({ host: 'h', opts: { agentFwd: true, jump: 'j', tunnels: [{ kind: 'D', port: 1080 }] } }, [ssh], 'ssh');
  assert.equal(confirmWords('Far', plan), 'Connecting to Far uses -A -D 1080 -J j. Agent forwarding lets the far side use your keys while you are connected.'
    + ' A SOCKS tunnel carries traffic from this machine through the host. A jump host carries the connection through another machine.'
    + ' You confirm this once on this device.');
});
