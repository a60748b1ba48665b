// The page against the real in-process hub and runner through the test
// shell: it links "local", starts bash with a request, attaches a terminal
// view, types into it, sizes the pty as owner, follows a large output to the
// runner's own screen, keeps drawing after a long idle, and detaches on close
// while the session lives on.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test, before, after, skipReason, startPage } from './harness.mjs';

const WAIT = { timeout: 60000 };
let page, run, hubless = false;

// Visible rows of a terminal view, trailing blanks cut.
const rowsOf = (which) => page.evaluate((w) => {
  const tv = w === 'shown' ? window.__brisel_app.shown()?.tv : window.__views?.[w];
  if (!tv) return [];
  const b = tv.term.buffer.active;
  const out = [];
  for (let i = 0; i < tv.term.rows; i++) out.push(b.getLine(b.viewportY + i)?.translateToString(true) ?? '');
  while (out.length && !out.at(-1)) out.pop();
  return out;
}, which);

// Waits for a row matching `re`; on time-out the error shows the screen.
async function waitRow(which, re, timeout = 60000) {
  try {
    await page.waitForFunction(([w, src]) => {
      const tv = w === 'shown' ? window.__brisel_app.shown()?.tv : window.__views?.[w];
      if (!tv) return false;
      const b = tv.term.buffer.active;
      const rx = new RegExp(src);
      for (let i = 0; i <= b.length; i++) if (rx.test(b.getLine(i)?.translateToString(true) ?? '')) return true;
      return false;
    }, [which, re.source], { timeout });
  } catch (e) {
    const rows = await rowsOf(which).catch(() => []);
    throw new Error(`${e.message}\nno row matches ${re}; the view shows:\n${rows.join('\n')}`);
  }
}

async function typeLine(text) {
  await page.evaluate(() => window.__brisel_app.shown().tv.focus());
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

// Starts bash on "local" and answers its session id once it is shown.
async function startBash() {
  const asked = await page.evaluate(() => {
    const app = window.__brisel_app;
    window.__known = new Set(app.store.runners.get('local').sessions.keys());
    return app.startSession('local', 'bash') != null;
  });
  assert.ok(asked, 'no link to local');
  const sid = await page.waitForFunction(() => {
    const s = window.__brisel_app.shown();
    return s && !window.__known.has(s.sid) ? s.sid : null;
  }, null, WAIT);
  return sid.jsonValue();
}

before(async () => {
  if (skipReason) return;
  run = await startPage('ondo-session-', { viewport: { width: 1200, height: 760 } });
  ({ page } = run);
  writeFileSync(join(run.root, 'big.txt'), `${Array.from({ length: 400_000 }, (_, i) => `line ${i} ${'x'.repeat(40)}`).join('\n')}\n`);
  await page.goto(run.url);
  await page.waitForFunction(() => !!window.__brisel_app, null, WAIT);
  const opened = await page.evaluate(() => window.__BRISEL_SHELL__.invoke('brisel_open', { kind: 'control', runner: '', role: '',
    onFrame: window.__BRISEL_SHELL__.channel(() => {}) }).then((id) => ({ id }), (e) => ({ e: String(e) })));
  if (opened.e === 'the hub is not running') {
    hubless = true;
    return;
  }
  await page.evaluate((id) => window.__BRISEL_SHELL__.invoke('brisel_close', { conn: id }), opened.id);
});

after(async () => {
  await run?.stop();
});

test('the page boots as ondo, opens the control leg and links "local"', { skip: skipReason }, async (t) => {
  if (hubless) return t.skip('this build has no in-process hub');
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, WAIT);
  await page.waitForFunction(() => {
    const r = window.__brisel_app.store.runners.get('local');
    return r?.status === 'open' && r.listed;
  }, null, WAIT);
  assert.equal(await page.evaluate(() => window.__BRISEL__.edition), 'ondo');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.brandEdition), 'sarn');
  assert.ok(await page.isVisible('.runner-card[data-rid="local"]'));
  return undefined;
});

test('bash starts with a request, shows its prompt and echoes typed input', { skip: skipReason }, async (t) => {
  if (hubless) return t.skip('this build has no in-process hub');
  const sid = await startBash();
  assert.match(sid, /^[0-9a-f-]{36}$/);
  await page.waitForFunction(() => window.__brisel_app.shown().tv.lastSeq() !== null
    || window.__brisel_app.shown().tv.term.buffer.active.getLine(0)?.translateToString(true), null, WAIT);
  await typeLine('echo hi');
  await waitRow('shown', /^hi$/);
  assert.ok((await rowsOf('shown')).includes('hi'));
  return undefined;
});

test('as owner the view sizes the pty, and stty sees the size', { skip: skipReason }, async (t) => {
  if (hubless) return t.skip('this build has no in-process hub');
  await page.waitForFunction(() => {
    const s = window.__brisel_app.shown();
    return window.__brisel_app.store.ownership('local', s.sid).isOwner;
  }, null, WAIT);
  const sizeNow = () => page.evaluate(() => {
    const { term } = window.__brisel_app.shown().tv;
    return { cols: term.cols, rows: term.rows };
  });
  const wide = await sizeNow();
  await page.setViewportSize({ width: 1000, height: 600 });
  // Settled: the grid is the new fit of the smaller window, and the runner
  // reports the pty at that size.
  await page.waitForFunction((old) => {
    const s = window.__brisel_app.shown();
    const o = window.__brisel_app.store.ownership('local', s.sid);
    const fit = s.tv.fit?.proposeDimensions();
    const { term } = s.tv;
    return term.cols < old.cols && fit?.cols === term.cols && fit?.rows === term.rows
      && o.effCols === term.cols && o.effRows === term.rows;
  }, wide, WAIT);
  const { cols, rows } = await sizeNow();
  await typeLine('stty size');
  await waitRow('shown', new RegExp(`^${rows} ${cols}$`));
  return undefined;
});

test('after a large output the page shows the runner\'s own screen', { skip: skipReason, timeout: 480_000 }, async (t) => {
  if (hubless) return t.skip('this build has no in-process hub');
  await typeLine(`cat ${join(run.root, 'big.txt')}; echo cat-done`);
  await waitRow('shown', /^cat-done$/, 240000);
  // A second view attached now gets the runner's screen as its snapshot.
  await page.evaluate(async () => {
    const { TermView } = await import('/js/terminal.js');
    const { reattachTermView } = await import('/js/core/reattach.js');
    const { uuidToBytes } = await import('/js/brisel.js');
    const app = window.__brisel_app;
    const s = app.shown();
    const l = app.links.get('local');
    const host = document.createElement('div');
    host.style.cssText = `position: fixed; left: 0; top: 0; width: ${s.host.clientWidth}px; height: ${s.host.clientHeight}px; visibility: hidden;`;
    document.body.append(host);
    const fresh = new TermView(host, l.conn, uuidToBytes(s.sid), { rid: 'local', store: app.store, nextId: l.nextId, readOnly: true });
    fresh.term.resize(s.tv.term.cols, s.tv.term.rows);
    window.__views = { fresh };
    reattachTermView(l, app.store, app.client, 'local', s.sid, fresh, null, 'ro');
  });
  await waitRow('fresh', /^cat-done$/);
  await page.waitForFunction(() => {
    const a = window.__brisel_app.shown().tv.term;
    const b = window.__views.fresh.term;
    const rows = (t) => Array.from({ length: t.rows }, (_, i) => t.buffer.active.getLine(t.buffer.active.viewportY + i)?.translateToString(true));
    return JSON.stringify(rows(a)) === JSON.stringify(rows(b));
  }, null, WAIT).catch(() => {});
  assert.deepEqual(await rowsOf('shown'), await rowsOf('fresh'));
  return undefined;
});

test('a terminal left idle for 90 s still shows new output', { skip: skipReason }, async (t) => {
  if (hubless) return t.skip('this build has no in-process hub');
  await typeLine('sleep 90; echo after-the-quiet');
  await waitRow('shown', /^after-the-quiet$/, 180000);
  return undefined;
});

test('closing the view detaches it and the session lives on', { skip: skipReason }, async (t) => {
  if (hubless) return t.skip('this build has no in-process hub');
  const { sid, viewId } = await page.evaluate(() => {
    const s = window.__brisel_app.shown();
    return { sid: s.sid, viewId: window.__brisel_app.store.myViewId('local', s.sid) };
  });
  assert.ok(viewId);
  await page.evaluate(() => {
    window.__views?.fresh?.dispose();
    window.__brisel_app.closeShown();
  });
  assert.equal(await page.evaluate((id) => window.__brisel_app.store.myViewId('local', id), sid), null);
  // Attached again, the session is still there and lists neither closed view.
  const reply = await page.evaluate((id) => new Promise((resolve, reject) => {
    setTimeout(() => reject(new Error('no answer to attach')), 60000);
    const l = window.__brisel_app.links.get('local');
    const rid = l.nextId();
    l.conn.addEventListener('json', (e) => { if (e.detail.id === rid) resolve(e.detail); });
    l.conn.sendControl({ op: 'attach', id: rid, session_id: id, since_seq: null, label: 'web', kind: 'browser', access: 'ro',
      client_tab: 'check', client_load: 1 });
  }), sid);
  assert.equal(reply.op, 'attached', JSON.stringify(reply));
  assert.deepEqual(reply.present.map((v) => v.view_id).filter((v) => v === viewId), []);
  assert.equal(reply.present.length, 1, 'only the view just attached');
  return undefined;
});
