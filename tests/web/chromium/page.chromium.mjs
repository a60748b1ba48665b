// The page in headless Chromium against the test shell: the page loads from
// the embedded assets, its bridge carries commands and answers, and it gets
// the hub's snapshot on its control leg.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const shellPath = process.env.ONDO_TEST_SHELL;
const chromiumPath = process.env.CHROMIUM;
let playwright = null;
try {
  playwright = require('playwright-core');
} catch {
  // installed by scripts/setup.sh (npm ci in web/)
}
const skip = !shellPath ? 'ONDO_TEST_SHELL is not set'
  : !chromiumPath || chromiumPath.endsWith('NOTFOUND') ? 'chromium is not installed'
    : !playwright ? 'playwright-core is not installed (scripts/setup.sh installs it)' : false;

let shell, url, context, page, root;

before(async () => {
  if (skip) return;
  root = mkdtempSync(join(tmpdir(), 'ondo-chromium-'));
  const env = { ...process.env, HOME: join(root, 'home'), BRISEL_HOME: join(root, 'home'),
    XDG_RUNTIME_DIR: join(root, 'run') };
  shell = spawn(shellPath, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  url = await new Promise((resolve, reject) => {
    let out = '';
    shell.stdout.on('data', (d) => {
      out += d;
      const m = /^url: (\S+)$/m.exec(out);
      if (m) resolve(m[1]);
    });
    shell.on('exit', (code) => reject(new Error(`test shell ended with ${code}`)));
  });
  const { chromium } = playwright;
  context = await chromium.launchPersistentContext(join(root, 'profile'), {
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  page = await context.newPage();
});

after(async () => {
  await context?.close();
  shell?.stdin.end();
  if (root) rmSync(root, { recursive: true, force: true });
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
  assert.equal(await page.title(), 'Brisel Tamo');
  assert.deepEqual(errors, []);
});

test('commands round-trip over the bridge; unknown and gated ones are refused', { skip }, async () => {
  const r = await page.evaluate(async () => {
    const s = window.__BRISEL_SHELL__;
    const out = {};
    out.page = await s.invoke('html_page_register', { text: '<p>watch</p>' });
    out.unknown = await s.invoke('no_such_command', {}).catch((e) => `rejected: ${e}`);
    out.later = await s.invoke('diag_switches', {}).catch((e) => `rejected: ${e}`);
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
  const kept = await page.evaluate(() => ({ ...localStorage }));
  assert.deepEqual(kept, { 'brisel-webstore-gen': '5', 'brisel-old': 'x', 'brisel.devreload': 'keep', other: 'y' });

  assert.equal(await save({ 'brisel-webstore-gen': '6', 'brisel-a': '1', 'brisel-n': 7, 'zzz': 'no' }),
    'rejected: backup values must be strings');
  assert.equal(await save({ 'brisel-webstore-gen': '6', 'brisel-a': '1', 'zzz': 'no' }), null);
  await page.reload();
  const restored = await page.evaluate(() => ({ ...localStorage }));
  assert.deepEqual(restored, { 'brisel-webstore-gen': '6', 'brisel-a': '1', 'brisel.devreload': 'keep', other: 'y' });
});

test('without the token nothing is served', { skip }, async () => {
  const origin = new URL(url).origin;
  const res = await fetch(`${origin}/index.html`);
  assert.equal(res.status, 403);
  const wrong = await fetch(`${origin}/${'0'.repeat(32)}/`, { redirect: 'manual' });
  assert.equal(wrong.status, 403);
});

test('the control leg gets the hub snapshot and the page shows the hub name', { skip }, async (t) => {
  const opened = await page.evaluate(() =>
    window.__BRISEL_SHELL__.invoke('brisel_open', { kind: 'control', runner: '', role: '',
      onFrame: window.__BRISEL_SHELL__.channel(() => {}) }).then((id) => ({ id }), (e) => ({ e: String(e) })));
  if (opened.e === 'the hub is not running') {
    t.skip('this build has no in-process hub');
    return;
  }
  assert.equal(typeof opened.id, 'number');
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 60000 });
  const name = await page.textContent('#hub-name');
  assert.ok(name && name.trim().length > 0);
});
