// Two pages of one test shell on its one real hub: what one page changes in
// the shared documents (its views, the Running list's own order, the changed
// shortcuts, the SSH book) reaches the other page, and both end the same.
import assert from 'node:assert/strict';
import { test, before, after, skipReason, startPage } from './harness.mjs';

const WAIT = { timeout: 60000 };
let run, a, b, hubless = false;
const errors = [];

async function ready(page) {
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.waitForFunction(() => !!window.__brisel_app && document.documentElement.dataset.ready === 'true', null, WAIT);
  await page.waitForFunction(() => window.__brisel_app.store.runners.get('local')?.status === 'open'
    && window.__brisel_app.store.runners.get('local').commands.length > 0, null, WAIT);
}

before(async () => {
  if (skipReason) return;
  run = await startPage('ondo-two-', { viewport: { width: 1280, height: 800 } });
  a = run.page;
  await a.goto(run.url);
  await a.waitForFunction(() => !!window.__brisel_app, null, WAIT);
  hubless = !(await a.evaluate(() => window.__BRISEL_SHELL__.invoke('brisel_open', { kind: 'control', runner: '', role: '',
    onFrame: window.__BRISEL_SHELL__.channel(() => {}) }).then((id) => window.__BRISEL_SHELL__.invoke('brisel_close', { conn: id })
    .then(() => true), () => false)));
  if (hubless) return;
  await ready(a);
  // the second page is a window of its own name, with its own channel frames
  b = await run.context.newPage();
  await b.goto(new URL('/index.html?shell_view=second', run.url).href);
  await ready(b);
});

after(async () => {
  await run?.stop();
});

const freeViews = (page) => page.evaluate(() => window.__brisel_app.vs.freeViews().map((v) => `${v.id} ${v.name}`));
const rowSids = (page) => page.$$eval('.runner-card[data-rid="local"] .session-row[data-kind="session"]', (xs) => xs.map((x) => x.dataset.sid));

test('two pages on one hub converge on views, the own order, shortcuts and the book', { skip: skipReason }, async (t) => {
  if (hubless) return t.skip('this build has no in-process hub');

  // a view opened on one page appears on the other
  await a.click('.view-strip');
  await a.keyboard.press('Control+Shift+T');
  await a.waitForFunction(() => window.__brisel_app.vs.freeViews().length === 1, null, WAIT);
  const views = await freeViews(a);
  await b.waitForFunction((w) => JSON.stringify(window.__brisel_app.vs.freeViews().map((v) => `${v.id} ${v.name}`)) === w,
    JSON.stringify(views), WAIT);
  // and one opened on the other comes back
  await b.click('.view-strip');
  await b.keyboard.press('Control+Shift+T');
  await a.waitForFunction(() => window.__brisel_app.vs.freeViews().length === 2, null, WAIT);
  assert.deepEqual(await freeViews(a), await freeViews(b));

  // two shells; the Running list reordered on one page reads the same on the other
  for (let i = 0; i < 2; i++) {
    const n = i + 1;
    await a.evaluate(() => window.__brisel_app.startSession('local', window.__brisel_app.store.runners.get('local').commands
      .find((c) => !c.needs_params && !c.file && c.resumable === false).id));
    for (const p of [a, b]) {
      await p.waitForFunction((k) => document.querySelectorAll('.runner-card[data-rid="local"] .session-row[data-kind="session"]').length === k, n, WAIT);
    }
  }
  const before = await rowSids(a);
  assert.deepEqual(await rowSids(b), before, 'both pages start with the same order');
  const row = (sid) => `.runner-card[data-rid="local"] .session-row[data-sid="${sid}"]`;
  await a.dragAndDrop(row(before[1]), row(before[0]), { targetPosition: { x: 20, y: 2 } });
  const after = [before[1], before[0]];
  await a.waitForFunction((w) => JSON.stringify([...document.querySelectorAll('.runner-card[data-rid="local"] .session-row[data-kind="session"]')]
    .map((x) => x.dataset.sid)) === w, JSON.stringify(after), WAIT);
  await b.waitForFunction((w) => JSON.stringify([...document.querySelectorAll('.runner-card[data-rid="local"] .session-row[data-kind="session"]')]
    .map((x) => x.dataset.sid)) === w, JSON.stringify(after), WAIT);

  // a shortcut changed on one page is bound on the other
  await a.click('#settings-btn');
  await a.click('.shortcut-row[data-row="pane.find"] .bt-keyrec__button');
  await a.keyboard.press('Alt+Shift+G');
  await a.waitForFunction(() => document.querySelector('.shortcut-row[data-row="pane.find"] .shortcut-row__keys')?.textContent === 'Alt+Shift+G', null, WAIT);
  await b.waitForFunction(() => JSON.stringify(window.__brisel_app.docs().keymap().linux) === JSON.stringify({ 'pane.find': [{ mods: 'alt+shift', key: 'g' }] }), null, WAIT);

  // an entry added to the book on the other page shows in the first page's open book
  await a.click('#connections-btn');
  await b.evaluate(() => {
    const docs = window.__brisel_app.docs();
    docs.saveSshbook({ ...docs.sshbook(), targets: [{ host: 'far', user: 'u', name: 'Far' }] });
  });
  await a.waitForSelector('.ssh-entry[data-key="u@far:"]', WAIT);
  assert.deepEqual(await a.evaluate(() => window.__brisel_app.docs().sshbook().targets), [{ host: 'far', user: 'u', name: 'Far' }]);
  assert.deepEqual(errors, []);
});
