// The page's default shortcuts on Windows and Linux, and matching a key
// event against them.

const DEFAULTS = [
  ['tab.new', 'tab.new', null, [['ctrl+shift', 't']]],
  ['pane.close', 'close', null, [['ctrl+shift', 'w']]],
  ['pane.split.right', 'pane.split', 'row', [['alt+shift', 'd']]],
  ['pane.split.down', 'pane.split', 'col', [['alt+shift', '_'], ['alt+shift', '-']]],
  ['tab.next', 'tab.step', 1, [['ctrl', 'tab']]],
  ['tab.prev', 'tab.step', -1, [['ctrl+shift', 'tab']]],
  ...Array.from({ length: 9 }, (_, i) => [`tab.goto.${i + 1}`, 'tab.goto', i, [['alt', null, `Digit${i + 1}`]]]),
  ['tab.direct', 'tab.direct', null, [['alt', null, 'Digit0']]],
  ['tab.move.left', 'tab.move', -1, [['ctrl+shift', 'pageup']]],
  ['tab.move.right', 'tab.move', 1, [['ctrl+shift', 'pagedown']]],
  ...['left', 'right', 'up', 'down'].map((d) => [`pane.focus.${d}`, 'pane.focus', d, [['alt', `arrow${d}`]]]),
  ...['left', 'right', 'up', 'down'].map((d) => [`pane.resize.${d}`, 'pane.resize', d, [['alt+shift', `arrow${d}`]], true]),
  ['viewset.menu', 'viewset.menu', null, [['alt+shift', 'v']]],
  ['pane.find', 'pane.find', null, [['ctrl', 'f']]],
  ['session.quick', 'session.quick', null, [['alt+shift', 'n']]],
];

const ORDER = ['ctrl', 'alt', 'shift', 'meta'];
const modsOf = (e) => ORDER.filter((m) => e[`${m}Key`]).join('+');

// The first action whose chord matches, as {id, op, arg, repeat}, or null.
export function shortcutFor(e, table = DEFAULTS) {
  if (e.type !== 'keydown' || e.isComposing) return null;
  if (!e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey) return null;
  const mods = modsOf(e);
  const key = String(e.key ?? '').toLowerCase();
  for (const [id, op, arg, chords, repeat = false] of table) {
    for (const [m, k, code] of chords) {
      if (m !== mods) continue;
      if ((code && e.code === code) || (k && key === k)) return { id, op, arg, repeat };
    }
  }
  return null;
}
