import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shortcutFor, bindings, refusal, acceptedOverrides, lockedBy, menuAccelerator, shortcutRows, groupChords, formatChord }
  from '../../web/js/core/keymap.js';
import { chordOutcome } from '../../web/js/core/settings/shortcut-record.js';
import { readKeymap, mergeKeymap, readOverrides, writeOverrides, writeOverride, osKey } from '../../web/js/core/keymap-store.js';

const key = (k, mods = '', code = '') => ({
  type: 'keydown', key: k, code, ctrlKey: mods.includes('ctrl'), altKey: mods.includes('alt'), shiftKey: mods.includes('shift'),
  metaKey: mods.includes('meta'), isComposing: false,
});

test('matching keys against the bound chords', () => {
  const win = bindings(false);
  assert.equal(shortcutFor(key('1', 'alt', 'Digit1'), win)?.id, 'tab.goto.1');
  assert.equal(shortcutFor(key('F4', 'alt'), win), null, 'Alt+F4 belongs to the system');
  assert.equal(shortcutFor(key('ArrowLeft', 'alt'), win)?.id, 'pane.focus.left');
  assert.equal(shortcutFor(key('F', 'ctrl'), win)?.id, 'pane.find');
  assert.equal(shortcutFor(key('f'), win), null, 'no modifier, no shortcut');
  assert.equal(shortcutFor({ ...key('f', 'ctrl'), isComposing: true }, win), null);
  const mac = bindings(true);
  assert.equal(shortcutFor(key('w', 'meta'), mac), null, 'a native chord that a browser keeps too is left alone');
  assert.equal(shortcutFor(key('ArrowLeft', 'ctrl+shift+meta'), mac)?.id, 'tab.move.left');
  assert.equal(shortcutFor(key('ArrowLeft', 'ctrl+shift+meta'), mac, true), null, 'the native menu takes native chords');
  const moved = bindings(false, { 'pane.find': [{ mods: 'alt+shift', key: 'f' }], 'window.close': [{ mods: 'ctrl', key: 'q' }] });
  assert.equal(shortcutFor(key('F', 'alt+shift'), moved)?.id, 'pane.find');
  assert.equal(shortcutFor(key('f', 'ctrl'), moved), null);
  assert.deepEqual(moved['window.close'], bindings(false)['window.close'], 'a fixed action keeps its chord');
  assert.deepEqual([lockedBy('tab.goto', false), lockedBy('window.close', false), lockedBy('pane.close', true), lockedBy('nope', false)],
    [null, 'fixed', null, 'unknown']);
});

test('refusing chords, and which stored overrides are bound', () => {
  const win = bindings(false);
  const cases = [
    [{ mods: 'ctrl', key: 'k' }, 'pane.find', 'terminal'],
    [{ mods: 'ctrl', key: 'f' }, 'pane.find', null],
    [{ mods: 'shift', key: 'k' }, 'pane.find', 'nomod'],
    [{ mods: 'meta', key: 'k' }, 'pane.find', 'system'],
    [{ mods: 'ctrl+alt', key: 'k' }, 'pane.find', 'altgr'],
    [{ mods: 'ctrl+shift', key: 'v' }, 'pane.find', 'clipboard'],
    [{ mods: 'alt+shift', key: 'd' }, 'pane.find', 'taken'],
  ];
  for (const [ch, id, want] of cases) assert.equal(refusal(ch, id, false, win)?.reason ?? null, want, JSON.stringify(ch));
  assert.equal(refusal({ mods: 'alt+shift', key: 'd' }, 'pane.find', false, win).other, 'pane.split.right');
  assert.equal(refusal({ mods: 'alt', key: 'k' }, 'pane.find', true, bindings(true))?.reason, 'option');
  assert.equal(refusal({ mods: 'shift+meta', key: 'ArrowUp' }, 'pane.find', true, bindings(true))?.reason, 'beep');
  assert.equal(refusal({ mods: 'meta', key: 'ArrowUp' }, 'pane.close', true, bindings(true))?.reason, 'beep');
  assert.equal(refusal({ mods: 'shift+meta', key: '1' }, 'pane.close', true, bindings(true))?.reason, 'menu');
  assert.equal(menuAccelerator({ mods: 'ctrl+shift', key: 'w' }), 'Ctrl+Shift+W');

  const two = acceptedOverrides(false, { 'tab.new': [{ mods: 'alt+shift', key: 'k' }], 'pane.find': [{ mods: 'alt+shift', key: 'k' }] });
  assert.deepEqual(Object.keys(two.accepted), ['tab.new'], 'the earlier action keeps the chord');
  assert.deepEqual(two.refused['pane.find'], { chord: { mods: 'alt+shift', key: 'k' }, reason: 'taken', other: 'tab.new' });
  const row = acceptedOverrides(false, { 'tab.goto.1': [{ mods: 'alt+shift', code: 'Digit1' }], 'tab.goto.2': [{ mods: 'shift', code: 'Digit2' }] });
  assert.deepEqual(row.accepted, {}, 'a failing member refuses its whole row');
  assert.equal(row.refused['tab.goto.1'].reason, 'nomod');
  const swap = acceptedOverrides(false, { 'pane.split.right': [{ mods: 'alt+shift', key: 'k' }], 'pane.find': [{ mods: 'alt+shift', key: 'd' }] });
  assert.deepEqual(Object.keys(swap.accepted).sort(), ['pane.find', 'pane.split.right'], 'a chord freed by another override may be taken');
  assert.deepEqual(acceptedOverrides(false, { 'window.close': [{ mods: 'ctrl', key: 'q' }] }), { accepted: {}, refused: {} });
});

test('labels of chords and the rows of the shortcuts page', () => {
  assert.deepEqual([
    formatChord({ mods: 'shift+ctrl', key: 't' }, false), formatChord({ mods: 'meta+shift', code: 'BracketRight' }, true),
    formatChord({ mods: 'alt', code: 'Digit0' }, false), formatChord({ mods: 'alt+shift', key: '_' }, false),
    formatChord({ mods: 'ctrl', key: ' ' }, true), formatChord({ mods: 'meta', code: 'KeyV' }, false),
  ], ['Ctrl+Shift+T', '⇧⌘]', 'Alt+0', 'Alt+Shift+-', '⌃Space', 'Win+V']);
  const win = new Map(shortcutRows(false).map((r) => [r.id, r.chords]));
  assert.deepEqual(win.get('tab.goto'), [{ text: 'Alt+1–9', browser: true, chord: { mods: 'alt', label: '1–9' } }],
    'nine members under one modifier read as one, drawn as one cap of the keys');
  assert.deepEqual(win.get('pane.focus'), [{ text: 'Alt+←/→/↑/↓', browser: false, chord: { mods: 'alt', label: '←/→/↑/↓' } }]);
  assert.deepEqual(win.get('pane.split.down'), [{ text: 'Alt+Shift+-', browser: false, chord: { mods: 'alt+shift', key: '_' } }],
    'two chords of one text read once, drawn as the first');
  assert.deepEqual(win.get('session.new'), [], 'an editable action without keys is listed');
  assert.equal(win.has('app.quit'), false, 'a fixed action without keys is left out');
  const mac = new Map(shortcutRows(true).map((r) => [r.id, r.chords]));
  assert.deepEqual(mac.get('tab.move'), [{ text: '⌃⇧⌘← →', browser: false, chord: { mods: 'ctrl+shift+meta', label: '← →' } }]);
  assert.deepEqual(mac.get('tab.next').map((c) => c.text), ['⇧⌘]', '⌃Tab'], 'two chords of one action are two entries');
  const moved = new Map(shortcutRows(false, { 'tab.goto.3': [{ mods: 'alt+shift', code: 'Digit3' }] }).map((r) => [r.id, r.chords]));
  assert.equal(moved.get('tab.goto').length, 9, 'mixed modifiers show each chord');
  assert.deepEqual(groupChords('pane.focus', 'alt', false), { 'pane.focus.left': null, 'pane.focus.right': null, 'pane.focus.up': null, 'pane.focus.down': null });
  assert.deepEqual(groupChords('tab.goto', 'ctrl+alt', false)['tab.goto.4'], [{ mods: 'ctrl+alt', code: 'Digit4' }]);
});

test('a chord recorded for a row: refused, saved, or nothing to save', () => {
  const win = bindings(false);
  const rec = (chord, id, bound = win, mac = false) => chordOutcome(chord, { id, mac, bound });
  const ch = (mods, k) => ({ mods, key: k });
  assert.deepEqual(rec(ch('ctrl', 'k'), 'pane.find'), { act: 'refuse', chord: { mods: 'ctrl', key: 'k' }, reason: 'terminal' });
  assert.deepEqual(rec(ch('ctrl', 'f'), 'pane.find'), { act: 'done', changes: null }, 'its own chord saves nothing');
  assert.deepEqual(rec(ch('shift+alt', 'f'), 'pane.find'), { act: 'done', changes: { 'pane.find': [{ mods: 'alt+shift', key: 'f' }] } });
  const moved = bindings(false, { 'pane.find': [{ mods: 'alt+shift', key: 'f' }] });
  assert.deepEqual(rec(ch('ctrl', 'f'), 'pane.find', moved), { act: 'done', changes: { 'pane.find': null } },
    'going back to the only default chord saves the default');
  assert.equal(rec(ch('alt+shift', 'd'), 'pane.find').other, 'pane.split.right');
  assert.equal(rec(ch('shift', 'Escape'), 'pane.find').reason, 'nomod');
  const group = rec(ch('ctrl+shift', 'ArrowUp'), 'pane.focus');
  assert.deepEqual(Object.keys(group.changes), ['pane.focus.left', 'pane.focus.right', 'pane.focus.up', 'pane.focus.down']);
  assert.deepEqual(group.changes['pane.focus.down'], [{ mods: 'ctrl+shift', key: 'ArrowDown' }], 'each member keeps its own key');
  const taken = rec(ch('alt+shift', 'x'), 'pane.focus');
  assert.deepEqual([taken.act, taken.other], ['refuse', 'pane.resize']);
  assert.deepEqual(rec(ch('alt', 'q'), 'pane.focus'), { act: 'done', changes: null }, 'the modifiers it has save nothing');
  const goto = rec({ mods: 'ctrl', code: 'Digit5' }, 'tab.goto');
  assert.deepEqual([goto.act, goto.reason, goto.chord.code], ['refuse', 'terminal', 'Digit5'], 'the pressed member is checked first');
});

test('the keymap document: reading, merging, overrides of one system', () => {
  assert.equal(readKeymap({ v: 2, mac: {} }).status, 'newer');
  assert.equal(readKeymap([]).status, 'unreadable');
  const read = readKeymap({ v: 1, windows: { z: [{ mods: 'ctrl' }], 'pane.find': [{ mods: 'alt', key: 'f', extra: 1 }, ...Array(9).fill({ mods: 'alt', code: 'KeyF' })] } });
  assert.deepEqual(Object.keys(read.doc.windows), ['pane.find']);
  assert.equal(read.doc.windows['pane.find'].length, 8);
  assert.deepEqual(read.doc.windows['pane.find'][0], { mods: 'alt', key: 'f' });
  const base = { v: 1, mac: {}, windows: { 'pane.find': [{ mods: 'alt', key: 'f' }] }, linux: {} };
  const ours = { ...base, windows: { 'pane.find': [{ mods: 'alt', key: 'g' }] } };
  const theirs = { ...base, windows: { 'pane.find': [{ mods: 'alt', key: 'f' }], 'tab.new': [{ mods: 'alt', key: 'n' }] } };
  assert.deepEqual(mergeKeymap(base, ours, theirs), { doc: { v: 1, mac: {}, windows: { 'pane.find': [{ mods: 'alt', key: 'g' }], 'tab.new': [{ mods: 'alt', key: 'n' }] }, linux: {} }, lost: false });
  const clash = mergeKeymap(base, ours, { ...base, windows: { 'pane.find': [{ mods: 'alt', key: 'h' }] } });
  assert.deepEqual([clash.doc.windows['pane.find'], clash.lost], [[{ mods: 'alt', key: 'h' }], true]);
  assert.equal(osKey(false, true), 'linux');
  assert.deepEqual(readOverrides(JSON.stringify(ours), 'windows'), ours.windows);
  assert.deepEqual(readOverrides('{"windows":{}}', 'windows'), {});
  assert.deepEqual(readOverrides('not json', 'windows'), {});
  const text = writeOverride('', 'linux', 'pane.find', [{ mods: 'alt', key: 'f' }]);
  assert.deepEqual(JSON.parse(text), { v: 1, linux: { 'pane.find': [{ mods: 'alt', key: 'f' }] } });
  assert.deepEqual(JSON.parse(writeOverrides(text, 'linux', { 'pane.find': null })), { v: 1, linux: {} });
  assert.equal(writeOverrides('{"v":2}', 'linux', {}), null, 'a newer document is not written');
  assert.equal(writeOverrides('{}', 'linux', {}), null);
});
