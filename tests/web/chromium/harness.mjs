// Starting the test shell and headless Chromium for the page's tests.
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

export const skipReason = !shellPath ? 'ONDO_TEST_SHELL is not set'
  : !chromiumPath || chromiumPath.endsWith('NOTFOUND') ? 'chromium is not installed'
    : !playwright ? 'playwright-core is not installed (scripts/setup.sh installs it)' : false;

// A test shell with a temporary home, and Chromium with its own profile.
export async function startPage(prefix, { viewport } = {}) {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const env = { ...process.env, HOME: join(root, 'home'), BRISEL_HOME: join(root, 'home'),
    XDG_RUNTIME_DIR: join(root, 'run') };
  const shell = spawn(shellPath, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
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
    await context.close();
    if (shell.exitCode === null && shell.signalCode === null) {
      // The shell ends its sessions and its hub first; its files go after it.
      const exited = new Promise((resolve) => shell.once('exit', resolve));
      shell.stdin.end();
      await exited;
    }
    if (!keep) rmSync(root, { recursive: true, force: true });
  };
  return { root, url, shell, context, page, stop };
}
