// The terminal view drawn by headless Chromium in the page served by the
// test shell, fed frames by a stand-in runner link: the attach hold and its
// snapshot, input frames, paced resizes, and the look in dark and light.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test, before, after, skipReason as skip, startPage } from './harness.mjs';

const WAIT = { timeout: 60000 };
let page, run, shots;
const warnings = [];

before(async () => {
  if (skip) return;
  run = await startPage('ondo-term-', { viewport: { width: 1100, height: 700 } });
  const { url } = run;
  ({ page } = run);
  shots = process.env.ONDO_SCREENSHOT_DIR || join(run.root, 'shots');
  mkdirSync(shots, { recursive: true });
  page.on('console', (m) => { if (/addon failed|brisel: dropped/.test(m.text())) warnings.push(m.text()); });
  page.on('pageerror', (e) => warnings.push(String(e)));
  await page.goto(url);
  await page.waitForFunction(() => !!window.__brisel_app, null, WAIT);
  // A view over a stand-in link: frames go in as the link would decode them,
  // and what the view sends is recorded.
  await page.evaluate(async () => {
    const { TermView } = await import('/js/terminal.js');
    const codec = await import('/js/brisel.js');
    const sid = codec.uuidToBytes('00010203-0405-0607-0809-0a0b0c0d0e0f');
    const conn = new EventTarget();
    Object.assign(conn, {
      stdin: '', resizes: [], controls: [],
      sendStdin(_sid, s) { this.stdin += s; },
      sendResize(m) { this.resizes.push(m); },
      sendControl(m) { this.controls.push(m); },
      isOpen: () => true,
    });
    const store = {
      session: () => ({ session_type: 'bash', unread: false }), myViewId: () => 'v1', forgetViewId() {},
      ownership: () => ({ isOwner: true, effCols: null, effRows: null, ownerViewId: 'v1' }),
    };
    let n = 0;
    const host = document.createElement('div');
    host.style.cssText = 'width: 700px; height: 360px; flex: none;';
    document.getElementById('viewport').replaceChildren(host);
    const tv = new TermView(host, conn, sid, { rid: 'local', store, nextId: () => ++n, attachId: 7 });
    const out = (seq, text) => conn.dispatchEvent(new CustomEvent('stdout', {
      detail: codec.decodeStream(codec.encodeStream(codec.OP.Stdout, sid, BigInt(seq), text)) }));
    const json = (j) => conn.dispatchEvent(new CustomEvent('json', { detail: codec.decodeJson(codec.encodeJson(codec.OP.Control, j)).json }));
    const lines = () => {
      const b = tv.term.buffer.active;
      const rows = [];
      for (let i = 0; i < b.length; i++) rows.push(b.getLine(i).translateToString(true));
      while (rows.length && !rows.at(-1)) rows.pop();
      return rows;
    };
    window.__t = { tv, conn, out, json, lines, host, codec };
  });
});

after(async () => {
  await run?.stop({ keep: !!process.env.ONDO_SCREENSHOT_DIR });
});

test('output held during an attach: the snapshot first, covered frames dropped, later ones once in order', { skip }, async () => {
  await page.evaluate(() => {
    const { out, json } = window.__t;
    out(5, 'old five\r\n');
    out(6, 'six\r\n');
    out(7, 'seven\r\n');
    json({ op: 'attached', id: 7, view_id: 'v1', base_seq: 0, next_seq: 7, effective_size: { cols: 80, rows: 20 },
      present: [], cursor_visible: true, snapshot_b64: btoa('snapshot line\r\n') });
    out(7, 'seven again\r\n');
    out(8, 'eight\r\n');
  });
  await page.waitForFunction(() => window.__t.lines().includes('eight'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => window.__t.lines()), ['snapshot line', 'seven', 'eight']);
  assert.equal(await page.evaluate(() => String(window.__t.tv.lastSeq())), '8');
  assert.deepEqual(warnings, [], 'every add-on loads');

  // A second snapshot on a view that drew output starts from a reset screen,
  // and numbers above 2^53 stay exact.
  await page.evaluate(() => {
    const { tv, out, json } = window.__t;
    tv.expectAttach(8);
    out(2 ** 60, 'held\r\n');
    json({ op: 'attached', id: 8, view_id: 'v1', base_seq: 0, next_seq: 1152921504606846977n, effective_size: { cols: 80, rows: 20 },
      present: [], cursor_visible: true, snapshot_b64: btoa('fresh\r\n') });
    out(1152921504606846977n, 'big\r\n');
  });
  await page.waitForFunction(() => window.__t.lines().includes('big'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => window.__t.lines()), ['fresh', 'big']);
  assert.equal(await page.evaluate(() => String(window.__t.tv.lastSeq())), '1152921504606846977');

  // An error reply ends the hold and keeps the screen.
  await page.evaluate(() => {
    const { tv, out, json } = window.__t;
    tv.expectAttach(9);
    out(1152921504606846978n, 'after error\r\n');
    json({ op: 'error', id: 9, message: 'attach failed' });
  });
  await page.waitForFunction(() => window.__t.lines().includes('after error'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => window.__t.lines()), ['fresh', 'big', 'after error']);
});

test('pictures: one replayed on attach is drawn over its placeholder cells; the cells\' text is hidden', { skip }, async () => {
  const red = await page.evaluate(async () => {
    const { tv, json, codec, conn } = window.__t;
    const sid = tv.sid16;
    // a 2 x 2 red picture over two cells, replayed as the attach's picture frame
    const rgba = btoa(String.fromCharCode(...Array.from({ length: 4 }, () => [255, 0, 0, 255]).flat()));
    const gfx = new TextEncoder().encode(`\x1b_Ga=t,f=32,s=2,v=2,c=2,r=1,i=5;${rgba}\x1b\\`);
    tv.expectAttach(20);
    conn.dispatchEvent(new CustomEvent('graphics', { detail: codec.decodeStream(codec.encodeStream(codec.OP.Graphics, sid, 0n, gfx)) }));
    const cells = `pic:\x1b[38;2;0;0;5m\u{10EEEE}\u0305\u0305\u{10EEEE}\x1b[39m:end\r\n`;
    json({ op: 'attached', id: 20, view_id: 'v1', base_seq: 0, next_seq: 2000, effective_size: { cols: 80, rows: 20 },
      present: [], cursor_visible: true, snapshot_b64: btoa(String.fromCharCode(...new TextEncoder().encode(cells))) });
    return tv._kitty.pictures.has(5);
  });
  assert.equal(red, true, 'the replayed picture is held');
  // the layer paints the picture once it is decoded: the cells after "pic:" turn red
  await page.waitForFunction(() => {
    const { tv } = window.__t;
    const c = document.querySelector('.kitty-layer');
    if (!c || !c.width) return false;
    const g = c.getContext('2d');
    const cw = c.width / tv.term.cols;
    const ch = c.height / tv.term.rows;
    const buf = tv.term.buffer.active;
    let y = -1;
    for (let i = 0; i < tv.term.rows; i++) if (buf.getLine(buf.viewportY + i)?.translateToString(true).startsWith('pic:')) y = i;
    if (y < 0) return false;
    const [r, gr, b] = g.getImageData(Math.floor(4.5 * cw), Math.floor((y + 0.5) * ch), 1, 1).data;
    return r > 200 && gr < 50 && b < 50;
  }, null, WAIT);
  const line = await page.evaluate(() => window.__t.lines().find((l) => l.startsWith('pic:')));
  assert.match(line, /^pic:.*:end$/);
  assert.equal(await page.evaluate(() => {
    const b = window.__t.tv.term.buffer.active;
    for (let i = 0; i < b.length; i++) {
      const l = b.getLine(i);
      if (!l.translateToString(true).startsWith('pic:')) continue;
      return l.getCell(4).isInvisible() !== 0 && l.getCell(7).isInvisible() === 0;
    }
    return false;
  }), true, 'the placeholder cells are concealed and the text after them is not');
  // a picture frame of a later attach that brings the same picture is not decoded again
  const same = await page.evaluate(() => {
    const { tv, codec, conn } = window.__t;
    const before = tv._kitty.pictures.get(5);
    const rgba = btoa(String.fromCharCode(...Array.from({ length: 4 }, () => [255, 0, 0, 255]).flat()));
    conn.dispatchEvent(new CustomEvent('graphics', { detail: codec.decodeStream(codec.encodeStream(codec.OP.Graphics, tv.sid16, 0n,
      new TextEncoder().encode(`\x1b_Ga=t,f=32,s=2,v=2,c=2,r=1,i=5;${rgba}\x1b\\`))) }));
    return tv._kitty.pictures.get(5) === before;
  });
  assert.equal(same, true);
});

test('a hole in the output numbers is healed by a fresh attach and its snapshot', { skip }, async () => {
  // A second view on its own stand-in link, wired to the shell's re-attach
  // as the page wires it.
  await page.evaluate(async () => {
    const { TermView } = await import('/js/terminal.js');
    const { resetTermView } = await import('/js/core/reattach.js');
    const { codec } = window.__t;
    const sid = codec.uuidToBytes('00010203-0405-0607-0809-0a0b0c0d0e10');
    const conn = new EventTarget();
    Object.assign(conn, { controls: [], sendControl(m) { this.controls.push(m); }, sendResize() {}, sendStdin() {}, isOpen: () => true });
    const viewIds = new Map([['s', 'v1']]);
    const store = {
      session: () => ({ session_type: 'bash', unread: false }),
      myViewId: () => viewIds.get('s') ?? null, forgetViewId: () => viewIds.delete('s'), notePendingAttach() {},
      ownership: () => ({ isOwner: false, effCols: 80, effRows: 10, ownerViewId: 'other' }),
    };
    let n = 100;
    const link = { conn, nextId: () => ++n };
    const host = document.createElement('div');
    host.style.cssText = 'width: 600px; height: 240px; flex: none;';
    document.body.append(host);
    const sidStr = codec.bytesToUuid(sid);
    const tv = new TermView(host, conn, sid, {
      rid: 'local', store, nextId: link.nextId, attachId: 1,
      onResync: (view) => resetTermView(link, store, null, 'local', sidStr, view, 'rw'),
    });
    const out = (seq, text) => conn.dispatchEvent(new CustomEvent('stdout', {
      detail: codec.decodeStream(codec.encodeStream(codec.OP.Stdout, sid, BigInt(seq), text)) }));
    const attached = (id, nextSeq, snap) => conn.dispatchEvent(new CustomEvent('json', { detail: {
      op: 'attached', id, view_id: 'v2', base_seq: 0, next_seq: nextSeq, effective_size: { cols: 80, rows: 10 },
      present: [], cursor_visible: true, snapshot_b64: btoa(snap) } }));
    const lines = () => {
      const b = tv.term.buffer.active;
      const rows = [];
      for (let i = 0; i < b.length; i++) rows.push(b.getLine(i).translateToString(true));
      while (rows.length && !rows.at(-1)) rows.pop();
      return rows;
    };
    window.__g = { tv, conn, out, attached, lines, viewIds };
  });
  const settled = (want) => page.waitForFunction((w) => window.__g.lines().at(-1) === w, want, WAIT);

  // Frames 4 and 5 never came: 6 is not drawn, the view detaches and attaches
  // afresh, and the snapshot plus what follows it make the screen whole.
  await page.evaluate(() => {
    const { out, attached } = window.__g;
    attached(1, 2, 'one\r\n');
    out(2, 'two\r\n');
    out(3, 'three\r\n');
    out(6, 'six\r\n');
  });
  const asked = await page.evaluate(() => window.__g.conn.controls.map((m) => ({ op: m.op, id: m.id, since: m.since_seq })));
  assert.deepEqual(asked, [{ op: 'detach', id: 101, since: undefined }, { op: 'attach', id: 102, since: null }]);
  assert.equal(await page.evaluate(() => window.__g.tv.lastSeq()), null);
  await page.evaluate(() => {
    const { out, attached, viewIds } = window.__g;
    out(7, 'seven\r\n');
    viewIds.set('s', 'v2');
    attached(102, 8, 'one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven\r\n');
    out(8, 'eight\r\n');
  });
  await settled('eight');
  assert.deepEqual(await page.evaluate(() => window.__g.lines()), ['one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight']);

  // A hole among frames held during an attach: those before it are drawn,
  // the rest wait for the next snapshot, which covers them.
  await page.evaluate(() => {
    const { tv, out, attached } = window.__g;
    tv.expectAttach(50);
    out(9, 'nine\r\n');
    out(11, 'eleven\r\n');
    out(12, 'twelve\r\n');
    attached(50, 9, 'one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven\r\neight\r\n');
  });
  const again = await page.evaluate(() => window.__g.conn.controls.slice(2).map((m) => `${m.op} ${m.id} ${m.view_id ?? ''}`));
  assert.deepEqual(again, ['detach 103 v2', 'attach 104 ']);
  await page.evaluate(() => {
    const { out, attached } = window.__g;
    attached(104, 13, 'fresh\r\n');
    out(12, 'twelve again\r\n');
    out(13, 'thirteen\r\n');
  });
  await settled('thirteen');
  assert.deepEqual(await page.evaluate(() => window.__g.lines()), ['fresh', 'thirteen']);
  await page.evaluate(() => { window.__g.tv.dispose(); window.__g.tv.el.remove(); });
});

test('links: an address broken over rows, a click while the program takes the mouse, a right click', { skip }, async () => {
  await page.evaluate(async () => {
    const { TermView } = await import('/js/terminal.js');
    const { codec } = window.__t;
    const sid = codec.uuidToBytes('00010203-0405-0607-0809-0a0b0c0d0e11');
    const conn = new EventTarget();
    Object.assign(conn, { stdin: '', sendControl() {}, sendResize() {}, sendStdin(_s, d) { this.stdin += d; }, isOpen: () => true });
    const host = document.createElement('div');
    host.style.cssText = 'position: fixed; left: 0; top: 0; width: 500px; height: 240px; z-index: 10; background: #000;';
    document.body.append(host);
    const tv = new TermView(host, conn, sid, { rid: 'local' });
    tv.term.resize(40, 10);
    let n = 0;
    const out = (text) => new Promise((resolve) => {
      conn.dispatchEvent(new CustomEvent('stdout', {
        detail: codec.decodeStream(codec.encodeStream(codec.OP.Stdout, sid, BigInt(++n), text)) }));
      tv.write('', resolve);
    });
    // The centre of a cell (0-based column and screen row), in page pixels.
    const cellAt = (col, row) => {
      const r = host.querySelector('.xterm-screen').getBoundingClientRect();
      const w = r.width / tv.term.cols;
      const h = r.height / tv.term.rows;
      return { x: r.left + (col + 0.5) * w, y: r.top + (row + 0.5) * h };
    };
    window.__l = { tv, conn, out, cellAt, host };
  });
  // The test shell opens nothing: the page's complaint names each address
  // that reached the shell's opener.
  const opened = [];
  const refused = [];
  page.on('console', (m) => {
    const t = m.text();
    const a = /^brisel: the address could not be opened: (\S+)/.exec(t);
    if (a) opened.push(a[1]);
    if (t === 'brisel: a link of this kind is not opened') refused.push(t);
  });
  const url = 'https://example.org/a/very/long/address/that/a/program/printed/over/rows';
  await page.evaluate((u) => window.__l.out(`${u.slice(0, 40)}\r\n${u.slice(40)}\r\nplain https://example.com/x ok\r\n`), url);
  const click = async (col, row, button = 'left') => {
    const at = await page.evaluate(([c, r]) => window.__l.cellAt(c, r), [col, row]);
    await page.mouse.move(at.x, at.y);
    await page.mouse.click(at.x, at.y, { button });
  };
  const openedNow = () => opened.slice();
  const until = async (f) => { for (let i = 0; i < 600 && !f(); i++) await new Promise((r) => setTimeout(r, 50)); };

  // A click on the second row opens the whole address.
  await click(5, 1);
  await until(() => opened.length === 1);
  assert.deepEqual(await openedNow(), [url]);

  // A right click opens nothing.
  await click(10, 2, 'right');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  assert.deepEqual(await openedNow(), [url]);

  // The program takes the mouse: the click still opens the address and the
  // program sees no press or release of it; a click beside it goes to the program.
  await page.evaluate(() => window.__l.out('\x1b[?1000h\x1b[?1006h'));
  await click(12, 2);
  await until(() => opened.length === 2);
  assert.deepEqual(await openedNow(), [url, 'https://example.com/x']);
  assert.equal(await page.evaluate(() => window.__l.conn.stdin), '');
  await click(35, 5);
  await page.waitForFunction(() => window.__l.conn.stdin.includes('\x1b[<0;'), null, WAIT);
  assert.equal((await openedNow()).length, 2);

  // A hyperlink drawn with OSC 8 opens only when its address may open.
  await page.evaluate(() => window.__l.out('\x1b[?1000l\x1b[?1006l\x1b]8;;javascript:alert(1)\x07bad\x1b]8;;\x07 \x1b]8;;https://example.net/ok\x07good\x1b]8;;\x07\r\n'));
  await click(1, 3);
  await click(6, 3);
  await until(() => opened.length === 3 && refused.length === 1);
  assert.deepEqual((await openedNow()).slice(2), ['https://example.net/ok']);
  assert.equal(refused.length, 1, 'the javascript: hyperlink is not opened');
  await page.evaluate(() => { window.__l.tv.dispose(); window.__l.host.remove(); });
});

test('with the WebGL setting a view draws on the GPU through the budget, and falls back when the context is lost', { skip }, async () => {
  const r = await page.evaluate(async () => {
    const { TermView } = await import('/js/terminal.js');
    const { webglBudget } = await import('/js/core/webgl-budget.js');
    const { codec } = window.__t;
    localStorage.setItem('brisel.webgl', '1');
    const host = document.createElement('div');
    host.style.cssText = 'width: 400px; height: 200px; flex: none;';
    document.body.append(host);
    const sid = codec.uuidToBytes('00010203-0405-0607-0809-0a0b0c0d0e12');
    const conn = new EventTarget();
    Object.assign(conn, { sendControl() {}, sendResize() {}, sendStdin() {}, isOpen: () => true });
    let tv;
    try {
      tv = new TermView(host, conn, sid, {});
    } finally {
      localStorage.removeItem('brisel.webgl');
    }
    const budget = webglBudget();
    const id = tv._gl.id;
    const gl = [...host.querySelectorAll('canvas')].find((c) => c.getContext('webgl2'));
    const held = { holds: budget.holds(id), canvas: !!gl, budget: budget.budget };
    // The GPU gives the context up: the view goes back to the DOM renderer
    // and the budget shrinks by one.
    const lost = new Promise((resolve) => gl.addEventListener('webglcontextlost', () => setTimeout(resolve, 0)));
    gl.getContext('webgl2').getExtension('WEBGL_lose_context').loseContext();
    await lost;
    await new Promise((resolve) => tv.write('after the loss\r\n', resolve));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const after = { holds: budget.holds(id), budget: budget.budget, rows: host.querySelector('.xterm-rows')?.textContent ?? '' };
    tv.dispose();
    host.remove();
    return { held, after, gone: budget.entries.has(id) };
  });
  assert.deepEqual(r.held, { holds: true, canvas: true, budget: 12 });
  assert.equal(r.after.holds, false);
  assert.equal(r.after.budget, 11);
  assert.match(r.after.rows, /after the loss/, 'the DOM renderer draws the text');
  assert.equal(r.gone, false, 'a disposed view leaves the budget');
});

test('keys typed into the view go out as input frames', { skip }, async () => {
  await page.evaluate(() => window.__t.tv.focus());
  await page.keyboard.type('echo hi');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Shift+Enter');
  await page.waitForFunction(() => window.__t.conn.stdin.endsWith('\n'), null, WAIT);
  assert.equal(await page.evaluate(() => window.__t.conn.stdin), 'echo hi\r\n');
});

test('an owner sends paced resizes and ends with the last size', { skip }, async () => {
  await page.evaluate(() => window.__t.tv.setMode('owner'));
  await page.waitForFunction(() => window.__t.conn.resizes.length >= 1, null, WAIT);
  const first = await page.evaluate(() => window.__t.conn.resizes.at(-1));
  assert.equal(first.session_id, '00010203-0405-0607-0809-0a0b0c0d0e0f');
  assert.equal(first.view_id, 'v1');
  assert.ok(first.cols > 20 && first.rows > 5, JSON.stringify(first));
  const before = await page.evaluate(() => window.__t.conn.resizes.length);
  await page.evaluate(async () => {
    const { host } = window.__t;
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    host.style.width = '600px';
    await frame();
    await frame();
    host.style.width = '500px';
    host.style.height = '300px';
  });
  // The last size wins, whether the two changes fell into one round or two.
  await page.waitForFunction((f) => window.__t.conn.resizes.at(-1).rows < f.rows, first, WAIT);
  const sent = await page.evaluate(() => window.__t.conn.resizes);
  const last = sent.at(-1);
  assert.ok(last.cols < first.cols && last.rows < first.rows, JSON.stringify(sent));
  // The view answers with the size in force: the grid follows the pty.
  await page.evaluate((s) => window.__t.conn.dispatchEvent(new CustomEvent('json', { detail: { ev: 'resize_applied',
    session_id: '00010203-0405-0607-0809-0a0b0c0d0e0f', effective_size: { cols: s.cols, rows: s.rows } } })), last);
  await page.waitForFunction((s) => window.__t.tv.term.cols === s.cols && window.__t.tv.term.rows === s.rows, last, WAIT);
  assert.ok(sent.length - before <= 2, `at most one frame per round: ${JSON.stringify(sent.slice(before))}`);
});

test('the terminal view in dark and light', { skip }, async () => {
  await page.evaluate(() => {
    const { out, tv } = window.__t;
    let n = 1152921504606846990n;
    out(n++, '\x1b[1;32mbrisel\x1b[0m:\x1b[1;34m~/work\x1b[0m$ ls --color\r\n');
    out(n++, '\x1b[34mdocs\x1b[0m  \x1b[32mbuild.sh\x1b[0m  README.md  \x1b[31merrors.log\x1b[0m\r\n');
    out(n++, 'box: ┌──┐ └──┘  Žluťoučký kůň\r\n');
    tv.focus();
  });
  await page.waitForFunction(() => window.__t.lines().some((l) => l.startsWith('box:')), null, WAIT);
  const bg = () => page.evaluate(() => getComputedStyle(window.__t.host.querySelector('.xterm-scrollable-element')).backgroundColor);
  assert.equal(await bg(), 'rgb(12, 14, 17)');
  await page.screenshot({ path: join(shots, 'terminal-dark.png') });
  await page.evaluate(() => {
    document.documentElement.dataset.theme = 'light';
    window.__t.tv.syncTheme();
  });
  await page.waitForFunction(() => getComputedStyle(window.__t.host.querySelector('.xterm-scrollable-element')).backgroundColor === 'rgb(255, 255, 255)', null, WAIT);
  await page.screenshot({ path: join(shots, 'terminal-light.png') });
  const fonts = await page.evaluate(() => document.fonts.check('13px "Cascadia Mono"'));
  assert.equal(fonts, true, 'the terminal font is loaded');
});

test('the key symbols come from the key-cap font, each as wide as a terminal cell', { skip }, async () => {
  const got = await page.evaluate(async () => {
    const keys = '\u21e7\u21ea\u2303\u2318\u2325\u2326\u232b\u238b';
    const faces = await document.fonts.load('13px "Brisel Keys"', keys);
    await document.fonts.load('13px "Cascadia Mono"', 'M');
    const ctx = document.createElement('canvas').getContext('2d');
    const width = (font, text) => { ctx.font = font; return ctx.measureText(text).width; };
    return {
      families: faces.map((f) => f.family.replace(/"/g, '')),
      keys: [...keys].map((k) => width('13px "Brisel Keys"', k)),
      cell: width('13px "Cascadia Mono"', 'M'),
    };
  });
  assert.deepEqual(got.families, ['Brisel Keys']);
  for (const w of got.keys) assert.ok(Math.abs(w - got.cell) < 0.01, `a key symbol is ${w} wide, a cell ${got.cell}`);
});

test('a program\'s progress (OSC 9;4) is the kit\'s bar over the view: its value, its tone by state, hidden when cleared', { skip }, async () => {
  const got = await page.evaluate(async () => {
    const { tv } = window.__t;
    const steps = [];
    for (const seq of ['1;40', '2;70', '3;0', '4;55', '0;0']) {
      await new Promise((resolve) => tv.term.write(`\x1b]9;4;${seq}\x07`, resolve));
      const bar = tv.el.querySelector('.term-progress');
      steps.push([bar.getAttribute('role'), bar.hidden, bar.getAttribute('aria-valuenow'), bar.className.replace(/^bt-progress term-progress ?/, ''),
        bar.querySelector('.bt-progress__bar').style.width]);
    }
    return { steps, bars: tv.el.querySelectorAll('.term-progress').length };
  });
  assert.deepEqual(got.steps, [
    ['progressbar', false, '40', '', '40%'],
    ['progressbar', false, '70', 'bt-progress--error', '70%'],
    ['progressbar', false, '100', 'bt-progress--ok', '100%'],
    ['progressbar', false, '55', 'bt-progress--muted', '55%'],
    ['progressbar', true, '0', '', '0%'],
  ]);
  assert.equal(got.bars, 1, 'one bar, moved in place');
  assert.deepEqual(warnings, []);
});
