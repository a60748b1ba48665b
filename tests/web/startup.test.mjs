import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { readConfig, computeTabIdentity, randomUuid } from '../../web/js/env.js';
import { installBackup, snapshotOf, GEN_KEY } from '../../web/js/core/webstore.js';
import { provide, capability, contribute, contributions } from '../../web/js/core/registry.js';
import { listenShell } from '../../web/js/core/shell-listen.js';

// Storage with the platform's shape: methods on the prototype, keys by index.
class FakeStorage {
  constructor(init = {}, { failing = false } = {}) {
    this.m = new Map(Object.entries(init));
    this.failing = failing;
  }
  get length() { return this.m.size; }
  key(i) { return [...this.m.keys()][i] ?? null; }
  getItem(k) { if (this.failing) throw new Error('denied'); return this.m.has(k) ? this.m.get(k) : null; }
  setItem(k, v) { if (this.failing) throw new Error('denied'); this.m.set(k, String(v)); }
  removeItem(k) { this.m.delete(k); }
  clear() { this.m.clear(); }
}

test('configuration members are checked and defaulted', () => {
  const cases = [
    [undefined, { edition: 'web', transport: 'socket', wsBase: '', features: {}, instance: 0 }],
    [{ edition: 'ondo', transport: 'ipc' }, { edition: 'ondo', transport: 'ipc', wsBase: '', features: {}, instance: 0 }],
    [{ edition: 5, transport: null, wsBase: 'wss://h', features: [1], instance: 2.5 },
      { edition: 'web', transport: 'socket', wsBase: 'wss://h', features: {}, instance: 0 }],
    [{ features: { noThirdPartyMarks: true }, instance: 3 },
      { edition: 'web', transport: 'socket', wsBase: '', features: { noThirdPartyMarks: true }, instance: 3 }],
  ];
  for (const [raw, want] of cases) assert.deepEqual({ ...readConfig(raw) }, want);
});

test('tab identity: a reload keeps the tab and counts the load; a new tab starts over', () => {
  let n = 0;
  const uuid = () => `uuid-${++n}`;
  const tab = new FakeStorage();
  assert.deepEqual(computeTabIdentity(tab, uuid), { client_tab: 'uuid-1', client_load: 1 });
  assert.deepEqual(computeTabIdentity(tab, uuid), { client_tab: 'uuid-1', client_load: 2 });
  assert.deepEqual(computeTabIdentity(new FakeStorage(), uuid), { client_tab: 'uuid-2', client_load: 1 });
  assert.deepEqual(computeTabIdentity(new FakeStorage({ 'brisel-client-tab': 't', 'brisel-client-load': 'junk' }), uuid),
    { client_tab: 't', client_load: 1 });
  assert.deepEqual(computeTabIdentity(new FakeStorage({}, { failing: true }), uuid), { client_tab: 'uuid-3', client_load: 1 });
  assert.deepEqual(computeTabIdentity(null, uuid), { client_tab: 'uuid-4', client_load: 1 });
});

test('a UUID without the platform function has the version and variant bits', () => {
  const zeros = { getRandomValues: (b) => b.fill(0xff) };
  assert.equal(randomUuid(zeros), 'ffffffff-ffff-4fff-bfff-ffffffffffff');
  assert.equal(randomUuid({}, () => 0), '00000000-0000-4000-8000-000000000000');
  assert.match(randomUuid(), /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
});

test('the capability registry keeps one implementation per slot and lists in order', () => {
  assert.equal(capability('nothing'), undefined);
  provide('x', 1);
  provide('x', 2);
  assert.equal(capability('x'), 2);
  assert.deepEqual(contributions('menu-item'), []);
  contribute('menu-item', 'a');
  contribute('menu-item', 'b');
  assert.deepEqual(contributions('menu-item'), ['a', 'b']);
});

test('backup: one save per burst, none for unchanged content, the generation rises only on a send', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const storage = new FakeStorage({ 'brisel-a': '1', other: 'x', 'brisel.devreload': '1' });
    const sent = [];
    let answer = Promise.resolve(null);
    const target = new EventTarget();
    const first = await installBackup({ storage, save: (json) => { sent.push(JSON.parse(json)); return answer; }, target });
    assert.equal(first, true);
    assert.deepEqual(sent, [{ 'brisel-a': '1', [GEN_KEY]: '1' }]);
    for (let i = 0; i < 10; i++) {
      storage.setItem('brisel-a', String(i));
      mock.timers.tick(10);
    }
    assert.equal(sent.length, 1);
    mock.timers.tick(189);  // 199 ms after the last change
    assert.equal(sent.length, 1);
    mock.timers.tick(1);
    await Promise.resolve();
    assert.equal(sent.length, 2);
    assert.deepEqual(sent[1], { 'brisel-a': '9', [GEN_KEY]: '2' });
    // A change put back before the save sends nothing and keeps the generation.
    storage.setItem('brisel-a', 'tmp');
    storage.setItem('brisel-a', '9');
    mock.timers.tick(200);
    await Promise.resolve();
    assert.equal(sent.length, 2);
    assert.equal(storage.getItem(GEN_KEY), '2');
    // A failed save sends again with the next change; "pagehide" saves at once.
    answer = Promise.reject(new Error('shell gone'));
    answer.catch(() => {});
    storage.removeItem('other');
    storage.setItem('brisel-b', 'x');
    mock.timers.tick(200);
    await new Promise((r) => setImmediate(r));
    assert.equal(sent.length, 3);
    answer = Promise.resolve(null);
    target.dispatchEvent(new Event('pagehide'));
    await Promise.resolve();
    assert.equal(sent.length, 4);
    assert.deepEqual(sent[3], { 'brisel-a': '9', 'brisel-b': 'x', [GEN_KEY]: '4' });
    assert.deepEqual(Object.keys(snapshotOf(storage)).sort(), ['brisel-a', 'brisel-b']);
  } finally {
    mock.timers.reset();
  }
});

test('shell events: nothing outside the shell; an early stop undoes a late subscription', async () => {
  assert.equal(typeof listenShell('x', () => {}, null), 'function');
  const undone = [];
  const got = [];
  let emit = null;
  const shell = {
    listen: (name, fn) => new Promise((r) => setImmediate(() => { emit = fn; r(() => undone.push(name)); })),
  };
  const stop = listenShell('brisel:attention-style-changed', (p) => got.push(p), shell);
  stop();
  for (let i = 0; i < 3; i++) await new Promise((r) => setImmediate(r));
  assert.deepEqual(undone, ['brisel:attention-style-changed']);
  emit({ notify: true });
  assert.deepEqual(got, []);
  const stop2 = listenShell('e', (p) => got.push(p), { listen: (n, fn) => { emit = fn; return () => undone.push(n); } });
  await new Promise((r) => setImmediate(r));
  emit(1);
  stop2();
  assert.deepEqual(got, [1]);
  assert.deepEqual(undone.at(-1), 'e');
});
