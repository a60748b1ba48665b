// The main road of the page on the real in-process hub and runner, on a
// temporary home: the "local" card, a shell started in a folder picked in the
// composer, typing into it, a split with a second session, closing a pane,
// then the test shell stopped and started again on the same home, where the
// Restore tab offers the sessions and "Resume all" brings them back.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, before, after, skipReason, startPage } from './harness.mjs';

const WAIT = { timeout: 60000 };
let run, page, hubless = false;
const errors = [];

async function open(r) {
  run = r;
  ({ page } = run);
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(run.url);
  await page.waitForFunction(() => !!window.__brisel_app, null, WAIT);
}

before(async () => {
  if (skipReason) return;
  // the home with two project folders, which the machine offers for browsing
  const root = mkdtempSync(join(tmpdir(), 'ondo-road-'));
  const home = join(root, 'home');
  for (const p of ['proj-a', 'proj-b']) mkdirSync(join(home, p), { recursive: true });
  mkdirSync(join(home, '.brisel'), { recursive: true, mode: 0o700 });
  writeFileSync(join(home, '.brisel', 'runner-settings.json'), JSON.stringify({ browse_roots: [home] }), { mode: 0o600 });
  await open(await startPage('ondo-road-', { viewport: { width: 1400, height: 860 }, root }));
  hubless = !(await page.evaluate(() => window.__BRISEL_SHELL__.invoke('brisel_open', { kind: 'control', runner: '', role: '',
    onFrame: window.__BRISEL_SHELL__.channel(() => {}) }).then((id) => window.__BRISEL_SHELL__.invoke('brisel_close', { conn: id })
    .then(() => true), () => false)));
});

after(async () => {
  await run?.stop();
});

const local = (sel) => `.runner-card[data-rid="local"] ${sel}`;

const waitText = (re, timeout = 60000) => page.waitForFunction((src) => [...window.__brisel_app.workspace().mounts.values()].some((m) => {
  const b = m.tv.term.buffer.active;
  for (let i = 0; i < b.length; i++) if (new RegExp(src).test(b.getLine(i)?.translateToString(true) ?? '')) return true;
  return false;
}), re.source, { timeout });

// Picks `name` under the home in the open folder dialog and uses it.
async function pickInDialog(home, name) {
  await page.waitForSelector(`.bt-ftree__row[data-path="${home}"]`, WAIT);
  // A folder opened in an earlier pick opens again by itself, its children
  // still loading: a click on its toggle then would close it.
  const opened = await page.$eval(`.bt-ftree__row[data-path="${home}"]`, (r) => r.parentElement.getAttribute('aria-expanded') === 'true');
  if (!opened) await page.click(`.bt-ftree__row[data-path="${home}"] .bt-ftree__toggle`);
  await page.waitForSelector(`.bt-ftree__row[data-path="${home}/${name}"]`, WAIT);
  await page.click(`.bt-ftree__row[data-path="${home}/${name}"]`);
  await page.click('.bt-fpick__use');
}

async function typeInto(sid, text) {
  await page.evaluate((s) => [...window.__brisel_app.workspace().mounts.values()].find((m) => m.sid === s).tv.focus(), sid);
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

const listedShells = () => page.evaluate(() => [...window.__brisel_app.store.runners.get('local').sessions.values()]
  .filter((s) => s.listed !== false && s.state !== 'dead').map((s) => s.session_id));

test('start, type, split, close a pane; after a restart "Resume all" brings the sessions back', { skip: skipReason }, async (t) => {
  if (hubless) return t.skip('this build has no in-process hub');
  await page.waitForSelector(local('.bt-conncard__name'), WAIT);
  await page.waitForFunction(() => window.__brisel_app.store.runners.get('local')?.status === 'open'
    && window.__brisel_app.store.runners.get('local').commands.length > 0, null, WAIT);
  const home = join(run.root, 'home');
  const shellType = await page.evaluate(() => window.__brisel_app.store.runners.get('local').commands
    .find((c) => !c.needs_params && !c.file && c.resumable === false)?.id);
  assert.ok(shellType, 'the machine offers a shell');

  // a shell in a folder picked from the composer, opened in the direct view
  await page.click(local('.bt-newsession'));
  const kinds = await page.$$(local('.dash-kind[data-kind-tab="shell"]'));
  if (kinds.length) await kinds[0].click();
  await page.click(local(`.dash-pick[data-pick="${shellType}"]`));
  await pickInDialog(home, 'proj-a');
  await page.click(local(`.bt-newrow[data-type="${shellType}"] .bt-newrow__start`));
  await page.waitForFunction(() => window.__brisel_app.vs.directSess && window.__brisel_app.workspace().mounts.size === 1, null, WAIT);
  const first = await page.evaluate(() => window.__brisel_app.vs.directSess.sid);
  await typeInto(first, 'echo "road-$((6*7))"; pwd');
  await waitText(/^road-42$/);
  await waitText(/proj-a$/);

  // a new view: the first session in its pane, a split, a second session beside it
  await page.click('.bt-views__add');
  await page.click('.pane .bt-emptypane__tab[data-panel="open"]');
  await page.click(`.bt-emptypane__pick[data-sid="${first}"]`);
  await page.waitForSelector('.pane .termhost', WAIT);
  await page.click('.pane .bt-sessionbar__menu');
  await page.click('[data-action="split-right"]');
  await page.waitForSelector('.bt-emptypane__panel', WAIT);
  const paneKinds = await page.$$('.bt-emptypane__panel .dash-kind[data-kind-tab="shell"]');
  if (paneKinds.length) await paneKinds[0].click();
  await page.click(`.bt-emptypane__panel .dash-pick[data-pick="${shellType}"]`);
  await pickInDialog(home, 'proj-b');
  await page.click('.bt-emptypane__panel .bt-newrow__start');
  await page.waitForFunction(() => document.querySelectorAll('.pane .termhost').length === 2, null, WAIT);
  const second = (await listedShells()).find((s) => s !== first);
  await typeInto(second, 'echo "beside-$((7*6))"');
  await waitText(/^beside-42$/);
  await page.screenshot({ path: join(run.root, 'split.png') });

  // closing a pane keeps its session listed
  await page.click(`.pane:has(.termhost) .bt-sessionbar__menu`);
  await page.click('[data-action="close-pane"]');
  await page.waitForFunction(() => document.querySelectorAll('.pane').length === 1, null, WAIT);
  await page.waitForSelector(local(`.session-row[data-sid="${first}"]`), WAIT);
  await page.waitForSelector(local(`.session-row[data-sid="${second}"]`), WAIT);

  // the test shell stops and starts again on the same home
  const root = run.root;
  await run.stop({ keep: true });
  run = null;
  await open(await startPage('ondo-road-', { viewport: { width: 1400, height: 860 }, root }));
  await page.waitForSelector(local('.bt-rtabs__tab[data-tab="restore"]'), WAIT);
  await page.click(local('.bt-rtabs__tab[data-tab="restore"]'));
  const offered = await page.$$eval(local('.session-row[data-kind="restore"]'), (xs) => xs.map((x) => x.dataset.sid));
  assert.deepEqual(offered.sort(), [first, second].sort());
  await page.click(local('.dash-resume-all'));
  await page.waitForFunction(() => document.getElementById('status-bar').textContent.includes(': done'), null, WAIT);
  await page.waitForFunction(() => [...window.__brisel_app.store.runners.get('local').sessions.values()]
    .filter((s) => s.state !== 'dead').length >= 2, null, WAIT);
  await page.waitForFunction(() => !document.querySelector('.bt-rtabs__tab[data-tab="restore"]'), null, WAIT);
  const back = await listedShells();
  await page.click(local(`.session-row[data-sid="${back[0]}"]`));
  await page.waitForFunction((s) => [...window.__brisel_app.workspace().mounts.values()].some((m) => m.sid === s), back[0], WAIT);
  await typeInto(back[0], 'echo "again-$((5*5))"');
  await waitText(/^again-25$/);
  await page.screenshot({ path: join(run.root, 'resumed.png') });
  assert.deepEqual(errors, []);
});
