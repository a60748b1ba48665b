// The dashboard, the composer with its folder picker, the panes and the
// Restore tab drawn in headless Chromium. A machine "m1" is put into the
// page's store with a link that records what the page sends, so every
// request the views make is checked and every reply is fed back by hand.
import assert from 'node:assert/strict';
import { test, before, after, beforeEach, skipReason, startPage } from './harness.mjs';

const WAIT = { timeout: 30000 };
const SID = (c) => `${c.repeat(8)}-1111-2222-3333-444444444444`;
let run, page;
const errors = [];

before(async () => {
  if (skipReason) return;
  // The machines are stand-ins fed by hand: no hub behind the page.
  run = await startPage('ondo-dash-', { viewport: { width: 1280, height: 800 }, hub: false });
  ({ page } = run);
  page.on('pageerror', (e) => errors.push(String(e)));
});

after(async () => {
  await run?.stop();
});

// A fresh page with machine m1: bash (a shell) and claude (an agent).
async function fresh({ sessions = [], restorable = [], types } = {}) {
  await page.goto(run.url);
  await page.evaluate(() => localStorage.clear());
  await page.goto(run.url);
  await page.waitForFunction(() => !!window.__brisel_app, null, WAIT);
  const hub = await page.evaluate(() => window.__BRISEL_SHELL__.invoke('brisel_open', { kind: 'control', runner: '', role: '',
    onFrame: window.__BRISEL_SHELL__.channel(() => {}) }).then((id) => window.__BRISEL_SHELL__.invoke('brisel_close', { conn: id })
    .then(() => true), () => false));
  // with a hub the snapshot comes first, so it cannot take m1 away later
  if (hub) await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, WAIT);
  await page.evaluate(({ sessions, restorable, types }) => {
    const app = window.__brisel_app;
    window.__sent = [];
    app.links.set('m1', { conn: { isOpen: () => true, sendControl: (m) => window.__sent.push(m), addEventListener() {}, removeEventListener() {},
      sendStream() {}, send() {}, stop() {}, reconnectNow() {}, resume() {} }, nextId: () => app.requests.nextId() });
    const { store } = app;
    store.initRunners([{ id: 'm1', label: 'Box' }]);
    store.setRunnerStatus('m1', 'open');
    store.apply({ op: 'session_types', types: types ?? [{ id: 'claude' }, { id: 'bash', resumable: false }] }, 'm1');
    store.apply({ op: 'dirs', dirs: [], roots: ['/home/u'], home: '/home/u', default_cwd: '/home/u' }, 'm1');
    store.apply({ op: 'sessions', sessions }, 'm1');
    store.apply({ op: 'restorable', sessions: restorable }, 'm1');
    for (const s of sessions) if (s.last_ts) store.apply({ ev: 'activity', session_id: s.session_id, last_ts: s.last_ts }, 'm1');
  }, { sessions, restorable, types });
  await page.waitForSelector('.runner-card[data-rid="m1"]', WAIT);
}

const sent = (op) => page.evaluate((o) => window.__sent.filter((m) => m.op === o), op);
const feed = (j) => page.evaluate((x) => window.__brisel_app.feed('m1', x), j);
const card = (sel) => `.runner-card[data-rid="m1"] ${sel}`;
const rowNames = () => page.$$eval(card('.session-row[data-kind="session"] .bt-row__name'), (xs) => xs.map((x) => x.textContent));
// Waits until the rows read as expected (a redraw follows on the next frame).
async function rowsAre(want, msg) {
  await page.waitForFunction((w) => JSON.stringify([...document.querySelectorAll('.runner-card[data-rid="m1"] .session-row[data-kind="session"] .bt-row__name')]
    .map((x) => x.textContent)) === JSON.stringify(w), want, { timeout: 10000 }).catch(() => {});
  assert.deepEqual(await rowNames(), want, msg);
}

beforeEach(() => { errors.length = 0; });

// The card's composer on its Shell kind, with the folder picker of bash open.
async function openShellPicker() {
  await page.click(card('.bt-newsession'));
  await page.click(card('.dash-kind[data-kind-tab="shell"]'));
  await page.click(card('.dash-pick[data-pick="bash"]'));
}

test('a page with no machine says so', { skip: skipReason }, async () => {
  await fresh();
  await page.evaluate(() => window.__brisel_app.store.removeRunner('m1'));
  await page.waitForFunction(() => document.getElementById('sidebar').innerText.includes('No machines configured.'), null, WAIT);
});

test('the Running list filters by text and type, sorts, and counts hidden waiting sessions', { skip: skipReason }, async () => {
  const s = (c, over) => ({ session_id: SID(c), state: 'running', cwd: `/home/u/${c}`, session_type: 'bash', ...over });
  await fresh({ sessions: [s('a', { session_name: 'api', last_ts: 1_700_000_001_000 }), s('b', { session_name: 'Web2', session_type: 'claude', state: 'waiting', last_ts: 1_700_000_003_000 }),
    s('c', { session_name: 'web10', last_ts: 1_700_000_002_000 })] });
  assert.deepEqual(await rowNames(), ['api', 'Web2', 'web10']);
  assert.match(await page.textContent(card('.bt-conncard__summary')), /1\u00a0agent · 2\u00a0terminals/);
  await page.fill(card('.dash-filter'), 'web');
  await page.waitForFunction(() => document.querySelectorAll('.session-row[data-kind="session"]').length === 2, null, WAIT);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('dash-filter')), true, 'the field keeps the focus');
  await page.click(card('.dash-chip[data-type="shell"]'));
  await rowsAre(['web10']);
  assert.match(await page.textContent(card('.dash-filtered')), /1 of 3 shown.*1 waiting hidden/);
  assert.equal(await page.isDisabled(card('.dash-chip[data-type="codex"]')), true);
  await page.click(card('.dash-filtered .bt-link'));
  await page.selectOption(card('.dash-sort'), 'time');
  await rowsAre(['Web2', 'web10', 'api'], 'newest activity first');
  await page.selectOption(card('.dash-sort'), 'name');
  await rowsAre(['api', 'Web2', 'web10'], 'names compare numerically, ignoring case');
  await page.selectOption(card('.dash-sort'), 'needs');
  await page.waitForFunction(() => document.querySelector('.session-group'), null, WAIT);
  assert.deepEqual(await page.$$eval('.session-group', (xs) => xs.map((x) => x.textContent)), ['Needs you · 1', 'Busy · 2']);
  // arrow keys step through the rows and open them
  await page.selectOption(card('.dash-sort'), 'list');
  await page.waitForFunction(() => !document.querySelector('.session-group'), null, WAIT);
  await page.focus(card('.session-row[data-kind="session"]'));
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction((sid) => window.__brisel_app.vs.directSess?.sid === sid, SID('b'), WAIT);
  assert.deepEqual(errors, []);
});

test('a shell starts in a folder picked in the composer and opens in the direct view', { skip: skipReason }, async () => {
  await fresh();
  await openShellPicker();
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'browse_dir'), null, WAIT);
  const [list] = await sent('browse_dir');
  assert.equal(list.path, '/home/u');
  await feed({ op: 'dir_listing', id: list.id, listing: { path: '/home/u', entries: [{ name: 'proj', path: '/home/u/proj', is_dir: true }] } });
  assert.equal(await page.isDisabled('.bt-fpick__use'), true, 'nothing picked yet');
  await page.click('.bt-ftree__row[data-path="/home/u/proj"]');
  await page.click('.bt-fpick__use');
  assert.equal(await page.textContent(card('.dash-pick[data-pick="bash"]')), 'proj');
  await page.click(card('.bt-newrow[data-type="bash"] .bt-newrow__start'));
  const [spawn] = await sent('spawn');
  assert.deepEqual([spawn.session_type, spawn.cwd], ['bash', '/home/u/proj']);
  await feed({ op: 'spawned', id: spawn.id, session_id: SID('d') });
  await feed({ op: 'sessions', sessions: [{ session_id: SID('d'), state: 'running', cwd: '/home/u/proj', session_type: 'bash' }] });
  await page.waitForFunction((sid) => window.__sent.some((m) => m.op === 'attach' && m.session_id === sid), SID('d'), WAIT);
  assert.equal(await page.evaluate(() => window.__brisel_app.vs.directSess?.sid), SID('d'));
  assert.equal(await page.textContent('.pane--direct .bt-sessionbar__name'), 'proj');
  assert.equal(await page.getAttribute(card(`.session-row[data-sid="${SID('d')}"]`), 'aria-current'), 'true');
  assert.equal(await page.evaluate(() => localStorage.getItem('brisel-last-start-type')), 'bash');
  // the shell composer now offers the same start again under "Recently started"
  await page.click(card('.bt-newsession'));
  await page.click(card('.dash-kind[data-kind-tab="shell"]'));
  await page.waitForSelector(card('.dash-shell-recent .session-row[data-cwd="/home/u/proj"]'), WAIT);
  assert.match(await page.textContent(card('.dash-shell-recent .dash-subhead')), /^Recently started1$/);
  await page.click(card('.dash-shell-recent .session-row[data-cwd="/home/u/proj"] button'));
  const again = (await sent('spawn')).at(-1);
  assert.deepEqual([again.session_type, again.cwd, (await sent('spawn')).length], ['bash', '/home/u/proj', 2]);
  assert.deepEqual(errors, []);
});

test('a listing that does not answer tells the picker "No answer" and can be asked again', { skip: skipReason }, async () => {
  await fresh();
  await openShellPicker();
  await page.waitForSelector('.bt-fpick__note--error', WAIT);
  assert.match(await page.textContent('.bt-fpick__note--error'), /No answer/);
  await page.click('.bt-fpick__note--error .bt-link');
  await page.waitForSelector('.bt-fpick__note:not(.bt-fpick__note--error)', WAIT);
  assert.equal((await sent('browse_dir')).length, 1, 'the retry joins the listing still in flight');
});

test('panes: a new view, split, a session started from an empty pane lands there, close a pane', { skip: skipReason }, async () => {
  await fresh({ sessions: [{ session_id: SID('a'), state: 'running', cwd: '/home/u/a', session_type: 'bash' }] });
  await page.click('.bt-views__add');
  await page.waitForSelector('.pane .bt-emptypane', WAIT);
  await page.click(`.bt-emptypane__tab[data-panel="open"]`);
  await page.click(`.bt-emptypane__pick[data-sid="${SID('a')}"]`);
  await page.waitForFunction((sid) => window.__sent.some((m) => m.op === 'attach' && m.session_id === sid), SID('a'), WAIT);
  await page.click('.pane .bt-sessionbar__menu');
  await page.click('[data-action="split-right"]');
  await page.waitForFunction(() => document.querySelectorAll('.pane').length === 2, null, WAIT);
  const shape = () => page.evaluate(() => {
    const w = window.__brisel_app.vs.workspaces.find((v) => v.kind === 'free');
    const s = (n) => (n.kind === 'split' ? [n.dir, s(n.a), s(n.b)] : n.sess?.sid.slice(0, 1) ?? '_');
    return s(w.root);
  });
  assert.deepEqual(await shape(), ['row', 'a', '_']);
  // the new half opens its composer: a shell started there lands in it
  await page.click('.bt-emptypane__panel .dash-kind[data-kind-tab="shell"]');
  await page.click('.bt-emptypane__panel .dash-pick[data-pick="bash"]');
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'browse_dir'), null, WAIT);
  const [list] = await sent('browse_dir');
  await feed({ op: 'dir_listing', id: list.id, listing: { entries: [{ name: 'b', path: '/home/u/b', is_dir: true }] } });
  await page.dblclick('.bt-ftree__row[data-path="/home/u/b"]');
  await page.click('.bt-emptypane__panel .bt-newrow__start');
  const [spawn] = await sent('spawn');
  await feed({ op: 'spawned', id: spawn.id, session_id: SID('b') });
  await feed({ op: 'sessions', sessions: [{ session_id: SID('a'), state: 'running', cwd: '/home/u/a', session_type: 'bash' },
    { session_id: SID('b'), state: 'running', cwd: '/home/u/b', session_type: 'bash' }] });
  await page.waitForFunction(() => document.querySelectorAll('.pane .termhost').length === 2, null, WAIT);
  assert.deepEqual(await shape(), ['row', 'a', 'b']);
  // the view's tab shows its panes in small, numbered
  assert.deepEqual(await page.$$eval('.bt-views__tab[data-view^="ws"] .bt-viewcell', (xs) => xs.map((x) => x.textContent)), ['1', '2']);
  // closing the first pane keeps the session listed and sends no kill
  await page.click('.pane[data-pane-id] .bt-sessionbar__menu');
  await page.click('[data-action="close-pane"]');
  await page.waitForFunction(() => document.querySelectorAll('.pane').length === 1, null, WAIT);
  assert.deepEqual(await shape(), 'b');
  assert.deepEqual(await sent('kill'), []);
  assert.deepEqual(await rowNames(), ['a', 'b']);
  await page.waitForFunction((sid) => document.querySelector(`.session-row[data-sid="${sid}"] .view-badge`)?.textContent === '1', SID('b'), WAIT);
  assert.equal(await page.$(card(`.session-row[data-sid="${SID('a')}"] .view-badge`)), null, 'a is in no view now');
  assert.deepEqual(errors, []);
});

test('Restore: "Resume all" asks once for every offered session, "Dismiss all" sends an empty list', { skip: skipReason }, async () => {
  const item = (c) => ({ session_id: SID(c), name: `old-${c}`, cwd: `/w/${c}`, session_type: 'bash' });
  await fresh({ restorable: [item('a'), item('b')] });
  assert.equal(await page.getAttribute(card('.bt-rtabs__tab[data-tab="restore"]'), 'aria-selected'), 'true');
  await page.click(card('.dash-resume-all'));
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'restore_sessions'), null, WAIT);
  const [req] = await sent('restore_sessions');
  assert.deepEqual(req.session_ids, [SID('a'), SID('b')]);
  await page.waitForFunction(() => document.querySelector('.dash-resume-all')?.textContent === 'Resuming…', null, WAIT);
  const lists = (await sent('list')).length;
  await feed({ op: 'ok', id: req.id });
  await page.waitForFunction((n) => window.__sent.filter((m) => m.op === 'list').length > n, lists, WAIT);
  await page.waitForFunction(() => document.getElementById('status-bar').textContent.includes('Resume all on Box: done'), null, WAIT);
  await page.click(card('.dash-restore__bar .bt-btn:not(.dash-resume-all)'));
  assert.deepEqual((await sent('restore_sessions')).at(-1).session_ids, []);
  await feed({ op: 'restorable', sessions: [] });
  await page.waitForFunction(() => !document.querySelector('.bt-rtabs__tab[data-tab="restore"]'), null, WAIT);
});

test('closing an ended shell waits behind Undo; an agent session is killed at once', { skip: skipReason }, async () => {
  await fresh({ sessions: [{ session_id: SID('a'), state: 'dead', cwd: '/home/u/a', session_type: 'bash', session_name: 'my-shell' },
    { session_id: SID('c'), state: 'running', cwd: '/home/u/c', session_type: 'claude' }] });
  const closeA = card(`.session-row[data-sid="${SID('a')}"] .bt-row__actions .bt-btn:last-child`);
  await page.click(closeA);
  await page.waitForSelector('.bt-toast__action', WAIT);
  assert.match(await page.textContent('.bt-toast'), /Session my\u2011shell closed\./);
  await rowsAre(['c'], 'the closing row leaves the list');
  await page.click('.bt-toast__action');
  await page.waitForFunction((sid) => !!document.querySelector(`.session-row[data-sid="${sid}"]`), SID('a'), WAIT);
  assert.deepEqual(await sent('kill'), [], 'Undo sends nothing');
  await page.click(closeA);
  await page.click('.bt-toast__close');
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'kill'), null, WAIT);
  assert.deepEqual((await sent('kill')).map((m) => m.session_id), [SID('a')]);
  // the agent: Terminate asks first, then kills without undo
  await page.click(card(`.session-row[data-sid="${SID('c')}"] .bt-row__actions button`));
  await page.click('[data-action="terminate"]');
  await page.click('dialog .bt-btn--danger');
  await page.waitForFunction(() => window.__sent.filter((m) => m.op === 'kill').length === 2, null, WAIT);
  assert.equal((await sent('kill'))[1].session_id, SID('c'));
});

test('view sets: a new set from these views, switching back, deleting with Undo', { skip: skipReason }, async () => {
  await fresh({ sessions: [{ session_id: SID('a'), state: 'running', cwd: '/home/u/a', session_type: 'bash' }] });
  await page.click('.bt-views__add');
  await page.click('.bt-emptypane__tab[data-panel="open"]');
  await page.click(`.bt-emptypane__pick[data-sid="${SID('a')}"]`);
  const state = () => page.evaluate(() => {
    const app = window.__brisel_app;
    const ops = app.docs().setOps;
    return { sets: ops.list().map((x) => [x.name, x.views.map((v) => v.id)]), active: ops.active(),
      shown: app.vs.workspaces.filter((w) => w.kind === 'free').map((w) => w.id) };
  });
  const first = await state();
  assert.deepEqual(first.sets.map((x) => x[0]), ['Set 1']);
  await page.click('.bt-viewsets');
  await page.click('[data-action="new-current"]');
  await page.waitForFunction(() => document.querySelector('.bt-viewsets')?.textContent === 'Set 2', null, WAIT);
  const second = await state();
  assert.equal(second.sets.length, 2);
  assert.notDeepEqual(second.shown, first.shown, 'the copy has views of its own ids');
  assert.equal(await page.evaluate(() => {
    const w = window.__brisel_app.vs.workspaces.find((v) => v.kind === 'free');
    return w.root.sess?.sid;
  }), SID('a'), 'with the same sessions');
  await page.click('.bt-viewsets');
  // the set on screen is the checked one, and the menu opens on it
  assert.deepEqual(await page.$$eval('.bt-menu [role="menuitemradio"]', (xs) => xs.map((x) => [x.textContent, x.getAttribute('aria-checked')])),
    [['Set 1', 'false'], ['Set 2', 'true']]);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Set 2');
  await page.click('.bt-menu__item:has(.bt-menu__label:text-is("Set 1"))');
  await page.waitForFunction(() => document.querySelector('.bt-viewsets')?.textContent === 'Set 1', null, WAIT);
  assert.deepEqual((await state()).shown, first.shown);
  await page.click('.bt-viewsets');
  await page.click('[data-action="delete-set"]');
  await page.waitForFunction(() => document.querySelector('.bt-viewsets')?.textContent === 'Set 2', null, WAIT);
  assert.match(await page.textContent('.bt-toast'), /Set “Set 1” deleted/);
  await page.click('.bt-toast__action');
  await page.waitForFunction(() => document.querySelector('.bt-viewsets')?.textContent === 'Set 1', null, WAIT);
  assert.deepEqual((await state()).sets.map((x) => x[0]), ['Set 1', 'Set 2'], 'Undo puts it back where it was');
  assert.deepEqual(errors, []);
});

test('a restore row shows its details with its actions; Dismiss asks first', { skip: skipReason }, async () => {
  await fresh({ restorable: [{ session_id: SID('a'), name: 'nightly', cwd: '/w/a', session_type: 'bash', refused: 'folder busy', resume_anyway: true }] });
  await page.click(card(`.session-row[data-kind="restore"] .bt-row__name`));
  await page.waitForSelector('.recent-detail', WAIT);
  assert.equal(await page.textContent('.recent-detail .bt-detail__title'), 'nightly');
  assert.deepEqual(await page.$$eval('.recent-detail .bt-detail__actions button', (xs) => xs.map((x) => x.dataset.action)),
    ['restore', 'restore-anyway', 'restore-dismiss']);
  assert.match(await page.textContent('.recent-detail .bt-detail__fields'), /Not resumed.*folder busy/);
  await page.click('.recent-detail [data-action="restore-dismiss"]');
  await page.click('dialog .bt-btn--danger');
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'restore_session' && m.mode === 'dismiss'), null, WAIT);
  assert.equal((await sent('restore_session'))[0].session_id, SID('a'));
});

test('a session killed on its machine empties its pane unless it can be restored', { skip: skipReason }, async () => {
  const a = { session_id: SID('a'), state: 'running', cwd: '/home/u/a', session_type: 'bash' };
  const b = { session_id: SID('b'), state: 'running', cwd: '/home/u/b', session_type: 'bash' };
  await fresh({ sessions: [a, b] });
  await page.click('.bt-views__add');
  await page.click('.bt-emptypane__tab[data-panel="open"]');
  await page.click(`.bt-emptypane__pick[data-sid="${SID('a')}"]`);
  await page.click('.pane .bt-sessionbar__menu');
  await page.click('[data-action="split-right"]');
  await page.click('.pane .bt-emptypane__tab[data-panel="open"]');
  await page.click(`.bt-emptypane__pick[data-sid="${SID('b')}"]`);
  await page.waitForFunction(() => document.querySelectorAll('.pane .termhost').length === 2, null, WAIT);
  // placed sessions have 8 s of grace; these were placed long enough ago
  await page.evaluate(() => window.__brisel_app.endPlacedGrace());
  await feed({ op: 'restorable', sessions: [{ session_id: SID('b'), name: 'b', cwd: '/home/u/b', session_type: 'bash' }] });
  await feed({ op: 'sessions', sessions: [] });
  await page.waitForFunction(() => document.querySelectorAll('.pane .termhost').length === 0, null, WAIT);
  const leavesNow = await page.evaluate(() => {
    const w = window.__brisel_app.vs.workspaces.find((v) => v.kind === 'free');
    const out = [];
    const walk = (n) => (n.kind === 'split' ? (walk(n.a), walk(n.b)) : out.push(n.sess?.sid ?? null));
    walk(w.root);
    return out;
  });
  assert.deepEqual(leavesNow, [null, SID('b')], 'the restorable one keeps its pane');
  // without a hub in the test shell the page cannot reach one and says so
  const reachable = await page.evaluate(() => window.__brisel_app.store.gatewayReachable);
  assert.match(await page.textContent('.pane-placeholder'), reachable ? /Resume this session/ : /hub unreachable/);
});

test('the session detail: from the row menu, with the face toggle back to the terminal', { skip: skipReason }, async () => {
  await fresh({ sessions: [{ session_id: SID('a'), state: 'running', cwd: '/home/u/a', session_type: 'bash', session_name: 'builder' }] });
  await page.click(card(`.session-row[data-sid="${SID('a')}"] .bt-row__menu`));
  await page.click('[data-action="settings"]');
  await page.waitForSelector('.pane--direct .session-detail', WAIT);
  const text = await page.textContent('.session-detail');
  assert.match(text, new RegExp(`Session id${SID('a')}`));
  assert.match(text, /WhereaAgentbash/, "the type id when the type has no label");
  assert.equal(await page.isHidden('.pane--direct .termhost'), true, 'the terminal stays mounted behind its detail');
  await page.click('.pane--direct .bt-sessionbar__face');
  await page.waitForFunction(() => !document.querySelector('.session-detail'), null, WAIT);
  assert.equal(await page.isVisible('.pane--direct .termhost'), true);
  assert.equal((await sent('attach')).length, 1, 'flipping the face attaches nothing again');
});

test('attention: the badge opens the oldest waiting session, a second press the next; a notification click opens its session', { skip: skipReason }, async () => {
  const s = (c) => ({ session_id: SID(c), state: 'waiting', cwd: `/home/u/${c}`, session_type: 'bash' });
  await fresh({ sessions: [s('a'), s('b'), s('c')] });
  await page.evaluate(({ a, b }) => {
    const app = window.__brisel_app;
    app.feed('m1', { ev: 'unread', session_id: a, unread: true, unread_since: 2000, now_ms: Date.now() });
    app.feed('m1', { ev: 'unread', session_id: b, unread: true, unread_since: 1000, now_ms: Date.now() });
  }, { a: SID('a'), b: SID('b') });
  await page.waitForSelector('#brisel-badge:not([hidden])', WAIT);
  assert.match(await page.textContent('#brisel-badge'), /^2\u00a0waiting$/);
  // The favicon pulses: the mark and its dimmed copy take turns.
  await page.waitForFunction(() => {
    const seen = (window.__icons ??= new Set());
    seen.add(document.getElementById('favicon').href);
    return [...seen].filter((h) => h.startsWith('data:image/svg+xml,')).length === 2;
  }, null, { ...WAIT, polling: 100 });
  await page.click('#brisel-badge');
  await page.waitForFunction((sid) => window.__brisel_app.vs.directSess?.sid === sid, SID('b'), WAIT);
  assert.deepEqual((await sent('seen')).map((m) => m.session_id), [SID('b')]);
  await page.click('#brisel-badge');
  await page.waitForFunction((sid) => window.__brisel_app.vs.directSess?.sid === sid, SID('a'), WAIT);
  await page.evaluate((sid) => document.dispatchEvent(new CustomEvent('brisel:notification-click', { detail: { rid: 'm1', sid } })), SID('c'));
  await page.waitForFunction((sid) => window.__brisel_app.vs.directSess?.sid === sid, SID('c'), WAIT);
  await page.click('#seen-all');
  assert.deepEqual((await sent('seen')).map((m) => m.session_id).slice(2), [SID('a'), SID('b')]);
});

test('shortcuts and dragging: a new view, a split, and a sidebar row dropped on a pane edge', { skip: skipReason }, async () => {
  await fresh({ sessions: [{ session_id: SID('a'), state: 'running', cwd: '/home/u/a', session_type: 'bash' },
    { session_id: SID('b'), state: 'running', cwd: '/home/u/b', session_type: 'bash' }] });
  await page.click('.view-strip');
  await page.keyboard.press('Control+Shift+T');
  await page.waitForSelector('.pane .bt-emptypane', WAIT);
  await page.click('.bt-emptypane__tab[data-panel="open"]');
  await page.click(`.bt-emptypane__pick[data-sid="${SID('a')}"]`);
  await page.waitForSelector('.pane .termhost', WAIT);
  const shape = () => page.evaluate(() => {
    const w = window.__brisel_app.vs.workspaces.find((v) => v.kind === 'free');
    const s = (n) => (n.kind === 'split' ? [n.dir, s(n.a), s(n.b)] : n.sess?.sid.slice(0, 1) ?? '_');
    return s(w.root);
  });
  // a sidebar row dropped on the lower edge of the pane splits it downwards
  const pane = await page.$('.pane .pane-body');
  const box = await pane.boundingBox();
  await page.dragAndDrop(card(`.session-row[data-sid="${SID('b')}"]`), '.pane .pane-body',
    { targetPosition: { x: box.width / 2, y: box.height - 5 } });
  await page.waitForFunction(() => document.querySelectorAll('.pane').length === 2, null, WAIT);
  assert.deepEqual(await shape(), ['col', 'a', 'b']);
  // the split shortcut halves the focused pane
  await page.click('.pane:last-of-type .bt-sessionbar');
  await page.keyboard.press('Alt+Shift+D');
  await page.waitForFunction(() => document.querySelectorAll('.pane').length === 3, null, WAIT);
  assert.deepEqual(await shape(), ['col', 'a', ['row', 'b', '_']]);
});

test('the machine menu moves a card; the order is kept in the machine order document', { skip: skipReason }, async () => {
  await fresh();
  await page.evaluate(() => {
    const { store } = window.__brisel_app;
    store.initRunners([{ id: 'm2', label: 'Other' }]);
  });
  const cards = () => page.$$eval('.runner-card', (xs) => xs.map((x) => x.dataset.rid));
  await page.waitForFunction(() => document.querySelectorAll('.runner-card').length === 2, null, WAIT);
  assert.deepEqual(await cards(), ['m1', 'm2']);
  await page.click('.runner-card[data-rid="m2"] .bt-conncard__menu');
  assert.equal(await page.isDisabled('[data-action="move-down"]'), true, 'the last card moves no further down');
  await page.click('[data-action="move-up"]');
  await page.waitForFunction(() => document.querySelector('.runner-card')?.dataset.rid === 'm2', null, WAIT);
  assert.deepEqual(await cards(), ['m2', 'm1']);
  assert.deepEqual(await page.evaluate(() => window.__brisel_app.docs().runnerOrder().order), ['m2', 'm1']);
  assert.equal(await page.textContent('#live'), 'Other moved to position 1 of 2');
  // a card's head drags it onto the upper half of another card
  await page.dragAndDrop('.runner-card[data-rid="m1"] .bt-conncard__name', '.runner-card[data-rid="m2"]', { targetPosition: { x: 20, y: 4 } });
  await page.waitForFunction(() => document.querySelector('.runner-card')?.dataset.rid === 'm1', null, WAIT);
  assert.deepEqual(await page.evaluate(() => window.__brisel_app.docs().runnerOrder().order), ['m1', 'm2']);
  // and Alt+ArrowDown on its head moves it one place, keeping the focus there
  await page.focus('.runner-card[data-rid="m1"] .bt-conncard__fold');
  await page.keyboard.press('Alt+ArrowDown');
  await page.waitForFunction(() => document.querySelector('.runner-card')?.dataset.rid === 'm2', null, WAIT);
  assert.equal(await page.textContent('#live'), 'Box moved to position 2 of 2');
  assert.equal(await page.evaluate(() => document.activeElement.closest('.runner-card')?.dataset.rid), 'm1');
});

test('the top bar: buttons leave for the More menu when the window narrows, and come back', { skip: skipReason }, async () => {
  await fresh();
  const state = () => page.evaluate(() => ({
    moved: [...document.querySelectorAll('#topbar [data-in-menu]')].map((b) => b.id),
    more: !document.querySelector('#topbar .topbar-more').hidden,
    oneRow: document.getElementById('topbar').hasAttribute('data-one-row'),
    height: document.getElementById('topbar').getBoundingClientRect().height,
  }));
  const wide = await state();
  assert.deepEqual(wide.moved, []);
  assert.equal(wide.more, false);
  assert.equal(wide.oneRow, true);
  try {
    await page.setViewportSize({ width: 260, height: 800 });
    await page.waitForFunction(() => document.querySelectorAll('#topbar [data-in-menu]').length > 0, null, WAIT);
    const narrow = await state();
    // The theme toggle leaves first: the sign-out button before it is hidden
    // here and takes no room.
    assert.ok(narrow.moved.includes('theme-toggle'), JSON.stringify(narrow.moved));
    for (const id of narrow.moved) assert.ok(['theme-toggle', 'connections-btn', 'sound-toggle', 'settings-btn'].includes(id), id);
    assert.equal(narrow.more, true);
    // The menu lists them, and an entry acts as the button would.
    const theme = await page.evaluate(() => document.documentElement.dataset.theme ?? 'dark');
    await page.click('#topbar .topbar-more');
    await page.waitForSelector('.bt-menu [data-action="theme-toggle"]', WAIT);
    await page.click('.bt-menu [data-action="theme-toggle"]');
    await page.waitForFunction((was) => (document.documentElement.dataset.theme ?? 'dark') !== was, theme, WAIT);
  } finally {
    await page.setViewportSize({ width: 1280, height: 800 });
  }
  await page.waitForFunction(() => !document.querySelector('#topbar [data-in-menu]') && document.querySelector('#topbar .topbar-more').hidden, null, WAIT);
  assert.equal((await state()).oneRow, true);
});

test('the top bar speaks the page language: its texts come from the catalogue', { skip: skipReason }, async () => {
  await fresh();
  await page.evaluate(() => localStorage.setItem('brisel.locale', 'cs'));
  await page.goto(run.url);
  await page.waitForFunction(() => !!window.__brisel_app, null, WAIT);
  const shown = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    skip: document.querySelector('.skip-link').textContent,
    seenAll: document.querySelector('#seen-all').textContent,
    seenAllLabel: document.querySelector('#seen-all').getAttribute('aria-label'),
    sound: document.querySelector('#sound-toggle').getAttribute('aria-label'),
    host: document.querySelector('#bus-btn').textContent,
    backups: document.querySelector('#backups-btn').textContent,
    badge: document.querySelector('#brisel-badge').getAttribute('data-bt-tip'),
    more: document.querySelector('#topbar .topbar-more').textContent,
  }));
  assert.deepEqual(shown, {
    lang: 'cs', skip: 'Přejít na terminál', seenAll: 'Označit vše jako viděné', seenAllLabel: 'Označit všechny čekající jako viděné',
    sound: 'Vypnout zvuk upozornění', host: 'Hostitel', backups: 'Zálohy', badge: 'Přejít na dalšího čekajícího agenta', more: 'Další',
  });
  await page.evaluate(() => localStorage.removeItem('brisel.locale'));
});

test('session types show their marks in the rows and pane heads; a type without a mark shows its name only', { skip: skipReason }, async () => {
  const s = (c, type) => ({ session_id: SID(c), state: 'running', cwd: `/home/u/${c}`, session_type: type, session_name: c });
  await fresh({ sessions: [s('a', 'bash'), s('b', 'claude'), s('c', 'serial'), s('d', 'weird')] });
  const marks = () => page.$$eval('.session-row[data-kind="session"]', (rows) => rows.map((r) => [
    r.querySelector('.bt-row__name').textContent,
    r.querySelector('.bt-row__type svg')?.getAttribute('class') ?? null,
    r.querySelector('.bt-row__type').textContent,
  ]));
  assert.deepEqual(await marks(), [
    ['a', 'bt-type-mark bt-type-mark--bash', 'Bash'],
    ['b', 'bt-type-mark bt-type-mark--claude', 'Claude Code'],
    ['c', 'bt-type-mark bt-type-mark--serial', 'serial'],
    ['d', null, 'weird'],
  ]);
  // The type chips show their group's mark, the shell chip that of the
  // machine's first shell type, with the group's name as the tip.
  assert.deepEqual(await page.$$eval(card('.dash-chip'), (cs) => cs.map((c) => [c.dataset.type, c.querySelector('svg')?.getAttribute('class') ?? null, c.dataset.btTip ?? ''])), [
    ['all', null, ''], ['claude', 'bt-type-mark bt-type-mark--claude', 'Claude Code'], ['codex', 'bt-type-mark bt-type-mark--codex', 'Codex CLI'],
    ['ssh', 'bt-type-mark bt-type-mark--ssh', 'SSH'], ['shell', 'bt-type-mark bt-type-mark--bash', 'Shell'],
  ]);
  // In a pane head the mark stands for the type's name.
  await page.click(card(`.session-row[data-sid="${SID('a')}"]`));
  await page.waitForSelector('.bt-sessionbar .bt-sessionbar__type svg.type-icon', WAIT);
  assert.deepEqual(await page.$eval('.bt-sessionbar .bt-sessionbar__type svg', (svg) => [svg.getAttribute('role'), svg.getAttribute('aria-label'), svg.getAttribute('width')]),
    ['img', 'Bash', '14']);
  // Without third-party marks a Bash session shows the terminal mark.
  await page.evaluate(async () => {
    (await import('/js/icons.js')).applyMarkPolicy({ features: { noThirdPartyMarks: true } });
    window.__brisel_app.store.apply({ op: 'sessions', sessions: [] }, 'm1');
  });
  await page.evaluate((x) => window.__brisel_app.store.apply({ op: 'sessions', sessions: [x] }, 'm1'), s('a', 'bash'));
  await page.waitForFunction(() => document.querySelector('.bt-row__type svg')?.classList.contains('bt-type-mark--terminal'), null, WAIT);
});

test('the Recent tab hides expired conversations behind a toggle and sorts newest first or by folder', { skip: skipReason }, async () => {
  await fresh();
  const row = (id, project, ts, over) => ({ session_id: `r${id}`, title: `t${id}`, project, session_type: 'claude', last_ts: ts, ...over });
  await feed({ op: 'recent', recent: [row(1, '/home/u/b', 10), row(2, '/home/u/a', 20), row(3, '/home/u/a', 30, { transcript_exists: false }),
    row(4, '/home/u/b', 40)] });
  // the tabs from the keyboard: the arrows move the focus along the strip, Enter chooses, and the focus stays on the chosen tab
  const tabState = () => page.$$eval(card('.bt-rtabs__tab'), (xs) => xs.map((x) => [x.dataset.tab, x.getAttribute('aria-selected'), x.tabIndex,
    x === document.activeElement]));
  await page.focus(card('.bt-rtabs__tab[data-tab="running"]'));
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await tabState(), [['running', 'true', -1, false], ['open', 'false', 0, true]]);
  await page.keyboard.press('Enter');
  await page.waitForSelector(card('.bt-rtabs__tab[data-tab="open"][aria-selected="true"]'), WAIT);
  await page.waitForFunction(() => document.activeElement?.dataset.tab === 'open', null, WAIT);
  assert.deepEqual(await tabState(), [['running', 'false', -1, false], ['open', 'true', 0, true]]);
  const names = () => page.$$eval(card('.session-row[data-kind="recent"] .bt-row__name'), (xs) => xs.map((x) => x.textContent));
  await page.waitForSelector(card('.dash-expired-toggle'), WAIT);
  assert.deepEqual(await names(), ['t4', 't2', 't1']);
  assert.equal(await page.textContent(card('.dash-expired-toggle')), 'Show expired (1)');
  await page.click(card('.dash-expired-toggle'));
  await page.waitForFunction(() => document.querySelectorAll('.session-row[data-kind="recent"]').length === 4, null, WAIT);
  assert.deepEqual(await names(), ['t4', 't3', 't2', 't1']);
  assert.equal(await page.textContent(card('.dash-expired-toggle')), 'Hide expired (1)');
  assert.match(await page.getAttribute(card('.session-row[data-recent-id="r3"]'), 'data-bt-tip'), /no longer on disk/);
  await page.selectOption(card('.dash-recent-order'), 'folder');
  await page.waitForFunction(() => document.querySelector('.session-row[data-kind="recent"] .bt-row__name')?.textContent === 't3', null, WAIT);
  assert.deepEqual(await names(), ['t3', 't2', 't4', 't1']);
  // Both choices outlast a reload.
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('brisel.showexpired'), localStorage.getItem('brisel-recent-order:local|')]), ['1', 'folder']);
});

test('resuming a conversation moved to another machine asks first, and says so to the machine', { skip: skipReason }, async () => {
  await fresh();
  await feed({ op: 'recent', recent: [{ session_id: 'rm', title: 'moved one', project: '/home/u/a', session_type: 'claude',
    last_ts: Date.now() - 3_600_000, moved: { to: 'm9', at: Date.now() - 120_000 } }] });
  await page.click(card('.bt-rtabs__tab[data-tab="open"]'));
  await page.waitForSelector(card('.session-row[data-recent-id="rm"] .bt-row__moved'), WAIT);
  assert.equal(await page.textContent(card('.session-row[data-recent-id="rm"] .bt-row__moved')), '\u21e2 Moved to another machine · 2m ago');
  const resume = card('.session-row[data-recent-id="rm"] .bt-row__actions button');
  await page.click(resume);
  await page.waitForSelector('text=Resume here?', WAIT);
  await page.click('button:has-text("Cancel")');
  assert.deepEqual(await sent('resume'), []);
  await page.click(resume);
  await page.click('button:has-text("Resume here")');
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'resume'), null, WAIT);
  const [req] = await sent('resume');
  assert.equal(req.prior_session_id, 'rm');
  assert.equal(req.moved_ok, true);
});

test('the brand mark in the top bar follows the theme', { skip: skipReason }, async () => {
  await fresh();
  const shownMark = () => page.$$eval('#logo-wordmark img', (imgs) => imgs.filter((i) => i.offsetWidth > 0).map((i) => new URL(i.src).pathname));
  const dark = await page.evaluate(() => (document.documentElement.dataset.theme ?? 'dark') === 'dark');
  if (!dark) await page.click('#theme-toggle');
  await page.waitForFunction(() => (document.documentElement.dataset.theme ?? 'dark') === 'dark', null, WAIT);
  assert.deepEqual(await shownMark(), ['/vendor/brisel-ui/brand/mark-on-dark.svg']);
  await page.click('#theme-toggle');
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'light', null, WAIT);
  assert.deepEqual(await shownMark(), ['/vendor/brisel-ui/brand/mark-on-light.svg']);
  // a skin is dark whatever the theme: its ground takes the mark for dark grounds
  await page.evaluate(() => { document.documentElement.dataset.skin = 'matrix'; });
  assert.deepEqual(await shownMark(), ['/vendor/brisel-ui/brand/mark-on-dark.svg']);
  await page.evaluate(() => { delete document.documentElement.dataset.skin; });
});

test('renaming a session in its row: a space and a click stay in the field, Enter sends once, Escape sends nothing', { skip: skipReason }, async () => {
  await fresh({ sessions: [{ session_id: SID('a'), state: 'running', cwd: '/home/u/a', session_type: 'bash', session_name: 'old' },
    { session_id: SID('b'), state: 'running', cwd: '/home/u/b', session_type: 'bash', session_name: 'other' }] });
  const field = card('.session-row__rename');
  const rename = () => page.evaluate((sid) => window.__brisel_app.dashboard().startRenameSession('m1', sid), SID('a'));
  await rename();
  await page.waitForSelector(field, WAIT);
  await page.waitForFunction(() => document.activeElement?.classList.contains('session-row__rename'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => [document.activeElement.selectionStart, document.activeElement.selectionEnd]), [0, 3], 'the old name is selected');
  await page.keyboard.type('new name');
  await page.click(field);
  assert.equal(await page.evaluate(() => window.__brisel_app.vs.directSess?.sid ?? null), null, 'a click in the field opens nothing');
  // the list drawn anew (as any change of what it shows does) keeps the field as typed, with the focus, and sends nothing
  await page.evaluate(() => { const d = window.__brisel_app.dashboard(); d._lastSig = null; d.render(); });
  assert.deepEqual(await page.evaluate(() => [document.activeElement?.classList.contains('session-row__rename'), document.activeElement?.value]),
    [true, 'new name']);
  assert.equal((await sent('rename_session')).length, 0);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'rename_session'), null, WAIT);
  await page.waitForFunction(() => !document.querySelector('.session-row__rename'), null, WAIT);
  assert.deepEqual((await sent('rename_session')).map((m) => [m.session_id, m.name]), [[SID('a'), 'new name']]);
  await rename();
  await page.waitForSelector(field, WAIT);
  await page.keyboard.type('dropped');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.session-row__rename'), null, WAIT);
  assert.equal((await sent('rename_session')).length, 1);
});

test('Remote: a typed address connects, becomes a recent address, filters the list, is saved to the book and connected from it', { skip: skipReason }, async () => {
  const names = ['user', 'port', 'identity', 'agent_fwd', 'jump', 'keepalive', 'host'].map((name) => ({ name }));
  await fresh({ types: [{ id: 'claude' }, { id: 'bash', resumable: false },
    { id: 'ssh', label: 'SSH', needs_params: true, resumable: false, params: names },
    { id: 'ssh-screen', label: 'SSH (screen)', needs_params: true, resumable: false, reattaches: true, params: [...names, { name: 'screen' }] }] });
  await page.click(card('.bt-newsession'));
  await page.click(card('.dash-kind[data-kind-tab="ssh"]'));
  // the composer is drawn again on the next turn, not during the click
  await page.waitForSelector(card('.dash-kind[data-kind-tab="ssh"][aria-selected="true"]'), WAIT);
  assert.equal(await page.$$eval(card('.dash-remote .bt-newrow'), (xs) => xs.length), 1, 'one row for both types, with a screen choice');
  await page.fill(card('.dash-address'), 'me@host.example:2222');
  await page.click(card('.dash-remote .bt-newrow__start'));
  const [first] = await sent('spawn_with_params');
  assert.deepEqual([first.session_type, first.params], ['ssh', [['user', 'me'], ['port', '2222'], ['host', 'host.example']]]);
  await feed({ op: 'spawned', id: first.id, session_id: SID('e') });
  // the composer stays open on its Remote kind
  const recentRow = card('.ssh-list .session-row[data-kind="ssh-recent"]');
  await page.waitForSelector(recentRow, WAIT);
  assert.equal(await page.textContent(`${recentRow} .bt-row__place`), 'me@host.example:2222');
  // the address being typed filters the list as it is typed
  await page.fill(card('.dash-address'), 'zzz');
  assert.equal(await page.isHidden(recentRow), true);
  assert.equal(await page.textContent(card('.ssh-list__count')), '0');
  await page.fill(card('.dash-address'), 'HOST.ex');
  assert.equal(await page.isVisible(recentRow), true);
  // a screen goes to the screen type with its number
  await page.selectOption(card('.dash-screen'), '2');
  await page.click(card('.dash-remote .bt-newrow__start'));
  const second = (await sent('spawn_with_params')).at(-1);
  assert.deepEqual([second.session_type, second.params], ['ssh-screen', [['host', 'HOST.ex'], ['screen', '2']]]);
  // "Save to book" moves the address into the book, where the Recent tab's Remote list shows it
  await page.click(`${recentRow} .bt-row__actions .bt-btn[aria-label="More actions"]`);
  await page.click('.bt-menu [data-action="save"]');
  await page.waitForSelector(recentRow, { state: 'detached', ...WAIT });
  await page.click(card('.bt-rtabs__tab[data-tab="open"]'));
  await page.click(card('.dash-subtabs [data-subtab="ssh"]'));
  const saved = card('.dash-remote-list .ssh-card');
  await page.waitForSelector(saved, WAIT);
  assert.equal(await page.textContent(`${saved} .bt-row__name`), 'me@host.example:2222');
  await page.click(`${saved} .bt-row__actions .bt-btn`);
  const third = (await sent('spawn_with_params')).at(-1);
  assert.deepEqual(third.params, [['user', 'me'], ['port', '2222'], ['host', 'host.example']]);
  await feed({ op: 'spawned', id: third.id, session_id: SID('f') });
  // the layout is a segmented choice: the arrow key picks the next
  await page.focus(card('.ssh-layout [aria-checked="true"]'));
  await page.keyboard.press('ArrowRight');
  await page.waitForSelector(card('.dash-remote-list .ssh-target[data-key="me@host.example:2222"]'), WAIT);
  const book = await page.evaluate(() => window.__brisel_app.docs().sshbook());
  assert.deepEqual(book.recent, ['me@host.example:2222']);
  assert.deepEqual(errors, []);
});

test('Remote: an old book is shown as such and left unwritten; far-reaching options are confirmed once', { skip: skipReason }, async () => {
  const names = ['user', 'agent_fwd', 'keepalive', 'host'].map((name) => ({ name }));
  await fresh({ types: [{ id: 'ssh', label: 'SSH', needs_params: true, resumable: false, params: names }] });
  await page.evaluate(() => window.__brisel_app.docs().applySshbook(3, JSON.stringify({ v: 4, groups: [], recent: [],
    targets: [{ host: 'far', user: 'u', name: 'Far', opts: { agentFwd: true } }] }), 'me'));
  await page.click(card('.bt-rtabs__tab[data-tab="open"]'));
  const row = card('.dash-remote-list .ssh-card');
  await page.waitForSelector(row, WAIT);
  await page.click(`${row} .bt-row__actions .bt-btn`);
  await page.waitForSelector('.bt-modal', WAIT);
  assert.match(await page.textContent('.bt-modal'), /Connecting to Far uses -l u -A\. Agent forwarding lets the far side use your keys/);
  await page.click('.bt-modal .bt-btn--primary');
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'spawn_with_params'), null, WAIT);
  await page.click(`${row} .bt-row__actions .bt-btn`);
  await page.waitForFunction(() => window.__sent.filter((m) => m.op === 'spawn_with_params').length === 2, null, WAIT);
  assert.equal(await page.$('.bt-modal'), null, 'the same options are not asked about again');
  await page.evaluate(() => window.__brisel_app.docs().applySshbook(4, JSON.stringify({ v: 1, hosts: ['x'] }), 'me'));
  await page.waitForSelector(card('.ssh-frozen'), WAIT);
  assert.match(await page.textContent(card('.ssh-frozen')), /saved by an old Brisel Tamo/);
  assert.equal(await page.evaluate(() => window.__brisel_app.docs().frozenWhy('sshbook')), 'older');
  assert.deepEqual(errors, []);
});

test('the folder picker reorders the machine\'s roots when its settings allow it', { skip: skipReason }, async () => {
  await fresh();
  await page.evaluate(() => {
    const { store } = window.__brisel_app;
    store.apply({ op: 'dirs', dirs: [], roots: ['/a', '/b'], home: '/home/u', default_cwd: '/a' }, 'm1');
    store.apply({ op: 'runner_settings', version: 3, browse: { roots: ['/a', '/b'] }, caps: { can_set_browse_roots: true } }, 'm1');
  });
  await openShellPicker();
  const roots = () => page.$$eval('.bt-fpick__root', (xs) => xs.map((x) => x.dataset.root));
  await page.waitForFunction(() => document.querySelectorAll('.bt-fpick__root').length === 2, null, WAIT);
  await page.focus('.bt-fpick__root[data-root="/a"]');
  await page.keyboard.press('Alt+ArrowDown');
  assert.deepEqual(await roots(), ['/b', '/a']);
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'set_browse_roots'), null, WAIT);
  const [req] = await sent('set_browse_roots');
  assert.deepEqual([req.roots, req.base_version], [['/b', '/a'], 3]);
  assert.match(await page.textContent('.bt-fpick__live'), /\/a moved to position 2 of 2/);
  const dirsAsked = (await sent('list_dirs')).length;
  await feed({ op: 'ok', id: req.id, version: 4 });
  await page.waitForFunction((n) => window.__sent.filter((m) => m.op === 'list_dirs').length > n, dirsAsked, WAIT);
  await feed({ op: 'dirs', dirs: [], roots: ['/b', '/a'], home: '/home/u', default_cwd: '/a' });
  await feed({ op: 'runner_settings', version: 4, browse: { roots: ['/b', '/a'] }, caps: { can_set_browse_roots: true } });
  // a refusal puts the roots back as the machine has them and says why
  await page.focus('.bt-fpick__root[data-root="/a"]');
  await page.keyboard.press('Alt+ArrowUp');
  assert.deepEqual(await roots(), ['/a', '/b']);
  await page.waitForFunction(() => window.__sent.filter((m) => m.op === 'set_browse_roots').length === 2, null, WAIT);
  const again = (await sent('set_browse_roots'))[1];
  assert.equal(again.base_version, 4);
  await feed({ op: 'error', id: again.id, message: 'the settings changed' });
  await page.waitForFunction(() => document.getElementById('status-bar').textContent.includes('Settings: the settings changed'), null, WAIT);
  assert.deepEqual(await roots(), ['/b', '/a']);
});

test('find in a pane: counts its matches, says when none, and comes back with its last query', { skip: skipReason }, async () => {
  await fresh({ sessions: [{ session_id: SID('a'), state: 'running', cwd: '/home/u/a', session_type: 'bash' }] });
  await page.click(card(`.session-row[data-sid="${SID('a')}"]`));
  await page.waitForFunction(() => !!window.__brisel_app.shown()?.tv?.term, null, WAIT);
  await page.evaluate(() => new Promise((resolve) => window.__brisel_app.shown().tv.term.write('error one\r\nfine\r\nerror two\r\n', resolve)));
  await page.click('.pane--direct .bt-sessionbar__menu');
  // "Find…" shows its keys as caps at the right end of its line
  const find = '.bt-menu [data-action="find"]';
  assert.equal(await page.getAttribute(`${find} .bt-shortcut`, 'aria-label'), 'Ctrl+F');
  const [item, label, keys] = await page.$$eval(`${find}, ${find} .bt-menu__label, ${find} .bt-shortcut`,
    (xs) => xs.map((x) => JSON.parse(JSON.stringify(x.getBoundingClientRect()))));
  assert.ok(keys.left > label.right && keys.right <= item.right && keys.top >= item.top && keys.bottom <= item.bottom,
    JSON.stringify({ item, label, keys }));
  await page.click(find);
  await page.waitForSelector('.pane--direct .bt-findbar', WAIT);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('bt-findbar__field')), true);
  await page.keyboard.type('error');
  await page.waitForFunction(() => /^\d \/ 2$/.test(document.querySelector('.bt-findbar__count').textContent), null, WAIT);
  await page.keyboard.type('zz');
  await page.waitForFunction(() => document.querySelector('.bt-findbar__count').textContent === 'No matches', null, WAIT);
  assert.equal(await page.getAttribute('.bt-findbar', 'data-state'), 'none');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.bt-findbar', { state: 'detached', ...WAIT });
  // the shortcut opens it again on the pane holding the focus, with the last query searched again
  await page.keyboard.press('Control+f');
  await page.waitForSelector('.pane--direct .bt-findbar', WAIT);
  assert.equal(await page.inputValue('.bt-findbar__field'), 'errorzz');
  assert.equal(await page.textContent('.bt-findbar__count'), 'No matches');
  assert.deepEqual(errors, []);
});

test('the detail\'s Notifications tab: the sound chip cycles, sleep goes to the machine, a session gets its own sound', { skip: skipReason }, async () => {
  const manifest = '**/assets/sounds/manifest.json';
  await page.route(manifest, (r) => r.fulfill({ json: { sounds: [{ id: 'chime', label: 'Chime' }, { id: 'bell', label: 'Bell' }] } }));
  await fresh({ sessions: [{ session_id: SID('a'), state: 'running', cwd: '/home/u/a', session_type: 'bash' }] });
  await page.click(card(`.session-row[data-sid="${SID('a')}"]`));
  await page.click('.pane--direct .bt-sessionbar__face');
  await page.click('.session-detail__tab[data-tab="notifications"]');
  const chip = '.session-detail .sound-chip';
  await page.waitForSelector(chip, WAIT);
  assert.equal(await page.textContent(chip), 'Sound on');
  await page.click(chip);
  await page.waitForFunction((c) => document.querySelector(c)?.textContent === 'Sound off', chip, WAIT);
  assert.deepEqual(await sent('mute'), [], 'no sound is this page\'s own');
  await page.click(chip);
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'mute'), null, WAIT);
  const [mute] = await sent('mute');
  assert.deepEqual([mute.session_id, mute.on], [SID('a'), true]);
  await feed({ ev: 'mute', session_id: SID('a'), muted: true });
  await page.waitForFunction((c) => document.querySelector(c)?.textContent === 'Notifications off', chip, WAIT);
  await page.check('.session-detail .sound-override');
  await page.waitForSelector('.session-detail .sound-picker .sound-tile', WAIT);
  const own = await page.evaluate(() => JSON.parse(localStorage.getItem('brisel-notif-sound-per-session')));
  assert.deepEqual(Object.values(own), ['synthetic-switch_001'], 'the session starts with the global sound');
  // the picker is one tab stop, and an arrow key picks the next sound
  const tiles = () => page.$$eval('.session-detail .sound-tile', (xs) => xs.map((x) => [x.dataset.sound, x.getAttribute('aria-checked'), x.tabIndex]));
  assert.deepEqual(await tiles(), [['', 'false', 0], ['chime', 'false', -1], ['bell', 'false', -1]]);
  await page.focus('.session-detail .sound-tile[tabindex="0"]');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => Object.values(JSON.parse(localStorage.getItem('brisel-notif-sound-per-session')))[0] === 'chime', null, WAIT);
  await page.unroute(manifest);
  // with the global switch off the chip only says how to turn it on
  await page.click('#sound-toggle');
  await page.waitForFunction((c) => document.querySelector(c)?.disabled, chip, WAIT);
  // its tip shows on the disabled chip, 6 px from it and inside the window, and goes when the pointer leaves
  await page.hover(chip);
  await page.waitForSelector('.bt-tip:not([hidden])', WAIT);
  const [chipBox, tipBox] = await page.$$eval(`${chip}, .bt-tip`, (xs) => xs.map((x) => JSON.parse(JSON.stringify(x.getBoundingClientRect()))));
  assert.match(await page.textContent('.bt-tip'), /^Sound is off globally/);
  assert.ok(Math.abs(tipBox.top - chipBox.bottom - 6) < 1 || Math.abs(chipBox.top - tipBox.bottom - 6) < 1, JSON.stringify({ chipBox, tipBox }));
  assert.ok(tipBox.left >= 8 && tipBox.right <= 1280 - 8, JSON.stringify(tipBox));
  assert.equal(await page.getAttribute(chip, 'aria-describedby'), 'bt-tip');
  await page.mouse.move(1, 1);
  await page.waitForSelector('.bt-tip', { state: 'hidden', ...WAIT });
  assert.equal(await page.getAttribute(chip, 'aria-describedby'), null);
  await page.click('#sound-toggle');
  await page.click('.session-detail__back');
  await page.waitForSelector('.pane--direct .session-detail', { state: 'detached', ...WAIT });
  assert.deepEqual(errors, []);
});

test('an ended session\'s pane says how it ended and offers to start it again or close it', { skip: skipReason }, async () => {
  await fresh({ sessions: [{ session_id: SID('a'), state: 'running', cwd: '/home/u/a', session_type: 'bash' }] });
  await page.click(card(`.session-row[data-sid="${SID('a')}"]`));
  await page.waitForSelector('.pane--direct .pane-body', WAIT);
  assert.equal(await page.$('.ended-notice'), null);
  await feed({ ev: 'exit', session_id: SID('a'), exit_code: 3, ended: 'failed' });
  await page.waitForSelector('.pane--direct .ended-notice', WAIT);
  assert.equal(await page.textContent('.ended-notice .bt-notice__title'), 'Session failed');
  assert.equal(await page.textContent('.ended-notice__reason'), 'It ended with exit code 3.');
  assert.deepEqual(await page.$$eval('.ended-notice [data-act]', (xs) => xs.map((x) => [x.dataset.act, x.textContent])),
    [['resume', 'Restart'], ['close', 'Close']]);
  await page.click('.ended-notice [data-act="resume"]');
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'resume_session'), null, WAIT);
  assert.equal((await sent('resume_session'))[0].session_id, SID('a'));
  // a host key that changed is forgotten first; the type's own verb comes second
  await feed({ op: 'sessions', sessions: [{ session_id: SID('a'), state: 'dead', cwd: '/home/u/a', session_type: 'bash',
    host_key_changed: { host: 'srv', fingerprint: 'SHA256:x' } }] });
  await page.waitForFunction(() => document.querySelector('.ended-notice [data-act="again"]'), null, WAIT);
  await page.click('.ended-notice [data-act="resume"]');
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'forget_host_key'), null, WAIT);
  assert.deepEqual(errors, []);
});

test('a right click on a session row opens its menu at the pointer; the browser keeps its own menu only in text fields', { skip: skipReason }, async () => {
  await fresh({ sessions: [{ session_id: SID('a'), state: 'running', cwd: '/home/u/a', session_type: 'bash' }] });
  await page.click(card(`.session-row[data-sid="${SID('a')}"] .bt-row__name`), { button: 'right' });
  await page.waitForSelector('.bt-menu', WAIT);
  await page.keyboard.press('Escape');
  const prevented = (sel) => page.evaluate((s) => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.querySelector(s).dispatchEvent(e);
    return e.defaultPrevented;
  }, sel);
  assert.equal(await prevented(card('.dash-filter')), false);
  assert.equal(await prevented('#topbar'), true);
  assert.deepEqual(errors, []);
});

test('a restart the machine plans shows its countdown over the pane, can be put off, and a restart it made can be hidden', { skip: skipReason }, async () => {
  const base = { session_id: SID('a'), state: 'waiting', cwd: '/home/u/a', session_type: 'claude' };
  await fresh({ sessions: [base] });
  await page.click(card(`.session-row[data-sid="${SID('a')}"]`));
  await page.waitForSelector('.pane--direct .pane-body', WAIT);
  await feed({ op: 'sessions', sessions: [{ ...base, restart_planned: { in_ms: 65_000, why: 'plugins' } }] });
  await page.waitForSelector('.pane--direct .restart-notice', WAIT);
  assert.match(await page.textContent('.restart-notice .bt-notice__title'), /^This machine restarts this session in\u00a01:0[45]$/);
  assert.match(await page.textContent('.restart-notice__why'), /Its plugins changed .* Typing into it calls the restart off\.$/);
  await page.click('.restart-notice [data-act="not-now"]');
  await page.waitForFunction(() => window.__sent.some((m) => m.op === 'put_off_restart'), null, WAIT);
  assert.equal((await sent('put_off_restart'))[0].session_id, SID('a'));
  await feed({ op: 'sessions', sessions: [{ ...base, restarted_by_runner: { at_ms: Date.now(), why: 'plugins' } }] });
  await page.waitForFunction(() => /^This machine restarted this session at \d+:\d\d\. Its plugins had changed\.$/
    .test(document.querySelector('.restart-notice p')?.textContent ?? ''), null, WAIT);
  await page.click('.restart-notice__hide');
  await page.waitForSelector('.restart-notice', { state: 'detached', ...WAIT });
  assert.deepEqual(errors, []);
});
