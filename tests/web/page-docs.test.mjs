import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocs, VIEWS_ITEM } from '../../web/js/core/page-docs.js';

// A hub keeping documents by name: a put lands only on the version it was
// made on; every put is answered with the stored document to every page.
function fakeHub() {
  const docs = new Map();
  const pages = [];
  const queue = [];
  const event = (name) => ({ name, version: docs.get(name)?.version ?? 0, workspace: docs.get(name)?.text ?? '' });
  return {
    docs,
    join(page) {
      pages.push(page);
      for (const name of ['views', 'ownlist', 'runnerorder', 'sshbook', 'recents', 'keymap']) queue.push([page, event(name)]);
    },
    put(req) {
      const cur = docs.get(req.name) ?? { version: 0, text: '' };
      if (cur.version === req.base_version) docs.set(req.name, { version: cur.version + 1, text: req.workspace });
      for (const p of pages) queue.push([p, event(req.name)]);
    },
    flush() {
      for (let n = 0; queue.length && n < 1000; n++) {
        const [p, e] = queue.shift();
        p.hear(e);
      }
      assert.equal(queue.length, 0, 'the pages settle');
    },
  };
}

function memoryStorage() {
  const m = new Map();
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), removeItem: (k) => m.delete(k), map: m };
}

// A page: its free views, own order and machine order, and its documents.
function page(hub, name, storage = memoryStorage()) {
  const p = { name, views: [], own: {}, order: [], storage, lost: 0, keys: null };
  p.docs = createDocs({
    origin: 'brisel://hub', storage: p.storage, canSend: () => true, sendControl: (req) => hub.put(req),
    views: { current: () => p.views, apply: (v) => { p.views = v; }, firstName: () => 'Set 1' },
    ownlist: { apply: (o) => { p.own = o; } },
    runnerOrder: { apply: (o) => { p.order = o; } },
    keymap: { apply: (k) => { p.keys = k; } },
    onLost: () => { p.lost++; },
  });
  p.hear = (e) => {
    const fn = { views: 'applyViews', ownlist: 'applyOwnlist', runnerorder: 'applyRunnerOrder', sshbook: 'applySshbook', recents: 'applyRecents',
      keymap: 'applyKeymap' }[e.name];
    p.docs[fn](e.version, e.workspace, 'u');
  };
  hub.join(p);
  return p;
}

const view = (id, sid) => ({ id, name: `View ${id}`, kind: 'free', color: 'var(--view-1)', root: { id: `p${id}`, kind: 'leaf', sess: sid ? { rid: 'local', sid, key: null } : null } });

test('two pages against one hub converge on the same views and orders', () => {
  const hub = fakeHub();
  const a = page(hub, 'a');
  const b = page(hub, 'b');
  hub.flush();
  // A page with nothing of its own seeds the hub with its empty sets
  assert.equal(hub.docs.get('views')?.version, 1);

  a.views = [view('ws1', 's1')];
  a.docs.saveViews({});
  hub.flush();
  assert.deepEqual(b.views.map((v) => v.id), ['ws1'], 'the other page takes the new view');
  assert.equal(JSON.parse(hub.docs.get('views').text).sets[0].views[0].root.sess.sid, 's1');

  // different machines in the own order at once: both changes survive
  a.docs.saveOwnlist({ local: ['k1', 'k2'] });
  b.docs.saveOwnlist({ other: ['x'] });
  hub.flush();
  assert.deepEqual(a.own, { local: ['k1', 'k2'], other: ['x'] });
  assert.deepEqual(b.own, a.own);
  assert.deepEqual(JSON.parse(hub.docs.get('ownlist').text).order, { other: ['x'], local: ['k1', 'k2'] });

  // a reorder on one page and an addition on the other merge three ways
  a.docs.saveOwnlist({ local: ['k2', 'k1'], other: ['x'] });
  b.docs.saveOwnlist({ local: ['k1', 'k2', 'k3'], other: ['x'] });
  hub.flush();
  // k3 follows k2, its neighbour on the page that added it
  assert.deepEqual(a.own.local, ['k2', 'k3', 'k1']);
  assert.deepEqual(b.own.local, a.own.local);

  // machine order: B moves, A hears it
  b.docs.saveRunnerOrder({ v: 1, order: ['m2', 'm1'], seen: { m2: 5, m1: 5 } });
  hub.flush();
  assert.deepEqual(a.order, ['m2', 'm1']);

  // the same set changed on both pages at once: the hub's version wins in both
  a.views = [view('ws1', 's1'), view('ws2', 's2')];
  b.views = [view('ws1', 's1'), view('ws3', 's3')];
  a.docs.saveViews({});
  b.docs.saveViews({});
  hub.flush();
  assert.deepEqual(a.views.map((v) => v.id), b.views.map((v) => v.id));
  assert.deepEqual(a.views.map((v) => v.id), ['ws1', 'ws2']);
  const versions = hub.docs.get('views').version;
  hub.flush();
  assert.equal(hub.docs.get('views').version, versions, 'nothing more is sent once the pages agree');
  assert.deepEqual([a.lost, b.lost], [0, 0]);
  assert.ok(JSON.parse(a.storage.getItem(VIEWS_ITEM)).sync, 'the local copy keeps its sync record');
});

test('a views document from a newer build is read but never written', () => {
  const hub = fakeHub();
  hub.docs.set('views', { version: 3, text: JSON.stringify({ v: 9, sets: [] }) });
  const a = page(hub, 'a');
  hub.flush();
  assert.equal(a.docs.frozen('views'), true);
  a.views = [view('ws1', 's1')];
  a.docs.saveViews({});
  hub.flush();
  assert.equal(hub.docs.get('views').version, 3);
  const b = page(fakeHub(), 'b');
  b.hear({ name: 'views', version: 2, workspace: '{not json' });
  assert.equal(b.docs.frozen('views'), false, 'an unreadable document is healed, not frozen');
});

test('the SSH book merges three ways between pages; recent addresses follow the hub; old books are left alone', async () => {
  const { targetKey } = await import('../../web/js/core/sshbook.js');
  const hub = fakeHub();
  const a = page(hub, 'a');
  const b = page(hub, 'b');
  hub.flush();
  const book = (targets) => ({ v: 4, groups: [], targets, recent: [], recentMax: 10, defaults: {} });
  a.docs.saveSshbook(book([{ host: 'one' }]));
  hub.flush();
  assert.deepEqual(b.docs.sshbook().targets.map(targetKey), ['@one:']);
  // both pages add an entry on the same version: both entries are kept
  a.docs.saveSshbook(book([{ host: 'one' }, { host: 'a-side' }]));
  b.docs.saveSshbook(book([{ host: 'one' }, { host: 'b-side' }]));
  hub.flush();
  assert.deepEqual(a.docs.sshbook().targets.map(targetKey).sort(), ['@a-side:', '@b-side:', '@one:']);
  assert.deepEqual(b.docs.sshbook(), a.docs.sshbook());
  assert.deepEqual([a.lost, b.lost], [0, 0]);
  // recent addresses: the hub's text replaces the page's
  a.docs.saveRecents({ v: 1, ssh: [{ host: 'r1', type: 'ssh', at: 1 }] });
  b.docs.saveRecents({ v: 1, ssh: [{ host: 'r2', type: 'ssh', at: 2 }] });
  hub.flush();
  assert.deepEqual(a.docs.recents(), b.docs.recents());
  assert.equal(a.docs.recents().ssh.length, 1);
  assert.ok(a.storage.getItem('brisel-sshbook:brisel%3A%2F%2Fhub|u'), 'the local copy is kept per hub and user');

  const old = fakeHub();
  old.docs.set('sshbook', { version: 4, text: JSON.stringify({ v: 1, hosts: ['kept'] }) });
  const c = page(old, 'c');
  old.flush();
  assert.deepEqual([c.docs.frozen('sshbook'), c.docs.frozenWhy('sshbook')], [true, 'older']);
  assert.equal(c.docs.saveSshbook(book([{ host: 'x' }])), false);
  old.flush();
  assert.deepEqual([old.docs.get('sshbook').version, JSON.parse(old.docs.get('sshbook').text).hosts], [4, ['kept']], 'nothing is written over it');
});

test('shortcuts: the page-wide keys of before are taken over once, then merged between pages', () => {
  const hub = fakeHub();
  const old = memoryStorage();
  const mine = { v: 1, mac: {}, windows: { 'pane.find': [{ mods: 'alt', key: 'f' }] }, linux: {} };
  old.setItem('brisel-keymap', JSON.stringify(mine));
  const a = page(hub, 'a', old);
  const b = page(hub, 'b');
  hub.flush();
  assert.equal(old.getItem('brisel-keymap'), null, 'the old key is read once');
  assert.deepEqual(JSON.parse(hub.docs.get('keymap').text), mine, 'and seeds the hub');
  assert.deepEqual(b.keys, mine);
  b.docs.saveKeymap({ ...mine, linux: { 'tab.new': [{ mods: 'alt', key: 'n' }] } });
  a.docs.saveKeymap({ ...mine, windows: { 'pane.find': [{ mods: 'alt', key: 'g' }] } });
  hub.flush();
  assert.deepEqual(a.docs.keymap(), b.docs.keymap());
  assert.deepEqual([a.docs.keymap().windows['pane.find'][0].key, a.docs.keymap().linux['tab.new'][0].key], ['g', 'n']);
  assert.deepEqual([a.lost, b.lost], [0, 0]);
});

test('a change made before the hub named the user is kept under that user once it is known', () => {
  const hub = fakeHub();
  const a = page(hub, 'a');
  a.docs.saveRecents({ v: 1, ssh: [{ host: 'early', type: 'ssh', at: 1 }] });
  assert.equal([...a.storage.map.keys()].some((k) => k.startsWith('brisel-recents')), false, 'no owner, no local copy yet');
  hub.flush();
  assert.equal(JSON.parse(a.storage.getItem('brisel-recents:brisel%3A%2F%2Fhub|u')).ssh[0].host, 'early');
  assert.equal(JSON.parse(hub.docs.get('recents').text).ssh[0].host, 'early', 'and it reaches the hub');
});
