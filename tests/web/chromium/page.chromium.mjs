// The page in headless Chromium against the test shell: the page loads from
// the embedded assets, its bridge carries commands and answers, and it gets
// the hub's snapshot on its control leg.
import assert from 'node:assert/strict';
import { test, before, after, skipReason as skip, startPage } from './harness.mjs';

let url, page, run;

before(async () => {
  if (skip) return;
  run = await startPage('ondo-chromium-');
  ({ url, page } = run);
  // The edition pack backs the page's storage up on its own; these tests
  // drive the shell's backup and restore by hand, so the page runs without it.
  await page.route('**/js/editions/ondo/entry.js', (route) => route.abort());
});

after(async () => {
  await run?.stop();
});

test('the page loads from the embedded assets with its policy and bridge', { skip }, async () => {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const res = await page.goto(url);
  assert.equal(res.status(), 200);
  assert.equal(new URL(page.url()).pathname, '/index.html');
  const csp = (await res.allHeaders())['content-security-policy'];
  assert.match(csp, /script-src 'self' 'wasm-unsafe-eval' 'sha256-/);
  await page.waitForFunction(() => window.__BRISEL_SHELL__ && window.__BRISEL__);
  assert.deepEqual(await page.evaluate(() => window.__BRISEL__), { edition: 'ondo', transport: 'ipc' });
  // The hub's name comes first once the hub's snapshot is in.
  assert.match(await page.title(), /^(.+ · )?Brisel Tamo$/);
  assert.deepEqual(errors, []);
});

test('commands round-trip over the bridge; unknown and gated ones are refused', { skip }, async () => {
  const r = await page.evaluate(async () => {
    const s = window.__BRISEL_SHELL__;
    const out = {};
    out.page = await s.invoke('html_page_register', { text: '<p>watch</p>' });
    out.unknown = await s.invoke('no_such_command', {}).catch((e) => `rejected: ${e}`);
    out.later = await s.invoke('update_check_now', {}).catch((e) => `rejected: ${e}`);
    out.badArg = await s.invoke('brisel_close', { conn: -1 }).catch((e) => `rejected: ${e}`);
    out.closeUnknown = await s.invoke('brisel_close', { conn: 77 });
    return out;
  });
  assert.match(r.page, /^\/hpage\/[0-9a-f]{32}$/);
  assert.equal(r.unknown, 'rejected: command no_such_command not found');
  assert.equal(r.later, 'rejected: not implemented');
  assert.match(r.badArg, /^rejected: invalid args `conn` for command `brisel_close`/);
  assert.equal(r.closeUnknown, null);
  // The registered page is served once, sandboxed.
  const hp = await page.request.get(new URL(r.page, page.url()).href);
  assert.equal(hp.status(), 200);
  assert.match(hp.headers()['content-security-policy'], /^sandbox allow-scripts;/);
  assert.equal((await page.request.get(new URL(r.page, page.url()).href)).status(), 404);
});

test('the local-storage backup is put back only when it is newer or the storage is empty', { skip }, async () => {
  // The keys this test writes; the page keeps keys of its own beside them.
  const keys = ['brisel-webstore-gen', 'brisel-old', 'brisel-a', 'brisel-n', 'zzz', 'brisel.devreload', 'other'];
  const ours = () => page.evaluate((ks) => Object.fromEntries(ks.filter((k) => localStorage.getItem(k) !== null)
    .map((k) => [k, localStorage.getItem(k)])), keys);
  const save = (backup) => page.evaluate((json) => window.__BRISEL_SHELL__.invoke('webstore_save', { json })
    .catch((e) => `rejected: ${e}`), JSON.stringify(backup));
  await page.evaluate(() => {
    localStorage.clear();
    localStorage.setItem('brisel-webstore-gen', '5');
    localStorage.setItem('brisel-old', 'x');
    localStorage.setItem('brisel.devreload', 'keep');
    localStorage.setItem('other', 'y');
  });
  assert.equal(await save({ 'brisel-webstore-gen': '4', 'brisel-a': '1' }), null);
  await page.reload();
  const kept = await ours();
  assert.deepEqual(kept, { 'brisel-webstore-gen': '5', 'brisel-old': 'x', 'brisel.devreload': 'keep', other: 'y' });

  assert.equal(await save({ 'brisel-webstore-gen': '6', 'brisel-a': '1', 'brisel-n': 7, 'zzz': 'no' }),
    'rejected: backup values must be strings');
  assert.equal(await save({ 'brisel-webstore-gen': '6', 'brisel-a': '1', 'zzz': 'no' }), null);
  await page.reload();
  const restored = await ours();
  assert.deepEqual(restored, { 'brisel-webstore-gen': '6', 'brisel-a': '1', 'brisel.devreload': 'keep', other: 'y' });
});

test('without the token nothing is served', { skip }, async () => {
  const origin = new URL(url).origin;
  const res = await fetch(`${origin}/index.html`);
  assert.equal(res.status, 403);
  const wrong = await fetch(`${origin}/${'0'.repeat(32)}/`, { redirect: 'manual' });
  assert.equal(wrong.status, 403);
});

test('the control leg gets the hub snapshot and the page shows the hub name', { skip }, async () => {
  // A leg of its own: the first frame down is the hub's snapshot, listing the runner "local".
  const first = await page.evaluate(() => new Promise((resolve, reject) => {
    const shell = window.__BRISEL_SHELL__;
    let conn = null;
    const onFrame = shell.channel((bytes) => {
      const b = new Uint8Array(bytes);
      resolve({ tag: b[0], json: JSON.parse(new TextDecoder().decode(b.subarray(1))), conn });
    });
    shell.invoke('brisel_open', { kind: 'control', runner: '', role: '', onFrame })
      .then((id) => { conn = id; }, (e) => reject(new Error(String(e))));
  }));
  assert.equal(first.tag, 17);
  assert.equal(first.json.ev, 'snapshot');
  assert.ok(first.json.runners.some((r) => r.id === 'local' && r.online === true), JSON.stringify(first.json.runners));
  // The page's own control leg got the same snapshot and shows the hub's name.
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 60000 });
  const shown = first.json.hub.name.trim();
  assert.ok(shown.length > 0);
  assert.equal(await page.textContent('#hub-name-slot'), shown);
  assert.equal(await page.title(), `${shown} · Brisel Tamo`);
});
