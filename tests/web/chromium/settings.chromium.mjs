// The settings view in headless Chromium: the keyboard shortcuts page
// records new keys, refuses the ones it must, and the page binds what it saved.
import assert from 'node:assert/strict';
import { test, before, after, beforeEach, skipReason, startPage } from './harness.mjs';

const WAIT = { timeout: 30000 };
let run, page;
const errors = [];

before(async () => {
  if (skipReason) return;
  run = await startPage('ondo-settings-', { viewport: { width: 1280, height: 800 }, hub: false });
  ({ page } = run);
  page.on('pageerror', (e) => errors.push(String(e)));
});

after(async () => {
  await run?.stop();
});

beforeEach(() => { errors.length = 0; });

async function fresh() {
  await page.goto(run.url);
  await page.evaluate(() => localStorage.clear());
  await page.goto(run.url);
  await page.waitForFunction(() => !!window.__brisel_app, null, WAIT);
}

const row = (id) => `.shortcut-row[data-row="${id}"]`;
const textOf = (sel) => page.$eval(sel, (x) => x.textContent);
const waitText = (sel, re) => page.waitForFunction(({ sel, src }) => new RegExp(src).test(document.querySelector(sel)?.textContent ?? ''),
  { sel, src: re.source }, WAIT);

test('shortcuts: a new key is recorded, refusals keep recording, the page binds what was saved, reset brings the default back', { skip: skipReason }, async () => {
  await fresh();
  await page.click('#settings-btn');
  await page.waitForSelector(row('tab.new'), WAIT);
  assert.equal(await textOf(`${row('tab.new')} .shortcut-row__keys`), 'Ctrl+Shift+T');
  assert.equal(await textOf(`${row('tab.goto')} .shortcut-row__keys`), 'Alt+1–9');
  // beside the rail at 1280 px every row fits: no keys under the buttons, no button label broken
  const crowded = await page.$$eval('.shortcut-row', (rows) => rows.flatMap((r) => {
    const keys = [...r.querySelectorAll('.shortcut-row__keys .bt-shortcut__key')].map((k) => k.getBoundingClientRect().right);
    const change = r.querySelector('.bt-keyrec__button')?.getBoundingClientRect();
    const reset = r.querySelector('.shortcut-row__reset')?.getBoundingClientRect();
    const bad = [];
    if (change && keys.some((x) => x > change.left)) bad.push(`${r.dataset.row}: keys under Change`);
    if (reset && reset.height > change.height * 1.5) bad.push(`${r.dataset.row}: Reset broken over lines`);
    if (r.scrollWidth > r.clientWidth) bad.push(`${r.dataset.row}: wider than the page`);
    return bad;
  }));
  assert.deepEqual(crowded, []);
  // each key its own cap, side by side on one line, the chord read by its name
  const caps = await page.$$eval(`${row('tab.new')} .bt-shortcut__key`, (ks) => ks.map((k) => {
    const b = k.getBoundingClientRect();
    return { text: k.textContent, top: Math.round(b.top), left: b.left, right: b.right, width: b.width };
  }));
  assert.deepEqual(caps.map((c) => c.text), ['Ctrl', 'Shift', 'T']);
  assert.ok(caps.every((c) => c.top === caps[0].top && c.width > 8), JSON.stringify(caps));
  assert.ok(caps[0].right < caps[1].left && caps[1].right < caps[2].left, 'the caps do not overlap');
  assert.equal(await page.getAttribute(`${row('tab.new')} .bt-shortcut`, 'aria-label'), 'Ctrl+Shift+T');
  assert.equal(await page.getAttribute(`${row('pane.focus')} .bt-shortcut`, 'aria-label'), 'Alt+←/→/↑/↓');
  await page.click(`${row('tab.new')} .bt-keyrec__button`);
  await page.waitForSelector(`${row('tab.new')} .bt-keyrec__button[aria-pressed="true"]`, WAIT);
  await page.keyboard.press('Control+K');
  await waitText(`${row('tab.new')} .shortcut-row__error`, /Programs in the terminal use Ctrl\+K\. Pick another combination\./);
  assert.equal(await page.$eval(`${row('tab.new')} .shortcut-row__error kbd`, (x) => x.textContent), 'Ctrl+K', 'the keys are drawn as key caps');
  assert.equal(await page.getAttribute(`${row('tab.new')} .bt-keyrec__button`, 'aria-pressed'), 'true', 'a refusal keeps recording');
  await page.keyboard.press('Alt+Shift+Y');
  await waitText(`${row('tab.new')} .shortcut-row__keys`, /^Alt\+Shift\+Y$/);
  assert.equal(await page.getAttribute(`${row('tab.new')} .bt-keyrec__button`, 'aria-pressed'), 'false');
  assert.deepEqual(await page.evaluate(() => window.__brisel_app.docs().keymap().linux), { 'tab.new': [{ mods: 'alt+shift', key: 'y' }] });
  assert.equal(await page.evaluate(() => document.activeElement?.closest('.shortcut-row')?.dataset.row), 'tab.new', 'the row keeps the focus');

  // a grouped row takes new modifiers for all its members; one the row below has is refused
  await page.click(`${row('pane.focus')} .bt-keyrec__button`);
  await waitText(`${row('pane.focus')} .bt-keyrec__status`, /Hold the new modifier keys/);
  await page.keyboard.press('Alt+Shift+X');
  await waitText(`${row('pane.focus')} .shortcut-row__error`, /Alt\+Shift\+←( is already the shortcut for “Resize the pane”\.)/);
  assert.deepEqual(await page.$eval(row('pane.focus'), (r) => [r.scrollWidth <= r.clientWidth, r.parentElement.scrollWidth <= r.parentElement.clientWidth]),
    [true, true], 'the status and the refusal wrap under the row instead of widening it');
  await page.keyboard.press('Escape');
  await page.waitForSelector(`${row('pane.focus')} .bt-keyrec__button[aria-pressed="false"]`, WAIT);
  assert.equal(await textOf(`${row('pane.focus')} .shortcut-row__keys`), 'Alt+←/→/↑/↓');

  // the saved key works once the settings are left; the old one no longer does
  await page.click('#settings-btn');
  await page.waitForSelector('#viewport:not(.settings-open) .view-strip', WAIT);
  const views = () => page.evaluate(() => window.__brisel_app.vs.workspaces.length);
  const before = await views();
  await page.click('.view-strip');
  await page.keyboard.press('Control+Shift+T');
  await page.keyboard.press('Alt+Shift+Y');
  await page.waitForFunction((n) => window.__brisel_app.vs.workspaces.length === n + 1, before, WAIT);
  assert.equal(await views(), before + 1, 'only the new key opened a view');

  // reset to default
  await page.click('#settings-btn');
  await page.click(`${row('tab.new')} .shortcut-row__reset`);
  await waitText(`${row('tab.new')} .shortcut-row__keys`, /^Ctrl\+Shift\+T$/);
  assert.deepEqual(await page.evaluate(() => window.__brisel_app.docs().keymap().linux), {});
  assert.equal(await page.$eval('.shortcuts-reset-all', (b) => b.disabled), true);
  assert.deepEqual(errors, []);
});

const book = () => page.evaluate(() => window.__brisel_app.docs().sshbook());
const detail = '.ssh-book__detail';
const entry = (key) => `.ssh-entry[data-key="${key}"]`;
const fieldOf = (label) => `${detail} .ssh-field:has(> label:text-is("${label}")) :is(input, select)`;

test('the book: a new entry, a refused duplicate, tunnels checked and shown as a command, folders, filter, removal undone', { skip: skipReason }, async () => {
  await fresh();
  await page.click('#connections-btn');
  await waitText(detail, /The book is empty/);
  await page.click('.ssh-add-first');
  await page.fill(fieldOf('Address'), 'deploy@db1:2222');
  await page.fill(fieldOf('Name'), 'db');
  await page.click(`${detail} .ssh-save`);
  await page.waitForSelector(`${entry('deploy@db1:2222')} .ssh-entry__pick[aria-current="true"]`, WAIT);
  assert.deepEqual((await book()).targets, [{ host: 'db1', user: 'deploy', port: 2222, name: 'db' }]);

  // a second entry with the same address is refused and keeps its form
  await page.click('.ssh-add__connection[data-folder=""]');
  assert.equal(await page.$eval(fieldOf('Address'), (x) => document.getElementById(x.getAttribute('aria-describedby'))?.textContent),
    'A user or a port here wins over the default profile.', 'the hint is read as the field\'s description');
  await page.fill(fieldOf('Address'), 'deploy@DB1:2222');
  await page.click(`${detail} .ssh-save`);
  await waitText(`${detail} .ssh-refusal`, /Another entry in the book has this address\./);
  assert.equal(await page.inputValue(fieldOf('Address')), 'deploy@DB1:2222');
  await page.fill(fieldOf('Address'), 'db2');
  await page.click(`${detail} .ssh-save`);
  await page.waitForSelector(entry('@db2:'), WAIT);

  // a tunnel that does not read is named with its reason and gets the focus
  await page.click(`${entry('deploy@db1:2222')} .ssh-entry__pick`);
  await page.click(`${detail} .ssh-add-tunnel`);
  await page.fill(`${detail} .ssh-tunnel__port`, '5432');
  await page.fill(`${detail} .ssh-tunnel__dest`, 'x');
  await page.click(`${detail} .ssh-save`);
  await waitText(`${detail} .bt-repeater__error`, /^Local 5432 to x: Write the destination as host:port\.$/);
  // the tunnel's fields stand under their column heads; in a detail too narrow for them the row wraps its fields instead
  const tunnelBox = `${detail} .bt-repeater:has(.ssh-tunnel__kind)`;
  await page.waitForFunction((sel) => document.querySelector(sel)?.classList.contains('bt-repeater--narrow'), tunnelBox, WAIT);
  assert.equal(await page.$eval(`${tunnelBox} .ssh-tunnel__kind`, (x) => Math.round(x.getBoundingClientRect().width)), 136, 'the kind keeps its 8.5rem');
  await page.setViewportSize({ width: 1800, height: 800 });
  await page.waitForFunction((sel) => !document.querySelector(sel)?.classList.contains('bt-repeater--narrow'), tunnelBox, WAIT);
  const [heads, cells] = await page.$eval(`${detail} .bt-repeater:has(.ssh-tunnel__kind)`, (box) => [
    [...box.querySelectorAll('.bt-repeater__col')].map((c) => [c.textContent, Math.round(c.getBoundingClientRect().left), Math.round(c.getBoundingClientRect().width)]),
    [...box.querySelectorAll('.bt-repeater__row > :is(select, input)')].map((c) => [Math.round(c.getBoundingClientRect().left), Math.round(c.getBoundingClientRect().width)]),
  ]);
  assert.deepEqual(heads.map((h) => h[0]), ['Kind', 'Port', 'Destination']);
  assert.deepEqual(heads.map((h) => h.slice(1)), cells, 'each head as wide as its column and above it');
  assert.ok(cells[0][1] > cells[1][1] && cells[2][1] >= 64, JSON.stringify(cells));
  await page.setViewportSize({ width: 1280, height: 800 });
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.field), 'tunnel:t1');
  await page.fill(`${detail} .ssh-tunnel__dest`, 'db:5432');
  const command = 'ssh -l deploy -p 2222 -L localhost:5432:db:5432 -o ExitOnForwardFailure=yes -o ServerAliveInterval=15 -o ServerAliveCountMax=3 db1';
  await waitText(`${detail} .bt-codeline__text`, new RegExp(`^${command}$`));
  // the command line's copy button copies it, and the page says so; the button sits at the line's right, inside it
  await page.evaluate(() => {
    window.__copied = [];
    Object.defineProperty(navigator.clipboard, 'writeText', { value: async (text) => { window.__copied.push(text); } });
  });
  const box = (sel) => page.$eval(sel, (x) => JSON.parse(JSON.stringify(x.getBoundingClientRect())));
  const [line, text, copy] = [await box(`${detail} .bt-codeline__row`), await box(`${detail} .bt-codeline__text`), await box(`${detail} .bt-codeline__copy`)];
  assert.ok(copy.left >= text.right && copy.right <= line.right && copy.top >= line.top && copy.bottom <= line.bottom,
    JSON.stringify({ line, text, copy }));
  assert.equal(await page.getAttribute(`${detail} .bt-codeline__copy`, 'aria-label'), 'Copy command');
  await page.click(`${detail} .bt-codeline__copy`);
  await waitText('.bt-toast:last-child .bt-toast__text', /^Copied to clipboard$/);
  assert.deepEqual(await page.evaluate(() => window.__copied), [command]);
  await page.click(`${detail} .ssh-save`);
  await page.waitForFunction(() => window.__brisel_app.docs().sshbook().targets[0].opts?.tunnels?.length === 1, null, WAIT);
  assert.deepEqual((await book()).targets[0].opts.tunnels, [{ kind: 'L', port: 5432, dest: 'db:5432' }]);

  // a folder, named in place, and an entry moved into it with an undoable toast
  await page.click('.ssh-add__folder');
  await page.waitForSelector('.ssh-folder__rename', WAIT);
  await page.fill('.ssh-folder__rename', 'Prod');
  await page.keyboard.press('Enter');
  await waitText('.ssh-folder__name', /^Prod$/);
  await page.click(`${entry('@db2:')} .ssh-entry__menu`);
  await page.click('.bt-menu [data-action="move"]');
  // the places, with the current one checked and not to be chosen
  await page.waitForSelector('.bt-menu [role="menuitemradio"]', WAIT);
  assert.deepEqual(await page.$$eval('.bt-menu [role="menuitemradio"]', (xs) => xs.map((x) => [x.textContent, x.getAttribute('aria-checked'), x.disabled])),
    [['No folder', 'true', true], ['Prod', 'false', false]]);
  await page.click('.bt-menu .bt-menu__item:has(.bt-menu__label:text-is("Prod"))');
  await waitText('.bt-toast:last-child .bt-toast__text', /^db2 moved to “Prod”\.$/);
  const prod = (await book()).groups[0].id;
  assert.equal((await book()).targets[1].group, prod);
  assert.equal(await textOf(`.ssh-folder[data-folder="${prod}"] .ssh-folder__count`), '1');

  // the filter
  await page.fill('.ssh-filter', 'DB2');
  await page.waitForFunction(() => document.querySelectorAll('.ssh-entry').length === 1, null, WAIT);
  assert.equal(await page.$$eval('.ssh-add', (xs) => xs.length), 0, 'no Add rows while filtering');
  await page.fill('.ssh-filter', 'nothing-like-it');
  await waitText('.ssh-book__tree', /Nothing matches the filter\./);
  await page.click('.ssh-filter__clear');

  // removal, undone from its toast
  await page.click(`${entry('deploy@db1:2222')} .ssh-entry__pick`);
  await page.click(`${detail} .ssh-remove`);
  await waitText('.bt-toast:last-child .bt-toast__text', /^db removed from the book$/);
  assert.equal((await book()).targets.length, 1);
  await page.click('.bt-toast:last-child .bt-toast__action');
  await page.waitForFunction(() => window.__brisel_app.docs().sshbook().targets.length === 2, null, WAIT);
  assert.deepEqual((await book()).targets.map((x) => x.host), ['db1', 'db2'], 'it comes back in its place');

  // the default profile
  await page.click('.bt-settingsshell__item[data-nav="ssh:defaults"]');
  await page.fill('.settings-section .ssh-field:has(> label:text-is("User")) input', 'deploy');
  await page.fill('.settings-section .ssh-field:has(> label:text-is("Keepalive (seconds)")) input', '30');
  await waitText('.settings-section .bt-codeline__text', /^ssh -l deploy -o ServerAliveInterval=30 -o ServerAliveCountMax=3 <address>$/);
  await page.click('.ssh-save-profile');
  await page.waitForFunction(() => window.__brisel_app.docs().sshbook().defaults.user === 'deploy', null, WAIT);
  assert.deepEqual((await book()).defaults, { user: 'deploy', keepalive: 30 });

  // a book saved by a newer version is shown and never written
  await page.evaluate(() => window.__brisel_app.docs().applySshbook(9, JSON.stringify({ v: 5, targets: [] }), 'me'));
  await page.click('.bt-settingsshell__item[data-nav="ssh:book"]');
  await waitText(`${detail} .ssh-frozen`, /saved by a newer version/);
  assert.deepEqual(errors, []);
});

test('the top bar draws a picture of its own for each icon button, and the sound button shows when sound is off', { skip: skipReason }, async () => {
  await fresh();
  const pictures = () => page.$$eval('#topbar .icon-btn > span', (spans) => Object.fromEntries(spans.map((s) => {
    const cs = getComputedStyle(s);
    return [s.parentElement.id, cs.maskImage !== 'none' ? cs.maskImage : cs.webkitMaskImage !== 'none' ? cs.webkitMaskImage : cs.backgroundImage];
  })));
  const on = await pictures();
  assert.deepEqual(Object.keys(on).sort(), ['connections-btn', 'settings-btn', 'sound-toggle', 'theme-toggle']);
  assert.equal(new Set(Object.values(on)).size, 4, 'every button has its own picture');
  assert.ok(Object.values(on).every((v) => v && v !== 'none'));
  await page.click('#sound-toggle');
  await page.waitForSelector('#sound-toggle[aria-pressed="true"]', WAIT);
  const off = await pictures();
  assert.notEqual(off['sound-toggle'], on['sound-toggle'], 'sound off has its own picture');
  assert.equal(off['settings-btn'], on['settings-btn']);
});
