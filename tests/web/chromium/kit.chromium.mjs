// The UI kit's runtime in headless Chromium, on the page as it is served:
// menus built with the kit's builders and shown by its runtime, with the
// real focus, keys and layout.
import assert from 'node:assert/strict';
import { test, before, after, skipReason, startPage } from './harness.mjs';

const WAIT = { timeout: 30000 };
let run, page;
const errors = [];

before(async () => {
  if (skipReason) return;
  run = await startPage('ondo-kit-', { viewport: { width: 1000, height: 700 }, hub: false });
  ({ page } = run);
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(run.url);
  await page.waitForFunction(() => !!window.__brisel_app, null, WAIT);
});

after(async () => {
  await run?.stop();
});

// A scratch area with two openers: one at the top left and one in the
// bottom right corner. `window.kit` holds the kit's modules, `window.chosen`
// the items chosen.
async function scratch() {
  await page.evaluate(async () => {
    const ui = await import('/vendor/brisel-ui/ui.js');
    const markup = await import('/vendor/brisel-ui/markup.js');
    window.kit = { ...ui, ...markup };
    for (const m of ui.menuOpen() ? [...document.querySelectorAll('body > .bt-menu')] : []) ui.hideMenu(m);
    document.getElementById('kit-scratch')?.remove();
    const box = document.createElement('div');
    box.id = 'kit-scratch';
    box.innerHTML = '<button id="top" style="position:fixed;left:20px;top:60px;z-index:5">Top</button>'
      + '<button id="corner" style="position:fixed;right:4px;bottom:4px;z-index:5">Corner</button>'
      + '<input id="elsewhere" style="position:fixed;left:20px;top:300px;z-index:5">';
    document.body.append(box);
    window.chosen = [];
    window.build = () => window.kit.menu([
      { id: 'gone', label: 'Gone', disabled: true },
      { id: 'one', label: 'One' },
      { id: 'why', label: 'Why not', disabled: true, reason: 'Not now' },
      { id: 'move', label: 'Move to…', children: [{ id: 'a', label: 'A', checked: false }, { id: 'b', label: 'B', checked: true }] },
      { id: 'kill', label: 'Kill', danger: true },
    ], { label: 'Things', onChoose: (item) => window.chosen.push(item.id) });
  });
}

const focused = () => page.evaluate(() => document.activeElement?.dataset.action ?? document.activeElement?.id ?? null);
const rect = (sel) => page.$eval(sel, (e) => JSON.parse(JSON.stringify(e.getBoundingClientRect())));

test('a menu at its opener: inside the window, arrows over the items, a sub-menu in and out, Escape back to the opener',
  { skip: skipReason }, async () => {
    await scratch();
    await page.focus('#corner');
    await page.evaluate(() => window.kit.showMenu(window.build(), document.getElementById('corner')));
    const menu = '.bt-menu:not(.bt-menu--sub)';
    const [m, opener] = [await rect(menu), await rect('#corner')];
    assert.ok(m.bottom <= opener.top - 4 + 0.5, 'no room below the corner: above its opener');
    assert.ok(m.right <= 1000 - 8 + 0.5 && m.left >= 8, 'inside the window');
    assert.equal(await page.getAttribute('#corner', 'aria-expanded'), 'true');
    assert.equal(await focused(), 'one', 'the first enabled item');
    const keys = [['ArrowDown', 'why'], ['ArrowDown', 'move'], ['ArrowDown', 'kill'], ['ArrowDown', 'one'], ['ArrowUp', 'kill'],
      ['Home', 'one'], ['End', 'kill'], ['ArrowUp', 'move']];
    for (const [key, want] of keys) {
      await page.keyboard.press(key);
      assert.equal(await focused(), want, `after ${key}`);
    }
    // into the sub-menu: beside the menu (on its left, for lack of room on the right), on the checked item
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), 'b');
    const sub = await rect('.bt-menu--sub');
    assert.ok(sub.right <= (await rect(menu)).left + 0.5, 'left of its parent');
    assert.equal(await page.getAttribute('[data-action="move"]', 'aria-expanded'), 'true');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), 'a');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(), 'move', 'ArrowLeft leaves the sub-menu for its item');
    assert.equal(await page.isVisible('.bt-menu--sub'), false);
    assert.equal(await page.isVisible(menu), true, 'the menu stays');
    await page.keyboard.press('Enter');
    assert.equal(await focused(), 'b', 'Enter opens it again');
    await page.keyboard.press('Escape');
    assert.equal(await focused(), 'move', 'Escape leaves the sub-menu only');
    await page.keyboard.press('Escape');
    assert.equal(await focused(), 'corner', 'and then the menu, back to its opener');
    assert.equal(await page.evaluate(() => [window.kit.menuOpen(), !!document.querySelector('.bt-menu')]).then(JSON.stringify), '[false,false]');
    assert.equal(await page.getAttribute('#corner', 'aria-expanded'), null);
    assert.deepEqual(await page.evaluate(() => window.chosen), []);
    assert.deepEqual(errors, []);
  });

test('a choice closes every open menu before the item acts; disabled items choose nothing', { skip: skipReason }, async () => {
  await scratch();
  await page.click('#top');
  await page.evaluate(() => window.kit.showMenu(window.build(), document.getElementById('top')));
  const [m, opener] = [await rect('.bt-menu'), await rect('#top')];
  assert.equal(Math.round(m.top), Math.round(opener.bottom + 4), 'below its opener with a 4 px gap');
  await page.click('[data-action="why"]', { force: true });
  assert.ok(await page.isVisible('.bt-menu'), 'an item with a reason can be pressed but is no choice');
  await page.click('[data-action="move"]');
  const sub = await rect('.bt-menu--sub');
  assert.ok(sub.left >= (await rect('.bt-menu:not(.bt-menu--sub)')).right - 0.5, 'right of its parent where there is room');
  // the item's action moves the focus elsewhere; closing the menus must not take it back
  await page.evaluate(() => window.kit.menuOpen() && document.querySelector('[data-action="a"]')
    .addEventListener('click', () => document.getElementById('elsewhere').focus()));
  await page.click('[data-action="a"]');
  assert.deepEqual(await page.evaluate(() => window.chosen), ['a']);
  assert.equal(await page.evaluate(() => window.kit.menuOpen()), false);
  assert.equal(await page.$('.bt-menu'), null, 'a menu the runtime put in is taken out again');
  assert.equal(await focused(), 'elsewhere');
  assert.deepEqual(errors, []);
});

test('one menu at a time; a press outside closes it; a menu at the pointer stays inside the window', { skip: skipReason }, async () => {
  await scratch();
  await page.evaluate(() => {
    window.first = window.build();
    window.kit.showMenu(window.first, document.getElementById('top'));
    window.kit.showMenu(window.build(), { x: 995, y: 690 });
  });
  assert.equal(await page.evaluate(() => [window.first.isConnected, document.querySelectorAll('.bt-menu:not(.bt-menu--sub)').length].join()), 'false,1');
  assert.equal(await page.getAttribute('#top', 'aria-expanded'), null);
  const m = await rect('.bt-menu');
  assert.ok(m.right <= 992.5 && m.bottom <= 693.5 && m.bottom >= 690, 'opened upwards and shifted in, the pointer inside its foot');
  await page.mouse.click(500, 500);
  assert.equal(await page.evaluate(() => window.kit.menuOpen()), false);
  // at a point with room: the pointer 3 px inside its corner
  await page.evaluate(() => window.kit.showMenu(window.build(), { x: 200, y: 200 }));
  const p = await rect('.bt-menu');
  assert.deepEqual([p.left, p.top], [197, 197]);
  await page.keyboard.press('Escape');
  assert.deepEqual(errors, []);
});

test('a kit opener opens its menu and closes it again', { skip: skipReason }, async () => {
  await scratch();
  await page.evaluate(() => {
    const b = document.createElement('button');
    b.id = 'opener';
    b.textContent = 'Open';
    b.setAttribute('data-bt-menu-open', 'static-menu');
    b.style.cssText = 'position:fixed;left:400px;top:60px;z-index:5';
    const m = window.kit.menu([{ id: 's1', label: 'S1' }], { id: 'static-menu' });
    m.hidden = true;
    document.getElementById('kit-scratch').append(b, m);
    window.kit.hydrate(document.getElementById('kit-scratch'));
  });
  await page.click('#opener');
  assert.equal(await page.isVisible('#static-menu'), true);
  assert.equal(await focused(), 's1');
  await page.click('#opener');
  assert.equal(await page.isVisible('#static-menu'), false);
  assert.equal(await page.$('#static-menu') !== null, true, 'a menu of the page stays in it');
  assert.deepEqual(errors, []);
});

test('a key recorder swallows the keys it records, stops on Tab, a leave or a second click, and is cancelled by Escape',
  { skip: skipReason }, async () => {
    await scratch();
    // an owner as the page is one: it draws the recorder anew on every change, the focus kept on its button
    await page.evaluate(() => {
      const box = document.createElement('div');
      box.style.cssText = 'position:fixed;left:20px;top:400px;z-index:5';
      box.innerHTML = '<span id="slot"></span><input id="after">';
      document.getElementById('kit-scratch').append(box);
      const rec = window.rec = { log: [], recording: false, seen: 0 };
      document.addEventListener('keydown', () => { rec.seen++; });
      const draw = () => {
        const root = window.kit.KeyRecorder.create({ recording: rec.recording, labels: { recording: 'Recording…' } }, {
          onStart: () => { rec.log.push('start'); rec.recording = true; draw(); },
          onChord: (c) => { rec.log.push(`chord ${c.mods} ${c.key ?? c.code}`); draw(); },
          onCancel: () => { rec.log.push('cancel'); rec.recording = false; draw(); },
          onStop: (why) => { rec.log.push(`stop ${why}`); rec.recording = false; setTimeout(draw); },
        });
        root.id = 'slot';
        const had = document.getElementById('slot');
        const focus = had.contains(document.activeElement);
        had.replaceWith(root);
        if (focus) root.querySelector('button').focus();
      };
      draw();
    });
    const button = '#slot .bt-keyrec__button';
    const state = () => page.evaluate(() => {
      const b = document.querySelector('#slot .bt-keyrec__button');
      const s = document.querySelector('#slot .bt-keyrec__status');
      return { pressed: b.getAttribute('aria-pressed'), status: s.hidden ? null : s.textContent, log: window.rec.log.splice(0), seen: window.rec.seen };
    });
    assert.deepEqual(await state(), { pressed: 'false', status: null, log: [], seen: 0 });
    await page.click(button);
    assert.deepEqual(await state(), { pressed: 'true', status: 'Recording…', log: ['start'], seen: 0 });
    await page.keyboard.down('Shift');
    await page.keyboard.press('Alt+G');
    await page.keyboard.up('Shift');
    await page.keyboard.press('Enter');
    const recorded = await state();
    assert.deepEqual(recorded.log, ['chord alt+shift g', 'chord  Enter'], 'a modifier alone records nothing; Enter is a key like any other');
    assert.deepEqual([recorded.pressed, recorded.seen], ['true', 0], 'still recording across redraws, and no key reached the page');
    await page.keyboard.press('Escape');
    assert.deepEqual((await state()).log, ['cancel']);

    await page.click(button);
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.activeElement?.id === 'after', null, WAIT);
    await page.waitForFunction(() => document.querySelector('#slot .bt-keyrec__button').getAttribute('aria-pressed') === 'false', null, WAIT);
    assert.deepEqual((await state()).log, ['start', 'stop tab'], 'Tab stops recording and moves on');

    await page.click(button);
    await page.click('#elsewhere');
    await page.waitForFunction(() => window.rec.log.length === 2, null, WAIT);
    assert.deepEqual((await state()).log, ['start', 'stop blur']);

    await page.click(button);
    await page.click(button);
    await page.waitForFunction(() => window.rec.log.length === 2, null, WAIT);
    assert.deepEqual((await state()).log, ['start', 'stop click']);
    assert.deepEqual(errors, []);
  });

test('dialogs: drawn by the kit, closed as a cancel by a press outside but not by one that only ends there; one that must be decided stays',
  { skip: skipReason }, async () => {
    await scratch();
    await page.evaluate(async () => {
      const { openConfirm, openDialog } = await import('/js/core/dialog.js');
      window.dlgs = { openConfirm, openDialog, log: [] };
    });
    await page.focus('#top');
    await page.evaluate(() => window.dlgs.openConfirm({ title: 'Close it?', message: 'It still runs.', detail: 'Kept a day.',
      onConfirm: () => window.dlgs.log.push('confirm'), onCancel: () => window.dlgs.log.push('cancel') }));
    const look = await page.$eval('dialog', (d) => ({ border: getComputedStyle(d).borderTopWidth, scrim: getComputedStyle(d, '::backdrop').backgroundColor,
      named: document.getElementById(d.getAttribute('aria-labelledby'))?.textContent, titleId: d.getAttribute('aria-labelledby') }));
    assert.deepEqual([look.border, look.scrim, look.named], ['1px', 'rgba(0, 0, 0, 0.5)', 'Close it?']);
    assert.match(look.titleId, /^brisel-dialog-title-\d+$/);
    // a press that starts on the text and is let go outside selects; it closes nothing
    const text = await rect('dialog p');
    await page.mouse.move(text.left + 2, text.top + 5);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    assert.equal(await page.$eval('dialog', (d) => d.open), true);
    await page.mouse.click(5, 5);
    await page.waitForFunction(() => !document.querySelector('dialog'), null, WAIT);
    assert.deepEqual(await page.evaluate(() => window.dlgs.log), ['cancel'], 'dismissed as a cancel, once');
    assert.equal(await focused(), 'top', 'the focus goes back');

    await page.evaluate(() => {
      const b = document.createElement('button');
      b.className = 'bt-btn';
      b.textContent = 'Decide';
      window.dlgs.held = window.dlgs.openDialog({ title: 'Decide', body: 'Pick one.', actions: [b], backdrop: true, mustDecide: true });
    });
    await page.mouse.click(5, 5);
    assert.equal(await page.$eval('dialog', (d) => d.open), true, 'a dialog that must be decided stays');
    await page.evaluate(() => window.dlgs.held.close());

    // a wide body takes the room it needs; a plain dialog keeps to a readable width
    const widths = await page.evaluate(() => {
      const body = () => Object.assign(document.createElement('div'), { style: 'width: 640px; height: 10px' });
      const wide = window.dlgs.openDialog({ title: 'Wide', body: body(), wide: true, escape: true });
      const w = [wide.el.scrollWidth <= wide.el.clientWidth && wide.el.clientWidth >= 640];
      wide.close();
      const plain = window.dlgs.openDialog({ title: 'Plain', body: 'x '.repeat(400), escape: true });
      w.push(plain.el.getBoundingClientRect().width <= 34 * 16 + 2);
      plain.close();
      return w;
    });
    assert.deepEqual(widths, [true, true]);

    // the kit's own openers and closers
    await page.evaluate(() => {
      const d = window.kit.modal({ id: 'kit-dialog', title: 'Kit', body: 'Body' });
      const close = Object.assign(document.createElement('button'), { id: 'kit-dialog-close', textContent: 'Done' });
      close.setAttribute('data-bt-modal-close', '');
      d.querySelector('.bt-modal__inner').append(close);
      const open = Object.assign(document.createElement('button'), { id: 'kit-dialog-open', textContent: 'Open' });
      open.setAttribute('data-bt-modal-open', 'kit-dialog');
      open.style.cssText = 'position:fixed;left:600px;top:60px;z-index:5';
      document.getElementById('kit-scratch').append(open, d);
      window.kit.hydrate(document.getElementById('kit-scratch'));
    });
    await page.click('#kit-dialog-open');
    assert.equal(await page.$eval('#kit-dialog', (d) => d.open), true);
    await page.click('#kit-dialog-close');
    assert.equal(await page.$eval('#kit-dialog', (d) => d.open), false);
    // where the same id stands twice, an opener opens the one nearest to it
    await page.evaluate(() => {
      const part = (n) => {
        const box = document.createElement('div');
        const open = Object.assign(document.createElement('button'), { id: `twin-open-${n}`, textContent: `Open ${n}` });
        open.setAttribute('data-bt-modal-open', 'twin');
        open.style.cssText = `position:fixed;left:${600 + n * 80}px;top:100px;z-index:5`;
        box.append(open, window.kit.modal({ id: 'twin', title: `Twin ${n}`, body: 'Body' }));
        return box;
      };
      document.getElementById('kit-scratch').append(part(1), part(2));
      window.kit.hydrate(document.getElementById('kit-scratch'));
    });
    await page.click('#twin-open-2');
    assert.deepEqual(await page.$$eval('dialog#twin', (ds) => ds.map((d) => d.open)), [false, true]);
    await page.keyboard.press('Escape');
    assert.deepEqual(errors, []);
  });

test('the page\'s controls carry the kit\'s tips, not the browser\'s own', { skip: skipReason }, async () => {
  await scratch();
  assert.deepEqual(await page.$$eval('[title]:not(option)', (xs) => xs.map((x) => x.id || x.className)), []);
  await page.hover('#theme-toggle');
  await page.waitForSelector('.bt-tip:not([hidden])', WAIT);
  assert.equal(await page.textContent('.bt-tip'), 'Toggle light/dark');
  assert.equal(await page.getAttribute('#theme-toggle', 'aria-describedby'), 'bt-tip');
  await page.mouse.move(500, 500);
  await page.waitForSelector('.bt-tip', { state: 'hidden', ...WAIT });
  assert.deepEqual(errors, []);
});

test('a field: its label names the control, its hint and error describe it, an error marks it invalid', { skip: skipReason }, async () => {
  await scratch();
  const got = await page.evaluate(() => {
    const { field, el } = window.kit;
    const box = document.getElementById('kit-scratch');
    const read = (f) => {
      box.append(f);
      const c = f.querySelector('input, select');
      return { label: c.labels[0]?.textContent ?? null, described: (c.getAttribute('aria-describedby') ?? '').split(' ').filter(Boolean)
        .map((id) => document.getElementById(id)?.textContent), invalid: c.getAttribute('aria-invalid'), radius: getComputedStyle(c).borderTopLeftRadius };
    };
    return [
      read(field({ label: 'Port', control: el('input', { class: 'bt-input' }), hint: '1 to 65535', error: 'Not a number.' })),
      read(field({ label: 'Folder', control: el('select', { class: 'bt-select', id: 'own-id', 'aria-invalid': 'true' }) })),
    ];
  });
  assert.deepEqual(got, [
    { label: 'Port', described: ['1 to 65535', 'Not a number.'], invalid: 'true', radius: '4px' },
    { label: 'Folder', described: [], invalid: null, radius: '4px' },
  ]);
  assert.deepEqual(errors, []);
});

test('icon-only buttons draw their icon, drawn ones too; a link button reads as a link; a notice\'s tone colours its edge', { skip: skipReason }, async () => {
  await scratch();
  const got = await page.evaluate(() => {
    const { iconButton, linkButton, empty, infoText, notice, el } = window.kit;
    const box = document.getElementById('kit-scratch');
    const names = ['more', 'plus', 'close', 'open', 'shut', 'wrench'];
    const buttons = names.map((icon) => iconButton({ label: icon, icon }));
    const link = linkButton({ label: 'Retry' });
    const none = empty({ text: 'Nothing to resume.' });
    const help = infoText({ text: 'Off unless you turn it on.' });
    box.append(...buttons, link, none, help);
    const ink = (b) => {
      const r = b.querySelector('.bt-ico').getBoundingClientRect();
      return r.width >= 5 && r.height >= 5;
    };
    const failed = notice({ tone: 'error', title: 'Session failed', body: [el('p', { text: 'It ended with exit code 3.' })] });
    const token = el('p', { style: 'color: var(--fg-muted); border: 1px solid var(--dead)' });
    box.append(failed, token);
    const [mine, want] = [failed, token].map((x) => getComputedStyle(x));
    return { drawn: buttons.map(ink), link: getComputedStyle(link).textDecorationLine,
      muted: [none, help].map((x) => getComputedStyle(x).color === want.color), edge: mine.borderTopColor === want.borderTopColor && mine.borderTopWidth === '1px',
      title: getComputedStyle(failed.querySelector('.bt-notice__title')).fontWeight };
  });
  assert.deepEqual(got, { drawn: [true, true, true, true, true, true], link: 'underline', muted: [true, true], edge: true, title: '600' });
  assert.deepEqual(errors, []);
});

test('a session row patches itself in place: the same element and focused button, a name being typed left alone, actions redrawn only when they change',
  { skip: skipReason }, async () => {
    await scratch();
    const got = await page.evaluate(() => {
      const { SessionRow, setRowActionDisabled } = window.kit;
      const box = document.getElementById('kit-scratch');
      const said = [];
      const base = { rid: 'm', sid: 's1', className: 'mine', name: 'alpha', place: 'proj', type: 'bash', state: 'stopped', stateLabel: 'finished',
        age: { text: '2m ago', band: 'fresh', time: 'today' }, actions: [{ id: 'start', label: 'Restart' }, { id: 'close', label: 'Close' }],
        labels: { lastActivity: 'Seen {time}' } };
      const row = SessionRow.create(base, {
        onAction: (id) => said.push(id), onOpen: () => said.push('open'),
        renameField: () => Object.assign(document.createElement('input'), { className: 'field', value: 'alp' }),
      });
      box.append(row);
      const read = () => ({ name: row.querySelector('.bt-row__name')?.textContent ?? null, state: row.querySelector('.bt-state').getAttribute('aria-label'),
        tip: row.querySelector('.bt-row__age').dataset.btTip ?? null, acts: [...row.querySelectorAll('.bt-row__actions button')].map((b) => b.textContent),
        classes: row.className, focus: document.activeElement.dataset.action ?? document.activeElement.className });
      const first = read();
      row.querySelector('[data-action="close"]').focus();
      SessionRow.update(row, { ...base, name: 'beta', unread: true, actions: [...base.actions.slice(0, 1), { id: 'close', label: 'Close', disabled: true }] });
      const patched = { ...read(), disabled: row.querySelector('[data-action="close"]').disabled };
      setRowActionDisabled(row, 'close', false);
      row.querySelector('[data-action="close"]').click();
      row.querySelector('.bt-row__main').click();
      SessionRow.update(row, { ...base, renaming: true });
      const field = row.querySelector('.field');
      field.value = 'alpha typed';
      SessionRow.update(row, { ...base, renaming: true, name: 'gamma' });
      const typing = { same: row.querySelector('.field') === field, value: field.value };
      SessionRow.update(row, { ...base, state: 'waiting', stateLabel: null, actions: [], menu: true, labels: { actions: 'Akce' } });
      return { first, patched, said, typing, same: box.lastElementChild === row, live: read(),
        menu: row.querySelector('.bt-row__menu').getAttribute('aria-label') };
    });
    assert.deepEqual(got.first, { name: 'alpha', state: 'finished', tip: 'Seen today', acts: ['Restart', 'Close'],
      classes: 'bt-row bt-row--session mine', focus: '' });
    assert.deepEqual(got.patched, { name: 'beta', state: 'finished', tip: 'Seen today', acts: ['Restart', 'Close'],
      classes: 'bt-row bt-row--session mine bt-row--unread', focus: 'close', disabled: true }, 'the focused button stays, only disabled');
    assert.deepEqual(got.said, ['close', 'open']);
    assert.deepEqual(got.typing, { same: true, value: 'alpha typed' }, 'an update leaves the field being typed in');
    assert.deepEqual(got.live, { name: 'alpha', state: 'waiting', tip: 'Last activity: today', acts: ['⋯'], classes: 'bt-row bt-row--session mine',
      focus: got.live.focus });
    assert.equal(got.menu, 'Akce');
    assert.equal(got.same, true);
    assert.deepEqual(errors, []);
  });

test('a resume row: its lead, its parts, its data kept in step by an update; no empty group of actions', { skip: skipReason }, async () => {
  await scratch();
  const got = await page.evaluate(() => {
    const { ResumeRow } = window.kit;
    const said = [];
    const row = ResumeRow.create({ kind: 'recent', className: 'mine', data: { rid: 'm', launch: 'resume' }, lead: { state: 'stopped', label: 'stopped' },
      name: 'alpha', meta: [{ part: 'type', text: 'Claude Code' }, { part: 'verb', text: null }], actions: [{ id: 'resume', label: 'Resume' }] },
    { onOpen: () => said.push('open'), onAction: (id) => said.push(id) });
    document.getElementById('kit-scratch').append(row);
    const read = () => ({ kind: row.dataset.kind, launch: row.dataset.launch ?? null, lead: row.firstElementChild.getAttribute('aria-label') ?? row.firstElementChild.textContent,
      parts: [...row.querySelectorAll('.bt-row__meta > *')].map((x) => `${x.className}:${x.textContent}`), name: row.querySelector('.bt-row__name').textContent,
      acts: row.querySelector('.bt-row__actions').hidden ? null : [...row.querySelectorAll('.bt-row__actions button')].map((b) => b.textContent),
      tabindex: row.getAttribute('tabindex'), disabled: row.getAttribute('aria-disabled'), tip: row.dataset.btTip ?? null });
    const first = read();
    row.querySelector('[data-action="resume"]').click();
    row.querySelector('.bt-row__name').click();
    ResumeRow.update(row, { data: { launch: null }, lead: { mark: '+' }, name: 'beta', meta: [{ part: 'verb', text: 'expired' }], disabled: true,
      tip: 'gone', focusable: false });
    return { first, said, second: { ...read(), same: row.isConnected } };
  });
  assert.deepEqual(got.first, { kind: 'recent', launch: 'resume', lead: 'stopped', parts: ['bt-row__type:Claude Code'], name: 'alpha', acts: ['Resume'],
    tabindex: '0', disabled: null, tip: null });
  assert.deepEqual(got.said, ['resume', 'open']);
  assert.deepEqual(got.second, { kind: 'recent', launch: null, lead: '+', parts: ['bt-row__verb:expired'], name: 'beta', acts: null,
    tabindex: null, disabled: 'true', tip: 'gone', same: true });
  assert.deepEqual(errors, []);
});

test('a machine card patches its head in place, keeping the focus; its tabs keep the focused tab when the choice moves', { skip: skipReason }, async () => {
  await scratch();
  const got = await page.evaluate(() => {
    const { ConnCard, RunnerTabs } = window.kit;
    const said = [];
    const base = { rid: 'm1', status: 'open', conn: 'open', name: 'box', summary: '1 agent', menu: true, labels: { menu: 'Stroj — {label}' } };
    const card = ConnCard.create(base, { onFold: () => said.push('fold'), onMenu: (b) => said.push(b.className.includes('menu')) });
    const strip = RunnerTabs.create({ items: [{ id: 'running', label: 'Running', count: 2 }, { id: 'open', label: 'Recent' }], selected: 'running',
      newSession: { expanded: false } }, { onTab: (id) => said.push(id), onNew: () => said.push('new') });
    card.append(strip);
    document.getElementById('kit-scratch').append(card);
    const head = () => ({ name: card.querySelector('.bt-conncard__name').textContent, conn: card.querySelector('.bt-conn').textContent,
      fold: card.querySelector('.bt-conncard__fold').getAttribute('aria-label'), lock: card.querySelector('.bt-conncard__lock').dataset.btTip ?? null,
      tools: [...card.querySelectorAll('.bt-conncard__head .bt-btn')].map((b) => b.getAttribute('aria-label')), focus: document.activeElement.className });
    const first = head();
    card.querySelector('.bt-conncard__fold').focus();
    ConnCard.update(card, { ...base, status: 'offline', conn: 'offline', name: 'box2', collapsed: true, locked: 3, menu: false, maintainer: true,
      labels: { lockedTip: '{n} tries' } });
    const second = head();
    card.querySelector('.bt-conncard__fold').click();
    card.querySelector('[data-tab="open"]').click();
    strip.querySelector('.bt-newsession').click();
    strip.querySelector('[data-tab="running"]').focus();
    RunnerTabs.update(strip, { items: [{ id: 'running', label: 'Running', count: 1 }, { id: 'open', label: 'Recent' }, { id: 'restore', label: 'Restore', count: 2, attention: true }],
      selected: 'restore', newSession: { expanded: true, disabled: true } });
    const tabs = [...strip.querySelectorAll('.bt-rtabs__tab')].map((x) => [x.dataset.tab, x.getAttribute('aria-selected'), x.textContent, x.className.includes('attention')]);
    const plus = strip.querySelector('.bt-newsession');
    return { first, second, said, tabs, focus: document.activeElement.dataset.tab, plus: [plus.getAttribute('aria-expanded'), plus.disabled, plus.textContent] };
  });
  assert.deepEqual({ ...got.first, focus: null }, { name: 'box', conn: 'connected', fold: 'Collapse', lock: null, tools: ['Collapse', 'Stroj — box'], focus: null });
  assert.deepEqual(got.second, { name: 'box2', conn: 'not reachable', fold: 'Expand', lock: '3 tries', tools: ['Expand', 'Open DU Rezezivovu'],
    focus: 'bt-btn bt-btn--sm bt-btn--icon bt-conncard__fold' }, 'the focused toggle is the same one');
  assert.deepEqual(got.said, ['fold', 'open', 'new']);
  assert.deepEqual(got.tabs, [['running', 'false', 'Running1', false], ['open', 'false', 'Recent', false], ['restore', 'true', 'Restore2', true]]);
  assert.equal(got.focus, 'running', 'the focused tab keeps the focus in the drawn strip');
  assert.deepEqual(got.plus, ['true', true, '+ New session']);
  assert.deepEqual(errors, []);
});

test('the view strip: tabs with their close buttons beside them, one tab stop, patched in place, rebuilt when a view changes; the set menu',
  { skip: skipReason }, async () => {
    await scratch();
    await page.evaluate(() => {
      const { Views } = window.kit;
      const cell = (num, state, alert = false) => ({ filled: true, num, state, alert, seen: !alert });
      window.said = [];
      window.stripData = (over = {}) => ({
        viewSets: { sets: [{ id: 'a1', name: 'Set 1' }, { id: 'b2', name: 'Set 2' }], active: 'a1' },
        views: [
          { id: 'direct', kind: 'direct', name: 'Main', state: 'working', stateLabel: 'working' },
          { id: 'ws1', kind: 'free', name: 'View 1', colour: 'var(--view-1)', selected: true, tile: { row: [cell(1, 'working'), { filled: false }] } },
          { id: 'ws2', kind: 'free', name: 'Logs', colour: 'var(--view-2)', tile: cell(1, 'waiting', true), alert: true },
        ],
        ...over,
      });
      const say = (what) => (...args) => window.said.push([what, ...args.filter((a) => typeof a !== 'object' || a?.action)]);
      window.strip = Views.create(window.stripData(), { onPick: say('pick'), onAdd: say('add'), onClose: say('close'), onViewSet: say('set') });
      document.getElementById('kit-scratch').append(window.strip);
    });
    const shape = () => page.evaluate(() => [...window.strip.querySelectorAll('.bt-views__item')].map((item) => {
      const tab = item.querySelector('[role="tab"]');
      const close = item.querySelector('.bt-views__close');
      return [tab.dataset.view, tab.getAttribute('aria-selected'), tab.tabIndex, close ? [close.getAttribute('aria-label'), tab.contains(close)] : null];
    }));
    assert.deepEqual(await shape(), [
      ['direct', 'false', -1, null],
      ['ws1', 'true', 0, ['Close view “View 1”', false]],
      ['ws2', 'false', -1, ['Close view “Logs”', false]],
    ]);
    // the close button is a control of its own, read by its name beside the tab
    const tree = await page.locator('#kit-scratch .bt-views__list').ariaSnapshot();
    assert.match(tree, /- button "Close view “Logs”"/, tree);
    await page.click('#kit-scratch .bt-views__item:has([data-view="ws2"]) .bt-views__close');
    await page.click('#kit-scratch .bt-views__tab[data-view="direct"]');
    await page.click('#kit-scratch .bt-views__add');
    assert.deepEqual(await page.evaluate(() => window.said), [['close', 'ws2'], ['pick', 'direct'], ['add']]);
    // the arrows move the focus along the tabs, not the choice; Enter picks
    await page.focus('#kit-scratch .bt-views__tab[data-view="ws1"]');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.view), 'direct', 'wraps at the end');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    assert.deepEqual((await page.evaluate(() => window.said)).at(-1), ['pick', 'ws2']);
    // new states and selection: the same tabs, the focus kept
    const same = await page.evaluate(() => {
      const before = [...window.strip.querySelectorAll('.bt-views__tab')];
      const d = window.stripData();
      d.views[0].state = 'waiting';
      d.views[1].selected = false;
      d.views[2].selected = true;
      d.views[1].tile = { col: [{ filled: true, num: 1, state: 'dead' }, { filled: true, num: 2, state: 'working' }] };
      window.kit.Views.update(window.strip, d);
      const after = [...window.strip.querySelectorAll('.bt-views__tab')];
      return { same: before.every((t, i) => t === after[i]), focus: document.activeElement.dataset.view,
        glyph: window.strip.querySelector('.bt-views__glyph .bt-state').className,
        cells: [...after[1].querySelectorAll('.bt-viewcell')].map((c) => [c.textContent, c.dataset.state]),
        selected: after.map((t) => t.getAttribute('aria-selected')) };
    });
    assert.deepEqual(same, { same: true, focus: 'ws2', glyph: 'bt-state bt-state--waiting', cells: [['1', 'dead'], ['2', 'working']],
      selected: ['false', 'false', 'true'] });
    // a renamed view: drawn anew, the focus on the same view's tab
    const renamed = await page.evaluate(() => {
      const before = window.strip.querySelector('[data-view="ws2"]');
      const d = window.stripData();
      d.views[2].name = 'Builds';
      window.kit.Views.update(window.strip, d);
      const tab = window.strip.querySelector('[data-view="ws2"]');
      return [tab === before, tab.querySelector('.bt-views__name').textContent, document.activeElement === tab];
    });
    assert.deepEqual(renamed, [false, 'Builds', true]);
    // the set switcher: named by its set, its menu on the set on screen, a choice said
    assert.equal(await page.getAttribute('#kit-scratch .bt-viewsets', 'aria-label'), 'View set: Set 1');
    await page.click('#kit-scratch .bt-viewsets');
    assert.deepEqual(await page.$$eval('.bt-menu [role="menuitemradio"]', (xs) => xs.map((x) => [x.textContent, x.getAttribute('aria-checked')])),
      [['Set 1', 'true'], ['Set 2', 'false']]);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Set 1');
    await page.click('.bt-menu [data-action="new-current"]');
    await page.click('#kit-scratch .bt-viewsets');
    await page.click('.bt-menu [data-action="pick"]:has-text("Set 2")');
    assert.deepEqual((await page.evaluate(() => window.said)).slice(-2),
      [['set', { action: 'new', from: 'current' }], ['set', { action: 'pick', id: 'b2' }]]);
    assert.deepEqual(errors, []);
  });

test('a folder picker: the tree is one tab stop the arrows walk, "Loading…" only after a moment, redrawn in place with the focus kept',
  { skip: skipReason }, async () => {
    await scratch();
    await page.evaluate(() => {
      const { FolderPicker } = window.kit;
      window.said = [];
      window.pickData = {
        kind: 'dir', roots: [{ path: '/w', label: 'Work' }, { path: '/h', label: 'Home' }], root: '/w', cwd: null, open: new Set(['/w']),
        listings: new Map([['/w', { entries: [{ name: 'a', path: '/w/a' }, { name: 'b', path: '/w/b' }] }]]),
      };
      const say = (what) => (...args) => window.said.push([what, ...args]);
      window.picker = FolderPicker.create(window.pickData, { onSelect: say('select'), onChoose: say('choose'), onToggle: say('toggle'),
        onRoot: say('root') });
      document.getElementById('kit-scratch').append(window.picker);
    });
    const items = () => page.$$eval('#kit-scratch .bt-ftree__item', (xs) => xs.map((x) => [x.dataset.id, x.getAttribute('aria-expanded'), x.tabIndex]));
    assert.deepEqual(await items(), [['/w', 'true', 0], ['/w/a', 'false', -1], ['/w/b', 'false', -1]]);
    const focused = () => page.evaluate(() => document.activeElement.dataset.id ?? null);
    await page.focus('#kit-scratch .bt-ftree__item[data-id="/w"]');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), '/w/b');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(), '/w', 'Left on a shut item goes to its parent');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), '/w/a', 'Right on an open item goes to its first child');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press(' ');
    await page.keyboard.press('Enter');
    await page.click('#kit-scratch .bt-ftree__row[data-path="/w/b"] .bt-ftree__toggle');
    await page.dblclick('#kit-scratch .bt-ftree__row[data-path="/w/b"] .bt-ftree__name');
    await page.click('#kit-scratch .bt-fpick__root[data-root="/h"]');
    assert.deepEqual(await page.evaluate(() => window.said), [['toggle', '/w/a', true], ['select', '/w/a', 'dir'], ['choose', '/w/a', 'dir'],
      ['toggle', '/w/b', true], ['select', '/w/b', 'dir'], ['select', '/w/b', 'dir'], ['choose', '/w/b', 'dir'], ['root', '/h']]);
    // opened and loading: the same items, the focus kept, "Loading…" only after 150 ms
    await page.focus('#kit-scratch .bt-ftree__item[data-id="/w/a"]');
    const loading = await page.evaluate(async () => {
      const before = [...window.picker.querySelectorAll('.bt-ftree__item')];
      window.pickData.open.add('/w/a');
      window.pickData.cwd = '/w/a';
      window.pickData.listings.set('/w/a', { loading: true });
      window.kit.FolderPicker.update(window.picker, window.pickData);
      const note = () => window.picker.querySelector('.bt-ftree__item[data-id="/w/a"] .bt-fpick__note');
      const early = note().hidden;
      await new Promise((r) => setTimeout(r, 400));
      const after = [...window.picker.querySelectorAll('.bt-ftree__item')];
      return { same: before.every((x, i) => x === after[i]), focus: document.activeElement.dataset.id, early, late: note().hidden,
        text: note().textContent, chosen: window.picker.querySelector('.bt-fpick__chosen').textContent,
        selected: after.filter((x) => x.getAttribute('aria-selected') === 'true').map((x) => x.dataset.id) };
    });
    assert.deepEqual(loading, { same: true, focus: '/w/a', early: true, late: false, text: 'Loading…', chosen: '/w/a', selected: ['/w/a'] });
    // an answer: its folders one level down; an error: the reason and a retry
    const answered = await page.evaluate(() => {
      window.pickData.listings.set('/w/a', { entries: [{ name: 'deep', path: '/w/a/deep' }] });
      window.pickData.listings.set('/w/b', { error: 'No answer' });
      window.pickData.open.add('/w/b');
      window.kit.FolderPicker.update(window.picker, window.pickData);
      const row = window.picker.querySelector('.bt-ftree__row[data-path="/w/a/deep"]');
      return [row.style.getPropertyValue('--depth'), window.picker.querySelector('.bt-fpick__note--error').textContent, document.activeElement.dataset.id];
    });
    assert.deepEqual(answered, ['2', 'No answer Retry', '/w/a']);
    assert.deepEqual(errors, []);
  });

test('a settings shell: a click goes where its item leads, the current mark moves without drawing the rail again; a page head skips missing lines',
  { skip: skipReason }, async () => {
    await scratch();
    const got = await page.evaluate(() => {
      const { SettingsShell, settingsPanel, settingsPage } = window.kit;
      const said = [];
      const groups = [{ id: 'general', label: 'General', items: [{ id: 'appearance', label: 'Appearance' }] },
        { id: 'connections', label: 'Connections', items: [{ id: 'ssh', label: 'SSH', go: 'ssh:book',
          children: [{ id: 'ssh:book', label: 'Book' }, { id: 'ssh:defaults', label: 'Default profile' }] }] }];
      const shell = SettingsShell.create({ groups, current: 'appearance', labels: { nav: 'Sekce' } }, { onNavigate: (id) => said.push(id) });
      document.getElementById('kit-scratch').append(shell);
      const marked = () => [...shell.querySelectorAll('[aria-current="page"]')].map((b) => b.dataset.nav);
      const first = marked();
      const ssh = shell.querySelector('[data-nav="ssh"]');
      ssh.focus();
      ssh.click();
      shell.querySelector('[data-nav="ssh:defaults"]').click();
      SettingsShell.update(shell, { groups, current: 'ssh:book' });
      const moved = { marked: marked(), same: shell.querySelector('[data-nav="ssh"]') === ssh, focus: document.activeElement === ssh };
      SettingsShell.update(shell, { groups: [groups[0]], current: 'appearance' });
      const head = settingsPage({ title: 'Keys', lead: ['One', null, 'Two'] });
      return { first, said, moved, after: [...shell.querySelectorAll('.bt-settingsshell__item')].map((b) => b.dataset.nav),
        nav: shell.querySelector('nav').getAttribute('aria-label'), panel: settingsPanel(shell).className,
        head: [...head.children].map((c) => `${c.tagName}:${c.textContent}`) };
    });
    assert.deepEqual(got, { first: ['appearance'], said: ['ssh:book', 'ssh:defaults'],
      moved: { marked: ['ssh', 'ssh:book'], same: true, focus: true }, after: ['appearance'], nav: 'Sekce',
      panel: 'bt-settingsshell__panel', head: ['H2:Keys', 'P:One', 'P:Two'] });
    assert.deepEqual(errors, []);
  });

test('a pane bar patches itself in place: its focused button and what stands in its find place stay', { skip: skipReason }, async () => {
  await scratch();
  const got = await page.evaluate(() => {
    const { Sessionbar } = window.kit;
    const said = [];
    const bar = Sessionbar.create({ num: 2, state: 'working', name: 'alpha', type: 'weird', detail: false },
      { onDetail: () => said.push('detail'), onMenu: (b) => said.push(b.getAttribute('aria-label')) });
    document.getElementById('kit-scratch').append(bar);
    const find = document.createElement('input');
    bar.querySelector('.bt-sessionbar__find').append(find);
    const read = () => ({ num: bar.querySelector('.bt-sessionbar__num').hidden ? null : bar.querySelector('.bt-sessionbar__num').textContent,
      state: bar.querySelector('.bt-state').getAttribute('aria-label'), name: bar.querySelector('.bt-sessionbar__name').textContent,
      type: bar.querySelector('.bt-sessionbar__type').textContent, face: bar.querySelector('.bt-sessionbar__face').hidden ? null
        : [bar.querySelector('.bt-sessionbar__face').getAttribute('aria-pressed'), bar.querySelector('.bt-sessionbar__face').dataset.btTip],
      find: bar.querySelector('.bt-sessionbar__find').firstElementChild === find, focus: document.activeElement.className });
    const first = read();
    bar.querySelector('.bt-sessionbar__face').focus();
    Sessionbar.update(bar, { num: 0, state: 'waiting', stateLabel: 'čeká', name: 'beta', type: 'weird', detail: true, labels: { back: 'Zpět' } });
    const second = read();
    bar.querySelector('.bt-sessionbar__face').click();
    bar.querySelector('.bt-sessionbar__menu').click();
    Sessionbar.update(bar, { state: 'dead', name: '(empty)' });
    return { first, second, said, third: read() };
  });
  assert.deepEqual(got.first, { num: '2', state: 'working', name: 'alpha', type: 'weird', face: ['false', 'Detail & settings'], find: true, focus: got.first.focus });
  assert.deepEqual(got.second, { num: null, state: 'čeká', name: 'beta', type: 'weird', face: ['true', 'Zpět'], find: true, focus: 'bt-sessionbar__face' });
  assert.deepEqual(got.said, ['detail', 'Session actions']);
  assert.deepEqual({ ...got.third, focus: null }, { num: null, state: 'dead', name: '(empty)', type: '', face: null, find: true, focus: null });
  assert.deepEqual(errors, []);
});

test('an empty pane: a machine to choose, its panels as disclosures, its sessions to pick; only the hint without the right to act',
  { skip: skipReason }, async () => {
    await scratch();
    const got = await page.evaluate(() => {
      const { EmptyPane } = window.kit;
      const said = [];
      const runners = [{ rid: 'a', label: 'A' }, { rid: 'b', label: 'B' }];
      const pane = EmptyPane.create({ may: true, runners, rid: 'b', panel: 'new' }, {
        onRunner: (rid) => said.push(`runner ${rid}`), onPanel: (p) => said.push(`panel ${p}`), onPick: (sid) => said.push(`pick ${sid}`),
        onClose: () => said.push('close'), composer: (c, rid) => c.append(`composer of ${rid}`),
      });
      document.getElementById('kit-scratch').append(pane);
      const read = () => ({ runner: pane.querySelector('select')?.value ?? null,
        tabs: [...pane.querySelectorAll('.bt-emptypane__tab')].map((b) => `${b.dataset.panel}:${b.getAttribute('aria-expanded')}`),
        panel: pane.querySelector('.bt-emptypane__panel')?.textContent ?? null,
        picks: [...pane.querySelectorAll('.bt-emptypane__pick')].map((b) => [b.dataset.sid, b.querySelector('.bt-state').getAttribute('aria-label'), b.textContent.trim()]),
        hints: [...pane.querySelectorAll('.bt-emptypane__hint, .bt-emptypane__none')].map((p) => p.textContent) });
      const first = read();
      pane.querySelector('[data-panel="new"]').click();
      pane.querySelector('[data-panel="open"]').click();
      const select = pane.querySelector('select');
      select.value = 'a';
      select.dispatchEvent(new Event('change'));
      EmptyPane.update(pane, { may: true, runners, rid: 'a', panel: 'open', sessions: [{ sid: 's1', name: 'one', state: 'waiting' }] });
      const open = read();
      pane.querySelector('.bt-emptypane__pick').click();
      EmptyPane.update(pane, { may: true, runners: runners.slice(0, 1), rid: 'a', panel: 'open', sessions: [], labels: { noSessions: 'Nic' } });
      const none = read();
      pane.querySelector('.bt-emptypane__close').click();
      EmptyPane.update(pane, { may: false, runners, rid: 'a', panel: 'open' });
      return { first, open, none, said, readOnly: read() };
    });
    assert.deepEqual(got.first, { runner: 'b', tabs: ['new:true', 'open:false'], panel: 'composer of b', picks: [],
      hints: ['Or drag a session here from the sidebar'] });
    assert.deepEqual(got.open, { runner: 'a', tabs: ['new:false', 'open:true'], panel: null, picks: [['s1', 'waiting', 'one']],
      hints: ['Or drag a session here from the sidebar'] });
    assert.deepEqual(got.none, { runner: null, tabs: ['new:false', 'open:true'], panel: null, picks: [], hints: ['Nic', 'Or drag a session here from the sidebar'] });
    assert.deepEqual(got.said, ['panel null', 'panel open', 'runner a', 'pick s1', 'close']);
    assert.deepEqual(got.readOnly, { runner: null, tabs: [], panel: null, picks: [], hints: ['Drag a session here from the sidebar'] });
    assert.deepEqual(errors, []);
  });

test('a detail panel: labels beside their values, an update patches the fields and keeps its actions, the reason only without actions',
  { skip: skipReason }, async () => {
    await scratch();
    const got = await page.evaluate(() => {
      const { DetailPanel } = window.kit;
      const said = [];
      const fields = (state) => [{ id: 'where', label: 'Where', value: 'On this machine' }, { id: 'state', label: 'State', value: state, quiet: true }];
      const actions = [{ id: 'fork', label: 'Open as new', primary: true }, { id: 'grab', label: 'Take over', danger: true }];
      const panel = DetailPanel.create({ title: 'nightly', state: 'running', fields: fields('running'), actions, why: 'unused' },
        { onAction: (a) => said.push(a.id) });
      document.getElementById('kit-scratch').append(panel);
      const box = (sel) => panel.querySelector(sel).getBoundingClientRect();
      const beside = box('[data-field="where"] dd').left > box('[data-field="where"] dt').right
        && Math.abs(box('[data-field="where"] dd').top - box('[data-field="where"] dt').top) < 2;
      const grab = panel.querySelector('[data-action="grab"]');
      grab.focus();
      const dd = panel.querySelector('[data-field="state"] dd');
      DetailPanel.update(panel, { title: 'nightly', state: 'waiting', fields: fields('waiting'), actions });
      const kept = { same: panel.querySelector('[data-field="state"] dd') === dd, text: dd.textContent, focus: document.activeElement === grab,
        state: panel.dataset.state, why: panel.querySelector('.bt-detail__why').hidden };
      grab.click();
      DetailPanel.update(panel, { title: 'nightly', fields: fields('done'), actions: [], why: 'Its folder does not exist on this machine.' });
      return { beside, kept, said, classes: [...panel.querySelectorAll('.bt-detail__actions button')].length,
        why: [panel.querySelector('.bt-detail__why').hidden, panel.querySelector('.bt-detail__why').textContent],
        variants: [...grab.classList].filter((c) => c.startsWith('bt-btn--')) };
    });
    assert.deepEqual(got, { beside: true, kept: { same: true, text: 'waiting', focus: true, state: 'waiting', why: true }, said: ['grab'], classes: 0,
      why: [false, 'Its folder does not exist on this machine.'], variants: ['bt-btn--danger', 'bt-btn--sm'] });
    // an SSH session's detail lists where it is connected
    const conn = await page.evaluate(async () => {
      const { buildSessionDetail } = await import('/js/core/session-detail.js');
      const d = buildSessionDetail({ stateWord: 'running', sid: 's1', needsParams: true, target: 'deploy@[fe80::1]:2222' }, { el: window.kit.el });
      return [...[...d.querySelectorAll('dl')].at(-1).querySelectorAll('.bt-detail__field')].map((f) => f.textContent);
    });
    assert.deepEqual(conn, ['Hostfe80::1', 'Userdeploy', 'Port2222']);
    assert.deepEqual(errors, []);
  });

test('a busy button: marked busy, disabled, a spinner the heartbeat turns, its busy label; then all as it was', { skip: skipReason }, async () => {
  await scratch();
  const got = await page.evaluate(async () => {
    const { button, iconButton, setButtonBusy, setButtonLabel } = window.kit;
    const box = document.getElementById('kit-scratch');
    const plain = button({ label: 'Resume all', icon: 'plus' });
    const off = button({ label: 'Save', disabled: true });
    const ico = iconButton({ label: 'Actions', icon: 'more' });
    box.append(plain, off, ico);
    const read = (b) => [b.getAttribute('aria-busy'), b.disabled, b.textContent, [...b.children].map((c) => c.className),
      b.getAttribute('aria-label')];
    const busy = [setButtonBusy(plain, true, { label: 'Resuming…' }), setButtonBusy(off, true), setButtonBusy(ico, true, { label: 'Working' })].map(read);
    setButtonBusy(plain, true, { label: 'Resuming… 2' });
    // the page's clock runs for what the page holds: a busy button it draws
    const { capability } = await import('/js/core/registry.js');
    capability('heartbeat').beatWhileBusy(box);
    const spin = plain.querySelector('.bt-spinner');
    const turns = new Set();
    const t0 = performance.now();
    while (turns.size < 2 && performance.now() - t0 < 20000) {
      turns.add(getComputedStyle(spin).transform);
      await new Promise((r) => setTimeout(r, 60));
    }
    const spare = window.kit.spinner();
    const bar = window.kit.progress({ value: 5 });
    box.append(spare, bar);
    spare.hidden = true;
    bar.hidden = true;
    const hiddenShown = [spare, bar].map((x) => x.getBoundingClientRect().width);
    const back = [setButtonBusy(plain, false), setButtonBusy(off, false), setButtonBusy(ico, false)].map(read);
    setButtonLabel(plain, 'Resume 3');
    return { busy, back, hiddenShown, turned: turns.size >= 2, relabelled: read(plain), born: read(button({ label: 'Resuming…', busy: true })) };
  });
  assert.deepEqual(got.busy, [
    ['true', true, '+Resuming…', ['bt-spinner', 'bt-ico bt-ico--plus'], null],
    ['true', true, 'Save', ['bt-spinner'], null],
    ['true', true, '\u22ef', ['bt-spinner', 'bt-ico bt-ico--more'], 'Working'],
  ]);
  assert.equal(got.turned, true, 'the spinner turns with the heartbeat');
  assert.deepEqual(got.hiddenShown, [0, 0], 'a hidden spinner or bar takes no room');
  assert.deepEqual(got.back, [
    [null, false, '+Resume all', ['bt-ico bt-ico--plus'], null],
    [null, true, 'Save', [], null],
    [null, false, '\u22ef', ['bt-ico bt-ico--more'], 'Actions'],
  ], 'the first busy label is forgotten, the own label and disabled state come back');
  assert.deepEqual(got.relabelled, [null, false, '+Resume 3', ['bt-ico bt-ico--plus'], null], 'a new label keeps the icon');
  assert.deepEqual(got.born, ['true', true, 'Resuming…', ['bt-spinner'], null]);
  assert.deepEqual(errors, []);
});

test('a confirmation with work to do: the confirm button is busy and the dialog stays until the work settles', { skip: skipReason }, async () => {
  await scratch();
  await page.evaluate(async () => {
    const { openConfirm } = await import('/js/core/dialog.js');
    window.work = { log: [] };
    window.work.done = new Promise((r) => { window.work.finish = r; });
    openConfirm({ title: 'Delete it?', message: 'It cannot be undone.', confirmText: 'Delete', danger: true,
      confirmWith: () => window.work.done.then(() => window.work.log.push('worked')), onCancel: () => window.work.log.push('cancel') });
  });
  const read = () => page.$eval('dialog', (d) => ({
    text: [...d.querySelectorAll('.bt-modal__title, .bt-modal__text')].map((x) => x.textContent),
    detail: d.querySelector('.bt-modal__detail').hidden,
    buttons: [...d.querySelectorAll('.bt-modal__actions button')].map((b) => [b.textContent, b.className, b.disabled, b.getAttribute('aria-busy')]),
    focus: document.activeElement.textContent,
  }));
  assert.deepEqual(await read(), { text: ['Delete it?', 'It cannot be undone.'], detail: true, focus: 'Cancel',
    buttons: [['Cancel', 'bt-btn bt-modal__cancel', false, null], ['Delete', 'bt-btn bt-modal__confirm bt-btn--danger', false, null]] });
  await page.click('.bt-modal__confirm');
  const busy = await read();
  assert.deepEqual(busy.buttons, [['Cancel', 'bt-btn bt-modal__cancel', true, null], ['Delete', 'bt-btn bt-modal__confirm bt-btn--danger', true, 'true']]);
  // the page's clock turns the busy button's spinner
  await page.waitForFunction(() => document.documentElement.hasAttribute('data-beat'), null, WAIT);
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 5);
  assert.equal(await page.$eval('dialog', (d) => d.open), true, 'neither Escape nor a press outside takes it away while it works');
  await page.evaluate(() => window.work.finish());
  await page.waitForFunction(() => !document.querySelector('dialog'), null, WAIT);
  assert.deepEqual(await page.evaluate(() => window.work.log), ['worked']);
  await page.waitForFunction(() => !document.documentElement.hasAttribute('data-beat'), null, WAIT);
  assert.deepEqual(errors, []);
});

test('folds: a press folds and unfolds what the control names and says so; the owner sets it quietly', { skip: skipReason }, async () => {
  await scratch();
  const got = await page.evaluate(() => {
    const { el, hydrate, setFolded, isFolded, foldTargetOf } = window.kit;
    const box = document.getElementById('kit-scratch');
    const named = el('button', { type: 'button', 'data-bt-fold': 'fold-body', 'aria-expanded': 'false', style: 'position:fixed;left:20px;top:400px;z-index:5' }, 'Log');
    const body = el('div', { id: 'fold-body' }, 'lines');
    const next = el('button', { type: 'button', 'data-bt-fold': '' }, 'More');
    const after = el('div', { hidden: true }, 'more');
    box.append(named, el('p', {}, 'between'), body, next, after);
    const said = [];
    box.addEventListener('bt:fold', (e) => said.push([e.target.textContent, e.detail.folded]));
    hydrate(box);
    const read = () => [named.getAttribute('aria-expanded'), body.hidden, named.getAttribute('aria-controls'), isFolded(next), after.hidden];
    const start = read();
    named.click();
    next.click();
    const pressed = read();
    setFolded(named, true);
    const quiet = read();
    setFolded(next, true, { announce: true });
    return { start, pressed, quiet, end: read(), said, targets: [foldTargetOf(named) === body, foldTargetOf(next) === after] };
  });
  assert.deepEqual(got.start, ['false', true, 'fold-body', true, true], 'it starts as the control says, else as its target is shown');
  assert.deepEqual(got.pressed, ['true', false, 'fold-body', false, false]);
  assert.deepEqual(got.quiet, ['false', true, 'fold-body', false, false]);
  assert.deepEqual(got.end, ['false', true, 'fold-body', true, true]);
  assert.deepEqual(got.said, [['Log', false], ['More', false], ['More', true]], 'presses and announced changes only');
  assert.deepEqual(got.targets, [true, true]);
  assert.deepEqual(errors, []);
});

test('scroll fades: a scroller fades at the edges with content past them, across and down; the sidebar has them', { skip: skipReason }, async () => {
  await scratch();
  await page.evaluate(() => {
    const { el, hydrate } = window.kit;
    const down = el('div', { id: 'fade-y', 'data-bt-fade': '', style: 'position:fixed;left:20px;top:400px;width:200px;height:100px;overflow:auto;z-index:5' },
      el('div', { style: 'height:300px' }));
    const across = el('div', { id: 'fade-x', 'data-bt-fade': 'x', style: 'position:fixed;left:300px;top:400px;width:100px;height:50px;overflow:auto;z-index:5' },
      el('div', { style: 'width:300px;height:10px' }));
    document.getElementById('kit-scratch').append(down, across);
    hydrate(document.getElementById('kit-scratch'));
  });
  const edges = (id) => page.$eval(`#${id}`, (x) => ['start', 'end'].filter((k) => x.classList.contains(`bt-fade--${k}`)).join(' '));
  const waitEdges = async (id, want) => {
    await page.waitForFunction(([i, w]) => ['start', 'end'].filter((k) => document.getElementById(i).classList.contains(`bt-fade--${k}`)).join(' ') === w,
      [id, want], WAIT).catch(() => {});
    return edges(id);
  };
  assert.equal(await waitEdges('fade-y', 'end'), 'end');
  assert.equal(await waitEdges('fade-x', 'end'), 'end');
  assert.match(await page.$eval('#fade-y', (x) => getComputedStyle(x).maskImage || getComputedStyle(x).webkitMaskImage), /linear-gradient/);
  await page.$eval('#fade-y', (x) => { x.scrollTop = 100; });
  assert.equal(await waitEdges('fade-y', 'start end'), 'start end');
  await page.$eval('#fade-y', (x) => { x.scrollTop = 200; });
  assert.equal(await waitEdges('fade-y', 'start'), 'start');
  await page.$eval('#fade-x', (x) => { x.scrollLeft = 200; });
  assert.equal(await waitEdges('fade-x', 'start'), 'start');
  await page.$eval('#fade-y', (x) => { x.firstChild.style.height = '50px'; x.firstChild.replaceWith(x.firstChild.cloneNode()); });
  assert.equal(await waitEdges('fade-y', ''), '', 'content that now fits fades nowhere');
  assert.equal(await page.$eval('#fade-y', (x) => getComputedStyle(x).maskImage || getComputedStyle(x).webkitMaskImage), 'none');
  // the sidebar is a fading scroller of the page: made longer than it is high (by its padding, which its
  // redraws leave alone) it fades at its foot
  await page.evaluate(() => { document.getElementById('sidebar').style.paddingBottom = '3000px'; });
  assert.equal(await waitEdges('sidebar', 'end'), 'end');
  await page.evaluate(() => { document.getElementById('sidebar').style.paddingBottom = ''; });
  assert.deepEqual(errors, []);
});

test('in-place rename: a double click or F2 opens the field, Enter sends the new name, Escape and an unchanged or empty name send none',
  { skip: skipReason }, async () => {
    await scratch();
    await page.evaluate(() => {
      const { el, hydrate } = window.kit;
      // the name inside a tab that acts on its own keys and presses, as the page's are
      const tab = el('button', { type: 'button', id: 'edit-tab', style: 'position:fixed;left:20px;top:400px;z-index:5' },
        el('span', { id: 'edit-name', tabindex: '0', 'data-bt-edit': 'View name' }, 'Builds'));
      window.edits = { renames: [], tab: [] };
      for (const type of ['click', 'keydown']) tab.addEventListener(type, (e) => window.edits.tab.push(e.type === 'keydown' ? e.key : type));
      document.getElementById('kit-scratch').append(tab);
      document.getElementById('kit-scratch').addEventListener('bt:rename', (e) => {
        window.edits.renames.push([e.detail.previous, e.detail.name]);
        if (e.detail.name === 'Mine') e.preventDefault();
      });
      hydrate(document.getElementById('kit-scratch'));
    });
    const field = '#kit-scratch .bt-edit__field';
    const look = () => page.evaluate(() => ({ name: document.getElementById('edit-name').textContent, hidden: document.getElementById('edit-name').hidden,
      field: !!document.querySelector('.bt-edit__field'), renames: window.edits.renames.splice(0), tab: window.edits.tab.splice(0) }));
    await page.dblclick('#edit-name');
    await page.waitForSelector(field, WAIT);
    assert.deepEqual(await page.$eval(field, (f) => [f.value, f.selectionStart, f.selectionEnd, document.activeElement === f, f.getAttribute('aria-label')]),
      ['Builds', 0, 6, true, 'View name'], 'the field has the focus and the name selected');
    assert.equal((await look()).hidden, true);
    await page.keyboard.type('Nightly builds');
    await page.keyboard.press('Enter');
    assert.deepEqual(await look(), { name: 'Nightly builds', hidden: false, field: false, renames: [['Builds', 'Nightly builds']], tab: [] },
      'the space was typed, and no key of the field reached the tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'edit-name', 'the focus comes back to the name');
    for (const [how, keys, want] of [
      ['Escape', ['X', 'Escape'], []],
      ['unchanged', ['Enter'], []],
      ['empty', ['Backspace', 'Enter'], []],
    ]) {
      await page.focus('#edit-name');
      await page.keyboard.press('F2');
      await page.waitForSelector(field, WAIT);
      for (const k of keys) await page.keyboard.press(k);
      const got = await look();
      assert.deepEqual([got.name, got.field, got.renames], ['Nightly builds', false, want], how);
    }
    // an owner that draws the name itself keeps it; leaving the field commits too
    await page.evaluate(() => document.getElementById('edit-name').dispatchEvent(new CustomEvent('bt:edit')));
    await page.waitForSelector(field, WAIT);
    await page.keyboard.type('Mine');
    await page.click('#elsewhere');
    const kept = await look();
    assert.deepEqual([kept.name, kept.field, kept.renames], ['Nightly builds', false, [['Nightly builds', 'Mine']]]);
    assert.deepEqual(errors, []);
  });

test('notices: a solid one is filled with its tone, a stacked one sets its actions one under another', { skip: skipReason }, async () => {
  await scratch();
  const got = await page.evaluate(() => {
    const { notice, button } = window.kit;
    const box = document.getElementById('kit-scratch');
    const make = (o) => notice({ title: 'T', actions: [button({ label: 'Forget the old key and reconnect' }), button({ label: 'Close' })], ...o });
    const [plain, solid, stacked] = [make({ tone: 'accent' }), make({ tone: 'accent', solid: true }), make({ tone: 'error', stacked: true })];
    box.append(plain, solid, stacked);
    const acts = (n) => [...n.querySelectorAll('.bt-btn')].map((b) => Math.round(b.getBoundingClientRect().left));
    return { grounds: [plain, solid].map((n) => getComputedStyle(n).backgroundColor), rows: [acts(plain), acts(stacked)] };
  });
  assert.notEqual(got.grounds[0], got.grounds[1]);
  assert.ok(got.rows[0][1] > got.rows[0][0], 'side by side in a plain notice');
  assert.equal(got.rows[1][0], got.rows[1][1], 'one under another when stacked');
  assert.deepEqual(errors, []);
});

test('a split: its divider dragged keeps each side 80 px wide, the arrows of its direction step it, nested splits say only their own',
  { skip: skipReason }, async () => {
    await scratch();
    await page.evaluate(() => {
      const { split, el } = window.kit;
      const inner = split({ dir: 'col', ratio: 0.5, a: el('div', { text: 'b1' }), b: el('div', { text: 'b2' }) });
      window.outer = split({ dir: 'row', ratio: 0.5, a: el('div', { text: 'a' }), b: inner });
      Object.assign(window.outer.style, { position: 'fixed', left: '100px', top: '100px', width: '600px', height: '400px' });
      window.said = [];
      for (const [name, s] of [['outer', window.outer], ['inner', inner]]) {
        s.addEventListener('bt:paneresize', (e) => { if (e.target === s) window.said.push([name, e.detail.ratio]); });
      }
      document.getElementById('kit-scratch').append(window.outer);
    });
    const divider = '#kit-scratch .bt-split--row > .bt-split__divider';
    const d = await rect(divider);
    await page.mouse.move(d.left + d.width / 2, d.top + 50);
    await page.mouse.down();
    await page.mouse.move(120, d.top + 50, { steps: 4 });
    await page.mouse.up();
    const width = await page.evaluate(() => window.outer.firstElementChild.getBoundingClientRect().width);
    assert.ok(Math.abs(width - 80) < 3, `the first side keeps 80 px (${width})`);
    await page.focus('#kit-scratch .bt-split--col > .bt-split__divider');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    const said = await page.evaluate(() => window.said);
    assert.deepEqual([said.at(-2)[0], Math.abs(said.at(-2)[1] - 80 / 600) < 0.01, said.at(-1)], ['outer', true, ['inner', 0.53]],
      'the column steps on Down only, and the row hears nothing of it');
    assert.equal(await page.getAttribute('#kit-scratch .bt-split--col > .bt-split__divider', 'aria-valuenow'), '53');
    assert.deepEqual(errors, []);
  });

test('chips, badge buttons and pick buttons: what they say and how they are read, patched in place', { skip: skipReason }, async () => {
  await scratch();
  const got = await page.evaluate(() => {
    const { chipRow, BadgeButton, PickButton, typeMark } = window.kit;
    const box = document.getElementById('kit-scratch');
    const picked = [];
    const row = chipRow({ label: 'Show', onPick: (v) => picked.push(v), items: [
      { value: 'all', label: 'All', pressed: true, count: 3 },
      { value: 'ssh', label: typeMark('ssh', 14), count: 0, name: 'SSH sessions, 0', tip: 'SSH', disabled: true, data: { type: 'ssh' } },
      { value: 'shell', label: 'Shell', count: 2, onClick: () => picked.push('own') },
    ] });
    const badgeClicks = [];
    const b = BadgeButton.create({ text: '1', colour: 'rgb(1, 2, 3)', label: 'Open view “Build” · terminal 1' }, { onClick: (d) => badgeClicks.push(d.text) });
    const pick = PickButton.create({ placeholder: 'Pick a file…', icon: 'file' }, { onClick: () => picked.push('pick') });
    pick.style.maxWidth = '8em';
    box.append(row, b, pick);
    const chips = [...row.children].map((c) => [c.dataset.value, c.getAttribute('aria-pressed'), c.disabled, c.getAttribute('aria-label'),
      c.dataset.btTip ?? null, c.querySelector('.bt-chip__count')?.textContent, c.dataset.type ?? null]);
    for (const c of row.children) c.click();
    const grounds = [...row.children].slice(0, 3).map((c) => getComputedStyle(c).backgroundColor);
    const before = [pick.textContent, pick.classList.contains('bt-pick--empty'), !!pick.querySelector('.bt-type-mark--file'), pick.dataset.btTip ?? null];
    PickButton.update(pick, { text: 'a-rather-long-file-name-of-a-log.txt', tip: '/var/log/a-rather-long-file-name-of-a-log.txt', placeholder: 'Pick a file…', icon: 'file' });
    const text = pick.querySelector('.bt-pick__text');
    const after = [pick.textContent, pick.classList.contains('bt-pick--empty'), pick.querySelectorAll('.bt-type-mark').length, pick.dataset.btTip,
      text.scrollWidth > text.clientWidth && pick.getBoundingClientRect().width <= 8 * 16 + 1];
    PickButton.update(pick, { text: 'proj', placeholder: 'Pick a folder…' });
    const same = BadgeButton.update(b, { text: '2', colour: 'rgb(4, 5, 6)', label: 'Open view “Build” · terminal 2' });
    b.click();
    return { chips, picked, grounds, before, after, folder: [pick.textContent, pick.querySelectorAll('.bt-type-mark').length, pick.dataset.btTip ?? null],
      badge: [same === b, b.textContent, b.getAttribute('aria-label'), b.dataset.btTip, getComputedStyle(b).backgroundColor], badgeClicks,
      group: [row.getAttribute('role'), row.getAttribute('aria-label')] };
  });
  assert.deepEqual(got.chips, [
    ['all', 'true', false, null, null, '3', null],
    ['ssh', 'false', true, 'SSH sessions, 0', 'SSH', '0', 'ssh'],
    ['shell', 'false', false, null, null, '2', null],
  ]);
  assert.deepEqual(got.picked, ['all', 'own'], 'a disabled chip picks nothing; an item\'s own handler wins');
  assert.notEqual(got.grounds[0], got.grounds[2], 'a pressed chip is filled');
  assert.deepEqual(got.group, ['group', 'Show']);
  assert.deepEqual(got.before, ['Pick a file…', true, true, null]);
  assert.deepEqual(got.after, ['a-rather-long-file-name-of-a-log.txt', false, 1, '/var/log/a-rather-long-file-name-of-a-log.txt', true],
    'a long name is cut short with the whole path as the tip');
  assert.deepEqual(got.folder, ['proj', 0, null]);
  assert.deepEqual(got.badge, [true, '2', 'Open view “Build” · terminal 2', 'Open view “Build” · terminal 2', 'rgb(4, 5, 6)']);
  assert.deepEqual(got.badgeClicks, ['2']);
  assert.deepEqual(errors, []);
});

test('the band beside the sidebar: the arrows step its width by 16 px, a drag sets it within 220 to 640 px, and it is kept',
  { skip: skipReason }, async () => {
    await scratch();
    const width = () => page.evaluate(() => Math.round(document.getElementById('sidebar').getBoundingClientRect().width));
    const start = await width();
    await page.focus('#divider');
    await page.keyboard.press('ArrowRight');
    assert.equal(await width(), Math.min(640, start + 16));
    const band = await rect('#divider');
    await page.mouse.move(band.left + 2, band.top + 100);
    await page.mouse.down();
    await page.mouse.move(60, band.top + 100, { steps: 3 });
    await page.mouse.up();
    assert.equal(await width(), 220);
    assert.equal(await page.evaluate(() => localStorage.getItem('brisel-sidebar-w')), '220');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await width(), 220, 'not past the least width');
    await page.evaluate(() => {
      localStorage.removeItem('brisel-sidebar-w');
      document.documentElement.style.removeProperty('--sidebar-w');
    });
    assert.deepEqual(errors, []);
  });

test('a new-session row: its type, the controls it is given kept across updates, Start disabled while it cannot start', { skip: skipReason }, async () => {
  await scratch();
  const got = await page.evaluate(() => {
    const { NewSessionRow } = window.kit;
    const said = [];
    const field = document.createElement('input');
    const row = NewSessionRow.create({ type: 'ssh', typeLabel: 'SSH', controls: [field], labels: { start: 'Spustit' } }, { onStart: () => said.push('start') });
    document.getElementById('kit-scratch').append(row);
    field.focus();
    const read = () => ({ type: row.dataset.type, parts: [...row.children].map((c) => c.className || c.tagName), start: row.querySelector('.bt-newrow__start').textContent,
      disabled: row.querySelector('.bt-newrow__start').disabled, focus: document.activeElement === field });
    const first = read();
    row.querySelector('.bt-newrow__start').click();
    NewSessionRow.update(row, { type: 'ssh', typeLabel: 'SSH', controls: [field, null], disabled: true });
    const second = read();
    row.querySelector('.bt-newrow__start').click();
    return { first, second, said };
  });
  assert.deepEqual(got.first, { type: 'ssh', parts: ['bt-newrow__type', 'INPUT', 'bt-btn bt-btn--primary bt-btn--sm bt-newrow__start'], start: 'Spustit', disabled: false, focus: true });
  assert.deepEqual(got.second, { ...got.first, start: 'Start', disabled: true }, 'the field stays where it is, with the focus');
  assert.deepEqual(got.said, ['start'], 'a disabled Start does nothing');
  assert.deepEqual(errors, []);
});
