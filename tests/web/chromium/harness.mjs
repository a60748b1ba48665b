// Starting the test shell and headless Chromium for the page's tests.
import * as nodeTest from 'node:test';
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

// Every test and hook of the page's files runs under a generous limit of its
// own, so that a fault fails the test instead of holding the suite: a wait in
// the page without an end would otherwise never return.
export const LIMIT = 300_000;
export const test = (name, options, fn) => nodeTest.test(name, { timeout: LIMIT, ...options }, fn);
export const before = (fn, options) => nodeTest.before(fn, { timeout: LIMIT, ...options });
export const after = (fn, options) => nodeTest.after(fn, { timeout: LIMIT, ...options });
export const beforeEach = (fn, options) => nodeTest.beforeEach(fn, { timeout: LIMIT, ...options });

// Settles with `promise`, or fails with `what` once `ms` have passed.
function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(what)), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The shell ends its sessions and its hub in well under this.
const SHELL_END_LIMIT = 60_000;

export const skipReason = !shellPath ? 'ONDO_TEST_SHELL is not set'
  : !chromiumPath || chromiumPath.endsWith('NOTFOUND') ? 'chromium is not installed'
    : !playwright ? 'playwright-core is not installed (scripts/setup.sh installs it)' : false;

// A test shell with a temporary home, and Chromium with its own profile.
// `hub: false` starts the shell without its hub, for pages whose machines
// the test puts in by hand.
// `root` starts them again on the home and profile of an earlier run.
export async function startPage(prefix, { viewport, hub = true, root: again } = {}) {
  const root = again ?? mkdtempSync(join(tmpdir(), prefix));
  const env = { ...process.env, HOME: join(root, 'home'), BRISEL_HOME: join(root, 'home'),
    XDG_RUNTIME_DIR: join(root, 'run') };
  const shell = spawn(shellPath, hub ? [] : ['--no-hub'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    shell.stdout.on('data', (d) => {
      out += d;
      const m = /^url: (\S+)$/m.exec(out);
      if (m) resolve(m[1]);
    });
    shell.on('exit', (code) => reject(new Error(`test shell ended with ${code}`)));
  });
  const context = await playwright.chromium.launchPersistentContext(join(root, 'profile'), {
    executablePath: chromiumPath,
    headless: true,
    ...(viewport ? { viewport } : {}),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  const page = await context.newPage();
  const stop = async ({ keep = false } = {}) => {
    const closed = await within(context.close(), SHELL_END_LIMIT, 'Chromium did not close').then(() => null, (e) => e);
    let late = null;
    if (shell.exitCode === null && shell.signalCode === null) {
      // The shell ends its sessions and its hub first; its files go after it.
      const exited = new Promise((resolve) => shell.once('exit', resolve));
      shell.stdin.end();
      late = await within(exited, SHELL_END_LIMIT, `the test shell did not end within ${SHELL_END_LIMIT / 1000} s of its input closing`)
        .then(() => null, (e) => e);
      if (late) {
        shell.kill('SIGKILL');
        await exited;
      }
    }
    if (!keep) rmSync(root, { recursive: true, force: true });
    if (closed || late) throw closed ?? late;
  };
  return { root, url, shell, context, page, stop };
}
