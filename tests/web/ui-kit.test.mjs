import { test } from 'node:test';
import assert from 'node:assert/strict';
import { phaseOf, arrangeMenu, placeMenu, placeAtPoint, placeSubMenu, pausableTimer, toastDuration } from '../../web/vendor/brisel-ui/ui.js';

test('heartbeat phases of the 125 ms clock', () => {
  const cases = [[0, 0, 1, 0], [3, 3, 1, 0], [4, 4, 0, 0], [5, 5, 0, 1], [8, 0, 1, 1], [10, 2, 1, 2], [15, 7, 0, 3], [20, 4, 0, 0]];
  for (const [n, beat, pulse, breathe] of cases) assert.deepEqual(phaseOf(n), { beat, pulse, breathe }, `tick ${n}`);
});

test('menus: dangerous items last, a foot of notes, no stray separators', () => {
  const S = { separator: true };
  const names = (list) => list.map((i) => (i.separator ? '—' : i.label ?? `note:${i.note}`));
  const cases = [
    [[{ label: 'Delete', danger: true }], ['—', 'Delete']],
    [[{ label: 'A' }, S, S, { label: 'B' }, S, S], ['A', '—', 'B']],
    [[S, { label: 'A' }, { label: 'Kill', danger: true }, { label: 'B' }], ['A', 'B', '—', 'Kill']],
    [[{ label: 'A' }, S, { note: 'v1.7' }], ['A', '—', 'note:v1.7']],
    [[{ label: 'A' }, { note: 'hint' }], ['A', 'note:hint']],
    [[{ label: 'A' }, { label: 'X', danger: true }, { note: 'n' }], ['A', '—', 'X', '—', 'note:n']],
  ];
  for (const [items, want] of cases) assert.deepEqual(names(arrangeMenu(items)), want, JSON.stringify(items));
});

test('menu placement: below, above when roomier, else limited in height; at the pointer; sub-menus beside their parent', () => {
  const view = { width: 800, height: 600 };
  const anchor = (top) => ({ top, bottom: top + 20, left: 790 });
  assert.deepEqual(placeMenu(anchor(100), { width: 200, height: 300 }, view), { top: 124, left: 592, maxHeight: null });
  assert.deepEqual(placeMenu(anchor(500), { width: 200, height: 300 }, view), { top: 196, left: 592, maxHeight: null });
  assert.deepEqual(placeMenu(anchor(250), { width: 100, height: 500 }, view), { top: 274, left: 692, maxHeight: 318 });
  assert.deepEqual(placeMenu(anchor(350), { width: 100, height: 500 }, view), { top: 8, left: 692, maxHeight: 338 });
  // at the pointer: 3 px past it, upwards where there is no room below, shifted in from the right edge
  const size = { width: 200, height: 100 };
  assert.deepEqual(placeAtPoint({ x: 100, y: 100 }, size, view), { top: 97, left: 97, maxHeight: null });
  assert.deepEqual(placeAtPoint({ x: 700, y: 550 }, size, view), { top: 453, left: 592, maxHeight: null });
  assert.deepEqual(placeAtPoint({ x: 10, y: 300 }, { width: 100, height: 700 }, view), { top: 297, left: 8, maxHeight: 295 });
  // a sub-menu: right of its parent level with its item, else on the left; never past the edges
  const parent = { left: 300, right: 500, top: 100 };
  assert.deepEqual(placeSubMenu({ top: 150 }, parent, size, view), { top: 150, left: 500, maxHeight: null });
  assert.deepEqual(placeSubMenu({ top: 550 }, { ...parent, left: 560, right: 760 }, size, view), { top: 492, left: 360, maxHeight: null });
  assert.deepEqual(placeSubMenu({ top: 150 }, { ...parent, left: 50, right: 700 }, size, view), { top: 150, left: 592, maxHeight: null });
  assert.deepEqual(placeSubMenu({ top: 150 }, parent, { width: 200, height: 900 }, view), { top: 8, left: 500, maxHeight: 584 });
});

test('toast timing: durations, and a hover pauses what is left', () => {
  assert.equal(toastDuration({}), 4000);
  assert.equal(toastDuration({ tone: 'error' }), 7000);
  assert.equal(toastDuration({ action: { label: 'Undo' }, tone: 'error' }), 8000);
  assert.equal(toastDuration({ ms: 100, action: {} }), 100);
  const clock = { t: 0 };
  const timers = [];
  const fired = [];
  const timer = pausableTimer(() => fired.push(clock.t), 8000, {
    now: () => clock.t,
    setTimer: (fn, ms) => { timers.push({ fn, at: clock.t + ms, live: true }); return timers.length - 1; },
    clearTimer: (id) => { if (timers[id]) timers[id].live = false; },
  });
  const advance = (ms) => {
    clock.t += ms;
    for (const x of timers) if (x.live && x.at <= clock.t) { x.live = false; x.fn(); }
  };
  advance(3000);
  timer.pause();
  advance(20_000);
  assert.deepEqual(fired, []);
  timer.resume();
  advance(4999);
  assert.deepEqual(fired, []);
  advance(1);
  assert.deepEqual(fired, [28_000], 'closes 8 s minus the 3 s it had shown after the hover');
});

test('kit vocabulary: states, ended words by language, type names and marks', async () => {
  const { STATES, endedState, stateName, typeName, typeMarkOf, button } = await import('../../web/vendor/brisel-ui/markup.js');
  assert.throws(() => button({ iconOnly: true, icon: 'gear' }), /an icon-only button needs a label/);
  assert.equal(Object.keys(STATES).length, 15);
  assert.deepEqual([STATES.waiting.wants, STATES.failed.glyph], ['needs you now', 'cross']);
  assert.deepEqual(endedState('dead'), { word: 'interrupted', text: 'Stopped from outside while it was working. It no longer runs.' });
  assert.equal(endedState('idle', 'cs').word, 'zavřeno');
  assert.equal(endedState('done', 'de').word, 'finished');
  assert.equal(endedState('working'), null);
  const words = { waiting: 'čeká', bogus: 'x' };
  assert.deepEqual(['waiting', 'idle', 'bogus', undefined].map((n) => stateName(n, words)), ['čeká', 'idle', 'unknown', 'unknown']);
  assert.deepEqual(['claude', 'PWSH', 'bash', 'fish'].map(typeName), ['Claude Code', 'PowerShell', 'Bash', 'fish']);
  const marks = [['Bash', true, 'bash'], ['zsh', false, 'terminal'], ['claude', false, null], ['tmux', true, 'screen'],
    ['serial', true, 'serial'], ['tail', true, 'file'], ['ssh-screen', true, 'ssh-screen'], ['nano', true, null]];
  for (const [type, third, want] of marks) assert.equal(typeMarkOf(type, third), want, type);
});

test('context menus: the browser\'s own only where text is edited; a session row\'s at the pointer', async () => {
  const { suppressNativeContextMenu, sessionMenuOwner, keepsNativeMenu } = await import('../../web/js/core/context-menu.js');
  // an element stand-in answering closest() for the selectors it matches
  const node = (matches, data = {}) => ({ dataset: data, closest: (sel) => (matches.some((m) => sel.includes(m)) ? node(matches, data) : null) });
  const row = node(['.session-row[data-kind="session"]'], { rid: 'r', sid: 's' });
  const input = node(['input']);
  const inTerm = node(['.session-row[data-kind="session"]', '.xterm'], { rid: 'r', sid: 's' });
  assert.deepEqual(sessionMenuOwner(row), { rid: 'r', sid: 's' });
  assert.equal(sessionMenuOwner(inTerm), null);
  assert.equal(sessionMenuOwner(node([])), null);
  assert.deepEqual([keepsNativeMenu(input), keepsNativeMenu(row)], [true, false]);
  const listeners = {};
  const doc = { addEventListener: (k, f) => { listeners[k] = f; }, removeEventListener: (k) => { delete listeners[k]; } };
  const opened = [];
  const off = suppressNativeContextMenu(doc, (rid, sid, at) => opened.push([rid, sid, at]));
  const fire = (target) => {
    let prevented = false;
    listeners.contextmenu({ target, clientX: 3, clientY: 4, preventDefault: () => { prevented = true; } });
    return prevented;
  };
  assert.deepEqual([fire(input), fire(row), fire(node([]))], [false, true, true]);
  assert.deepEqual(opened, [['r', 's', { x: 3, y: 4 }]]);
  off();
  assert.equal(listeners.contextmenu, undefined);
});

test('key caps: the caps of a chord per system and how they are read', async () => {
  const { shortcutParts, shortcutName } = await import('../../web/vendor/brisel-ui/markup.js');
  const caps = (ch, mac) => shortcutParts(ch, { mac }).map((p) => p.cap);
  const cases = [
    // chord, macOS, caps, name
    [{ mods: 'shift+ctrl', key: 't' }, false, ['Ctrl', 'Shift', 'T'], 'Ctrl+Shift+T'],
    [{ mods: 'meta+shift', code: 'BracketRight' }, true, ['⇧', '⌘', ']'], 'Shift+Command+]'],
    [{ mods: 'meta+alt+ctrl', key: 'ArrowLeft' }, true, ['⌃', '⌥', '⌘', '←'], 'Control+Option+Command+Left Arrow'],
    [{ mods: 'alt', code: 'Digit0' }, false, ['Alt', '0'], 'Alt+0'],
    [{ mods: 'alt+shift', key: '_' }, false, ['Alt', 'Shift', '-'], 'Alt+Shift+-'],
    [{ mods: 'ctrl', key: ' ' }, true, ['⌃', 'Space'], 'Control+Space'],
    [{ mods: 'meta', code: 'KeyV' }, false, ['Win', 'V'], 'Win+V'],
    [{ mods: 'ctrl+shift', key: 'PageDown' }, false, ['Ctrl', 'Shift', 'PgDn'], 'Ctrl+Shift+Page Down'],
    [{ mods: 'alt', key: 'F4' }, false, ['Alt', 'F4'], 'Alt+F4'],
    [{ mods: 'alt', label: '1–9' }, false, ['Alt', '1–9'], 'Alt+1–9'],
    [{ mods: 'hyper+ctrl', key: 'k' }, false, ['Ctrl', 'K'], 'Ctrl+K'],
    [{ mods: '', key: 'Escape' }, false, ['Escape'], 'Escape'],
  ];
  for (const [ch, mac, want, name] of cases) {
    assert.deepEqual(caps(ch, mac), want, JSON.stringify(ch));
    assert.equal(shortcutName(ch, { mac }), name, JSON.stringify(ch));
  }
  const cs = { ctrl: 'Ctrl', shift: 'Shift', left: 'Šipka vlevo' };
  assert.equal(shortcutName({ mods: 'ctrl+shift', key: 'ArrowLeft' }, { labels: cs }), 'Ctrl+Shift+Šipka vlevo', 'names come from the labels given');
  assert.deepEqual(shortcutParts({ mods: 'ctrl' }).map((p) => p.cap), ['Ctrl'], 'a chord without a key shows its modifiers');
});

test('command lines: copyable only with text; the labels given win', async () => {
  const { codeLineState } = await import('../../web/vendor/brisel-ui/markup.js');
  assert.deepEqual(codeLineState({ text: 'ssh db1' }), { text: 'ssh db1', copyable: true, label: null, labels: { copy: 'Copy command' } });
  assert.equal(codeLineState({ text: '  ' }).copyable, false);
  assert.equal(codeLineState({}).copyable, false);
  assert.deepEqual(codeLineState({ text: 'x', label: 'The command it makes', labels: { copy: 'Kopírovat příkaz' } }),
    { text: 'x', copyable: true, label: 'The command it makes', labels: { copy: 'Kopírovat příkaz' } });
});

test('a kit copy button copies through the page, which says so only when the copy went through', async () => {
  const { listenCopies } = await import('../../web/js/core/copy-action.js');
  const doc = new EventTarget();
  const told = [];
  doc.addEventListener('brisel:clipboard-set', () => told.push('copied'));
  const written = [];
  let works = true;
  const off = listenCopies(doc, async (text) => { written.push(text); return works; });
  const ask = async (detail) => {
    doc.dispatchEvent(new CustomEvent('bt:copy', { detail }));
    await new Promise((r) => setImmediate(r));
  };
  await ask({ text: 'ssh -l deploy db1' });
  works = false;
  await ask({ text: 'ssh db2' });
  await ask({ text: '' });
  await ask(null);
  assert.deepEqual(written, ['ssh -l deploy db1', 'ssh db2'], 'nothing is written for an empty or missing text');
  assert.deepEqual(told, ['copied']);
  off();
  works = true;
  await ask({ text: 'late' });
  assert.equal(written.length, 2, 'no copies once stopped');
});

test('menu lines: radio items, reasons that keep an item focusable, second lines, sub-menus', async () => {
  const { menuLines } = await import('../../web/vendor/brisel-ui/markup.js');
  const lines = menuLines([
    { id: 'a', label: 'Set 1', checked: false },
    { id: 'b', label: 'Set 2', checked: true, disabled: true },
    null,
    { id: 'c', label: 'Move', disabled: true, reason: 'Not while it runs', detail: 'unused' },
    { id: 'd', label: 'Find…', detail: 'in this pane', keys: { mods: 'ctrl', key: 'f' } },
    { id: 'e', label: 'Move to…', children: [{ label: 'Prod' }] },
    { id: 'f', label: 'Gone', disabled: true },
    { id: 'x', label: 'Kill', danger: true },
    { note: 'v1.7' },
  ]);
  const shape = lines.map((l) => (l.kind === 'item' ? [l.item.id, l.role, l.checked, l.disabled, l.focusable, l.second, l.sub] : [l.kind]));
  assert.deepEqual(shape, [
    ['a', 'menuitemradio', false, false, true, null, false],
    ['b', 'menuitemradio', true, true, false, null, false],
    ['c', 'menuitem', null, true, true, 'Not while it runs', false],
    ['d', 'menuitem', null, false, true, 'in this pane', false],
    ['e', 'menuitem', null, false, true, null, true],
    ['f', 'menuitem', null, true, false, null, false],
    ['separator'], ['x', 'menuitem', null, false, true, null, false],
    ['separator'], ['note'],
  ]);
});

test('tips: the delay token, and where a tip goes', async () => {
  const { tipDelayMs, placeTip } = await import('../../web/vendor/brisel-ui/ui.js');
  assert.deepEqual(['350ms', ' 0.5s', '.2s', '120 ms', '', 'fast', null].map(tipDelayMs), [350, 500, 200, 120, 350, 350, 350]);
  const view = { width: 800, height: 600 };
  const size = { width: 100, height: 30 };
  assert.deepEqual(placeTip({ left: 100, right: 140, top: 100, bottom: 120 }, size, view), { top: 126, left: 70, side: 'below' });
  assert.deepEqual(placeTip({ left: 100, right: 140, top: 560, bottom: 580 }, size, view), { top: 524, left: 70, side: 'above' },
    'above when it fits only there');
  assert.deepEqual(placeTip({ left: 0, right: 20, top: 100, bottom: 120 }, size, view).left, 8, 'kept 8 px inside the left edge');
  assert.deepEqual(placeTip({ left: 780, right: 800, top: 100, bottom: 120 }, size, view).left, 692, 'and the right one');
  assert.equal(placeTip({ left: 0, right: 20, top: 10, bottom: 590 }, size, view).side, 'below', 'below when it fits neither way');
});

test('tips: shown after the delay, at once while warm, kept while on the tip or focused, never on a blocked control', async () => {
  const { tipTimer } = await import('../../web/vendor/brisel-ui/ui.js');
  const { virtualClock } = await import('./virtual-clock.mjs');
  const clock = virtualClock();
  const log = [];
  const blockedOnes = new Set();
  const tips = tipTimer({ show: (c) => log.push(`show ${c}`), hide: () => log.push('hide'), blocked: (c) => blockedOnes.has(c),
    now: clock.now, setTimer: clock.setTimer, clearTimer: clock.clearTimer });
  const step = async (what, ms = 0) => {
    what();
    await clock.advance(ms);
    return log.splice(0);
  };
  assert.deepEqual(await step(() => tips.enter('a'), 349), []);
  assert.deepEqual(await step(() => {}, 1), ['show a'], 'after 350 ms');
  assert.deepEqual(await step(() => { tips.leave('a'); tips.enter('b'); }, 0), ['show b'], 'the next shows at once while one shows');
  assert.deepEqual(await step(() => tips.leave('b'), 119), []);
  assert.deepEqual(await step(() => {}, 1), ['hide'], '120 ms after the pointer left');
  assert.deepEqual(await step(() => tips.enter('c'), 0), ['show c'], 'within 400 ms of a hide it shows at once');
  assert.deepEqual(await step(() => { tips.leave('c'); tips.tipEnter(); }, 1000), [], 'the pointer on the tip keeps it');
  assert.deepEqual(await step(() => tips.tipLeave(), 120), ['hide']);
  await clock.advance(400);
  assert.deepEqual(await step(() => tips.enter('d'), 100), [], 'cold again after 400 ms');
  assert.deepEqual(await step(() => tips.leave('d'), 1000), [], 'leaving before the delay shows nothing');
  assert.deepEqual(await step(() => tips.focus('e'), 350), ['show e'], 'the focus shows it too');
  assert.deepEqual(await step(() => { tips.enter('e'); tips.leave('e'); }, 1000), [], 'a focused control keeps its tip');
  assert.deepEqual(await step(() => tips.press('e'), 0), ['hide'], 'a press hides it at once');
  tips.blur('e');
  await clock.advance(1000);
  blockedOnes.add('f');
  assert.deepEqual(await step(() => tips.enter('f'), 1000), [], 'an expanded control shows none');
  assert.equal(tips.shown(), null);
});

test('switches: hydrated once, a click flips them and says so, a disabled one stays', async () => {
  const { hydrate } = await import('../../web/vendor/brisel-ui/ui.js');
  // an element stand-in: attributes, events, and the one selector it is asked about
  class Node extends EventTarget {
    constructor(attrs = {}, kids = []) {
      super();
      this.attrs = { ...attrs };
      this.kids = kids;
    }
    getAttribute(k) { return Object.hasOwn(this.attrs, k) ? this.attrs[k] : null; }
    setAttribute(k, v) { this.attrs[k] = String(v); }
    matches(sel) { return sel === '[data-bt-switch]' && this.getAttribute('data-bt-switch') != null; }
    querySelectorAll(sel) { return this.kids.flatMap((k) => [...(k.matches(sel) ? [k] : []), ...k.querySelectorAll(sel)]); }
  }
  const on = new Node({ 'data-bt-switch': '', 'aria-checked': 'false' });
  const off = new Node({ 'data-bt-switch': '', 'aria-checked': 'false', 'aria-disabled': 'true' });
  const root = new Node({ 'data-bt-switch': '', 'aria-checked': 'true' }, [new Node({}, [on, off])]);
  const said = [];
  for (const n of [on, off, root]) n.addEventListener('bt:switch', (e) => said.push(e.detail.checked));
  assert.equal(hydrate(root), 3, 'the root itself and the switches below it');
  assert.equal(hydrate(root), 0, 'a second hydration starts nothing again');
  assert.equal(hydrate(on), 0);
  on.dispatchEvent(new Event('click'));
  off.dispatchEvent(new Event('click'));
  root.dispatchEvent(new Event('click'));
  assert.deepEqual([on.getAttribute('aria-checked'), off.getAttribute('aria-checked'), root.getAttribute('aria-checked')], ['true', 'false', 'false']);
  assert.deepEqual(said, [true, false], 'one flip each, none from the disabled switch');
});

test('choice controls: where the arrows move in a row and in a grid', async () => {
  const { choiceStep } = await import('../../web/vendor/brisel-ui/ui.js');
  const row = [[0, 'ArrowRight', 1], [3, 'ArrowRight', 0], [0, 'ArrowLeft', 3], [1, 'ArrowDown', 2], [0, 'ArrowUp', 3],
    [2, 'Home', 0], [1, 'End', 3], [1, 'Enter', null], [1, 'a', null]];
  for (const [from, key, want] of row) assert.equal(choiceStep(4, from, key), want, `row: ${from} ${key}`);
  // 10 tiles, 4 to a line: 0-3 / 4-7 / 8-9
  const grid = [[1, 'ArrowDown', 5], [5, 'ArrowDown', 9], [6, 'ArrowDown', 6], [9, 'ArrowUp', 5], [2, 'ArrowUp', 2],
    [3, 'ArrowRight', 4], [9, 'ArrowRight', 0], [0, 'ArrowLeft', 9], [5, 'End', 9]];
  for (const [from, key, want] of grid) assert.equal(choiceStep(10, from, key, 4), want, `grid: ${from} ${key}`);
  assert.equal(choiceStep(0, 0, 'ArrowRight'), null, 'no choices, no move');
});

test('repeaters: columns of the widths given, the rest sharing the room; rows wrap where they do not fit', async () => {
  const { repeaterColumns, repeaterNarrow } = await import('../../web/vendor/brisel-ui/markup.js');
  const tunnels = [{ width: 8.5 }, { width: 5.5 }, {}];
  assert.equal(repeaterColumns(tunnels), '8.5rem 5.5rem minmax(4rem, 1fr) 2rem');
  assert.equal(repeaterColumns([{ label: 'Screen', width: 6 }, { label: 'Name' }]), '6rem minmax(4rem, 1fr) 2rem');
  assert.equal(repeaterColumns([]), '2rem');
  // 8.5 + 5.5 + 4 + 2 + 3 gaps of 0.25 = 20.75rem
  assert.deepEqual([331, 332, 400, 0].map((w) => repeaterNarrow(w, tunnels)), [true, false, false, false], 'an unmeasured one is left as it is');
  assert.equal(repeaterNarrow(400, tunnels, 20), true, 'rem follows the root font');
});

test('find bar: a running search says so only after 150 ms; every other count at once', async () => {
  const { findCountText } = await import('../../web/vendor/brisel-ui/markup.js');
  const searching = { state: 'searching', count: 'Searching…' };
  assert.deepEqual([0, 149, 150, undefined].map((ms) => findCountText(searching, ms)), ['', '', 'Searching…', 'Searching…']);
  assert.equal(findCountText({ state: 'found', count: '2 / 5+' }, 0), '2 / 5+');
  assert.equal(findCountText({ state: 'none', count: 'No matches' }, 0), 'No matches');
  assert.equal(findCountText({ state: 'idle' }, 0), '');
});

test('recording a chord: what a key event records, and what a key does while recording', async () => {
  const { chordFromKeyEvent, recordChord } = await import('../../web/vendor/brisel-ui/markup.js');
  const key = (k, mods = '', code = '', more = {}) => ({ key: k, code, ctrlKey: mods.includes('ctrl'), altKey: mods.includes('alt'),
    shiftKey: mods.includes('shift'), metaKey: mods.includes('meta'), ...more });
  const chords = [
    [key('!', 'shift', 'Digit1'), { mods: 'shift', code: 'Digit1' }],
    [key('ф', 'ctrl', 'KeyA'), { mods: 'ctrl', code: 'KeyA' }, 'a letter of another layout by its code'],
    [key('K', 'shift+ctrl', 'KeyK'), { mods: 'ctrl+shift', key: 'k' }],
    [key('{', 'alt+shift', 'BracketLeft'), { mods: 'alt+shift', code: 'BracketLeft' }],
    [key('F4', 'meta+alt', 'F4'), { mods: 'alt+meta', key: 'F4' }],
    [key('Unidentified', 'alt', 'IntlRo'), { mods: 'alt', code: 'IntlRo' }],
    [key('Unidentified', 'alt'), null],
    [key('Control', 'ctrl', 'ControlLeft'), null],
    [key('AltGraph', 'alt', 'AltRight'), null],
    [key('Dead', 'alt', 'KeyE'), null],
    [key(''), null],
  ];
  for (const [e, want, why] of chords) assert.deepEqual(chordFromKeyEvent(e), want, why ?? `${e.key} ${e.code}`);
  const acts = [
    [key('Tab', '', 'Tab'), 'stop'], [key('Escape', '', 'Escape'), 'cancel'], [key('Tab', 'shift', 'Tab'), 'chord'],
    [key('Escape', 'shift', 'Escape'), 'chord'], [key('Shift', 'shift', 'ShiftLeft'), 'ignore'],
    [key('g', 'alt+shift', 'KeyG', { repeat: true }), 'ignore'], [key('g', 'alt+shift', 'KeyG'), 'chord'], [key('Enter', '', 'Enter'), 'chord'],
  ];
  assert.deepEqual(acts.map(([e]) => recordChord(e).act), acts.map(([, want]) => want));
  assert.deepEqual(recordChord(key('g', 'alt', 'KeyG')).chord, { mods: 'alt', key: 'g' });
});

// A document just big enough for the kit's small builders: elements with
// attributes, classes, text and children.
function withDocument(fn) {
  class Elem {
    constructor(tag) { Object.assign(this, { tagName: tag.toUpperCase(), attrs: {}, children: [], textContent: '', className: '', innerHTML: '', style: {} }); }
    setAttribute(k, v) { this.attrs[k] = String(v); }
    getAttribute(k) { return this.attrs[k] ?? null; }
    hasAttribute(k) { return Object.hasOwn(this.attrs, k); }
    removeAttribute(k) { delete this.attrs[k]; }
    addEventListener(type) { (this.listens ??= []).push(type); }
    append(...kids) { this.children.push(...kids); }
    get firstChild() { return this.children[0] ?? null; }
    get classList() {
      const names = () => this.className.split(' ').filter(Boolean);
      return {
        add: (...c) => { this.className = [...names(), ...c].join(' '); },
        toggle: (c, on) => { this.className = [...names().filter((x) => x !== c), ...(on ? [c] : [])].join(' '); },
      };
    }
  }
  const had = globalThis.document;
  globalThis.document = { createElement: (tag) => new Elem(tag) };
  try { return fn(); } finally { globalThis.document = had; }
}

test('small builders: an icon-only button is named by its label; links, empty lines, help lines and notices carry their classes and parts', async () => {
  const { iconButton, linkButton, empty, infoText, icon, notice } = await import('../../web/vendor/brisel-ui/markup.js');
  for (const bad of [{}, { icon: 'more' }, { icon: 'more', label: '' }]) {
    assert.throws(() => iconButton(bad), /an icon-only button needs a label/, JSON.stringify(bad));
  }
  withDocument(() => {
    const read = (b) => ({ class: b.className, ...b.attrs, text: b.textContent, icons: b.children.map((c) => [c.className, c.textContent]) });
    const cases = [
      [iconButton({ label: 'Actions', icon: 'more', className: 'row__menu' }),
        { class: 'bt-btn bt-btn--sm bt-btn--icon row__menu', type: 'button', 'aria-label': 'Actions', 'data-bt-tip': 'Actions', text: '',
          icons: [['bt-ico bt-ico--more', '\u22ef']] }],
      [iconButton({ label: 'Expand', icon: 'shut', expanded: false, disabled: true }),
        { class: 'bt-btn bt-btn--sm bt-btn--icon', type: 'button', disabled: '', 'aria-label': 'Expand', 'data-bt-tip': 'Expand',
          'aria-expanded': 'false', text: '', icons: [['bt-ico bt-ico--shut', '\u25b8']] }],
      [iconButton({ label: 'Clear', icon: 'close', size: null, expanded: 1 }),
        { class: 'bt-btn bt-btn--icon', type: 'button', 'aria-label': 'Clear', 'data-bt-tip': 'Clear', 'aria-expanded': 'true', text: '',
          icons: [['bt-ico bt-ico--close', '\u00d7']] }],
      [linkButton({ label: 'Retry', className: 'x' }), { class: 'bt-link x', type: 'button', text: 'Retry', icons: [] }],
      [linkButton({ label: 'Clear filters', disabled: true }), { class: 'bt-link', type: 'button', disabled: '', text: 'Clear filters', icons: [] }],
      [empty({ text: 'Nothing to resume.', className: 'nomatch' }), { class: 'bt-empty nomatch', text: 'Nothing to resume.', icons: [] }],
      [infoText({ text: 'ssh -A: lets the remote use your local keys.' }), { class: 'bt-info', text: 'ssh -A: lets the remote use your local keys.', icons: [] }],
    ];
    for (const [b, want] of cases) assert.deepEqual(read(b), want, want.text || want['aria-label']);
    // a notice: its tone and own class, the title from a text or nodes, no empty row of actions
    const kids = (n) => n.children.map((c) => (c.className || c));
    const planned = notice({ tone: 'accent', className: 'restart-notice', title: ['in', '\u00a0', empty({ text: '1:05' })], body: [empty({ text: 'why' })],
      actions: [linkButton({ label: 'Not now' })] });
    assert.deepEqual([planned.className, planned.attrs.role, kids(planned)],
      ['bt-notice bt-notice--accent restart-notice', undefined, ['bt-notice__title', 'bt-empty', 'bt-notice__actions']]);
    assert.deepEqual(kids(planned.children[0]), ['in', '\u00a0', 'bt-empty']);
    const plain = notice({ role: 'status', body: empty({ text: 'Restarted.' }) });
    assert.deepEqual([plain.className, plain.attrs.role, kids(plain)], ['bt-notice', 'status', ['bt-empty']]);
    // a drawn icon has no glyph but its picture; an unknown name draws nothing
    const wrench = icon('wrench');
    assert.deepEqual([wrench.textContent, /^<svg [^>]*viewBox="0 0 14 14".*<path d="M/.test(wrench.innerHTML)], ['', true]);
    assert.deepEqual([icon('nope').textContent, icon('nope').innerHTML], ['', '']);
  });
});

test('progress bars: the value clamped into its range and read as such; one that does not know how far has no value', async () => {
  const { progress, setProgress, spinner } = await import('../../web/vendor/brisel-ui/markup.js');
  withDocument(() => {
    const read = (p) => [p.className, p.attrs['aria-valuenow'] ?? null, p.attrs['aria-valuemax'], p.children[0].style.width || null];
    const cases = [
      [{ value: 40 }, ['bt-progress', '40', '100', '40%']],
      [{ value: 150, tone: 'error' }, ['bt-progress bt-progress--error', '100', '100', '100%']],
      [{ value: -3 }, ['bt-progress', '0', '100', '0%']],
      [{ value: 'x' }, ['bt-progress', '0', '100', '0%']],
      [{ value: 3, max: 12, className: 'upload' }, ['bt-progress upload', '3', '12', '25%']],
      [{ value: 3, max: 0 }, ['bt-progress', '3', '100', '3%']],
      [{ value: 50, indeterminate: true }, ['bt-progress bt-progress--indeterminate', null, '100', null]],
    ];
    for (const [opts, want] of cases) assert.deepEqual(read(progress(opts)), want, JSON.stringify(opts));
    assert.equal(progress({ label: 'Uploading a.png' }).attrs['aria-label'], 'Uploading a.png');
    // moved in place: the same bar, its tone and value replaced, no value while it does not know
    const bar = progress({ value: 10, tone: 'error', className: 'term-progress' });
    assert.equal(setProgress(bar, { value: 100, tone: 'ok' }), bar);
    assert.deepEqual(read(bar), ['bt-progress term-progress bt-progress--ok', '100', '100', '100%']);
    assert.deepEqual(read(setProgress(bar, { indeterminate: true })), ['bt-progress term-progress bt-progress--indeterminate', null, '100', null]);
    // a spinner is decoration unless it says what runs
    assert.deepEqual([spinner().attrs, spinner({ label: 'Loading' }).attrs], [{ 'aria-hidden': 'true' }, { role: 'img', 'aria-label': 'Loading' }]);
  });
});

test('scroll fades: an edge fades while content lies past it', async () => {
  const { fadeEdges } = await import('../../web/vendor/brisel-ui/ui.js');
  const cases = [
    [{ pos: 0, view: 100, size: 300 }, { start: false, end: true }],
    [{ pos: 100, view: 100, size: 300 }, { start: true, end: true }],
    [{ pos: 200, view: 100, size: 300 }, { start: true, end: false }],
    [{ pos: 199.5, view: 100, size: 300 }, { start: true, end: false }, 'a fraction short of the end is the end'],
    [{ pos: 0.5, view: 100, size: 300 }, { start: false, end: true }],
    [{ pos: 0, view: 100, size: 100 }, { start: false, end: false }, 'nothing to scroll'],
  ];
  for (const [at, want, why] of cases) assert.deepEqual(fadeEdges(at), want, why ?? JSON.stringify(at));
});

test('a split\'s divider: where a pointer puts it, each side kept at least 80 px, or halves in a split too small for that', async () => {
  const { splitRatio } = await import('../../web/vendor/brisel-ui/ui.js');
  const cases = [[500, 1000, 0.5], [10, 1000, 0.08], [995, 1000, 0.92], [30, 100, 0.5], [-5, 400, 0.2], [0, 0, 0.5]];
  for (const [at, size, want] of cases) assert.equal(splitRatio(at, size), want, `${at} of ${size}`);
});

test('host names break after their dots, and inside a part too long to fit', async () => {
  const { hostParts, HOST_PART_MAX } = await import('../../web/vendor/brisel-ui/markup.js');
  const long = 'x'.repeat(HOST_PART_MAX + 6);
  const cases = [['build.example.org', ['build.', 'example.', 'org']], ['box', ['box']], ['', []], ['a..b.', ['a.', '.', 'b.']],
    [`${long}.lan`, ['x'.repeat(HOST_PART_MAX), 'xxxxxx.', 'lan']]];
  for (const [name, want] of cases) assert.deepEqual(hostParts(name), want, name);
});

test('a machine\'s Move up and Move down: each only where the machine can go, giving the new order; the line read out after a move', async () => {
  const { runnerMoveItems, runnerMovedText } = await import('../../web/vendor/brisel-ui/markup.js');
  const moved = [];
  const items = (id) => runnerMoveItems({ ids: ['a', 'b', 'c'], id, labels: { up: 'Nahoru' }, onMove: (order) => moved.push(order.join('')) });
  assert.deepEqual(['a', 'b', 'c', 'x'].map((id) => items(id).map((i) => `${i.label}:${i.disabled}`)), [
    ['Nahoru:true', 'Move down:false'], ['Nahoru:false', 'Move down:false'], ['Nahoru:false', 'Move down:true'], ['Nahoru:true', 'Move down:true']]);
  for (const id of ['a', 'b', 'c']) for (const i of items(id)) i.onClick();
  assert.deepEqual(moved, ['bac', 'bac', 'acb', 'acb'], 'a move past either end gives nothing');
  assert.equal(runnerMovedText('Box', ['b', 'a'], 'a'), 'Box moved to position 2 of 2');
});
