// The page's shortcuts: the actions, their default chords on macOS and on
// the other systems, matching a key event against the bound chords, and the
// rules that refuse a chord the user picked.
import { shortcutParts } from '../../vendor/brisel-ui/markup.js';

const ARROWS = { left: 'ArrowLeft', right: 'ArrowRight', up: 'ArrowUp', down: 'ArrowDown' };
const DIRS = ['left', 'right', 'up', 'down'];
const a = (id, op, arg = null, row = null, repeat = false) => ({ id, op, arg, row, repeat });

export const ACTIONS = Object.freeze([
  a('tab.new', 'tab.new'),
  a('pane.close', 'close'),
  a('window.close', 'window.close'),
  a('app.quit', 'app.quit'),
  a('pane.split.right', 'pane.split', 'row'),
  a('pane.split.down', 'pane.split', 'col'),
  a('tab.next', 'tab.step', 1, null, true),
  a('tab.prev', 'tab.step', -1, null, true),
  ...Array.from({ length: 9 }, (_, i) => a(`tab.goto.${i + 1}`, 'tab.goto', i, 'tab.goto')),
  a('tab.direct', 'tab.direct'),
  a('tab.move.left', 'tab.move', -1, 'tab.move', true),
  a('tab.move.right', 'tab.move', 1, 'tab.move', true),
  ...DIRS.map((d) => a(`pane.focus.${d}`, 'pane.focus', d, 'pane.focus', true)),
  ...DIRS.map((d) => a(`pane.resize.${d}`, 'pane.resize', d, 'pane.resize', true)),
  a('viewset.menu', 'viewset.menu'),
  a('pane.find', 'pane.find'),
  a('session.next', 'session.step', 1, null, true),
  a('session.prev', 'session.step', -1, null, true),
  a('session.new', 'session.new'),
  a('session.quick', 'session.quick'),
  a('pane.back', 'pane.nav', 'back', 'pane.nav'),
  a('pane.forward', 'pane.nav', 'forward', 'pane.nav'),
]);
export const MENU_ACTIONS = Object.freeze(['pane.close', 'window.close']);
const FIXED = { mac: ['app.quit'], other: ['app.quit', 'window.close'] };

const k = (mods, key, flags = {}) => ({ mods, key, ...flags });
const c = (mods, code, flags = {}) => ({ mods, code, ...flags });
const B = { browser: true };

export const DEFAULTS = Object.freeze({
  mac: {
    'tab.new': [k('meta', 't', B)],
    'pane.close': [k('meta', 'w', { native: true, browser: true })],
    'window.close': [k('shift+meta', 'w', { native: true, browser: true })],
    'app.quit': [k('meta', 'q', { system: true })],
    'pane.split.right': [k('meta', 'd', B)],
    'pane.split.down': [k('shift+meta', 'd', B)],
    'tab.next': [c('shift+meta', 'BracketRight', B), c('ctrl', 'Tab', B)],
    'tab.prev': [c('shift+meta', 'BracketLeft', B), c('ctrl+shift', 'Tab', B)],
    ...Object.fromEntries(Array.from({ length: 9 }, (_, i) => [`tab.goto.${i + 1}`, [c('meta', `Digit${i + 1}`, B)]])),
    'tab.direct': [c('meta', 'Digit0', B)],
    'tab.move.left': [k('ctrl+shift+meta', 'ArrowLeft', { native: true })],
    'tab.move.right': [k('ctrl+shift+meta', 'ArrowRight', { native: true })],
    ...Object.fromEntries(DIRS.map((d) => [`pane.focus.${d}`, [k('alt+meta', ARROWS[d])]])),
    ...Object.fromEntries(DIRS.map((d) => [`pane.resize.${d}`, [k('ctrl+meta', ARROWS[d], { native: true })]])),
    'viewset.menu': [k('ctrl+meta', 'v')],
    'pane.find': [k('meta', 'f')],
    'session.quick': [k('ctrl+meta', 'n')],
    'pane.back': [c('meta', 'BracketLeft', B)],
    'pane.forward': [c('meta', 'BracketRight', B)],
  },
  other: {
    'tab.new': [k('ctrl+shift', 't', B)],
    'pane.close': [k('ctrl+shift', 'w', B)],
    'window.close': [k('alt', 'F4', { system: true })],
    'pane.split.right': [k('alt+shift', 'd')],
    'pane.split.down': [k('alt+shift', '_'), k('alt+shift', '-')],
    'tab.next': [c('ctrl', 'Tab', B)],
    'tab.prev': [c('ctrl+shift', 'Tab', B)],
    ...Object.fromEntries(Array.from({ length: 9 }, (_, i) => [`tab.goto.${i + 1}`, [c('alt', `Digit${i + 1}`, B)]])),
    'tab.direct': [c('alt', 'Digit0')],
    'tab.move.left': [k('ctrl+shift', 'PageUp', B)],
    'tab.move.right': [k('ctrl+shift', 'PageDown', B)],
    ...Object.fromEntries(DIRS.map((d) => [`pane.focus.${d}`, [k('alt', ARROWS[d])]])),
    ...Object.fromEntries(DIRS.map((d) => [`pane.resize.${d}`, [k('alt+shift', ARROWS[d])]])),
    'viewset.menu': [k('alt+shift', 'v')],
    'pane.find': [k('ctrl', 'f')],
    'session.quick': [k('alt+shift', 'n')],
    'pane.back': [c('ctrl', 'BracketLeft')],
    'pane.forward': [c('ctrl', 'BracketRight')],
  },
});

const ORDER = ['ctrl', 'alt', 'shift', 'meta'];
export const canonMods = (mods) => ORDER.filter((m) => String(mods ?? '').split('+').includes(m)).join('+');
const modsOf = (e) => ORDER.filter((m) => e[`${m}Key`]).join('+');
export const signature = (ch) => `${canonMods(ch.mods)} ${ch.key ?? ch.code}`;
export const defaultsOf = (mac) => (mac ? DEFAULTS.mac : DEFAULTS.other);
const byId = new Map(ACTIONS.map((x) => [x.id, x]));
const membersOf = (id) => ACTIONS.filter((x) => x.id === id || x.row === id);

// Why an action (or a row) cannot be changed: "unknown", "fixed", "native",
// "system", or null when it can.
export function lockedBy(id, mac) {
  const members = membersOf(id);
  if (!members.length) return 'unknown';
  if (members.some((m) => FIXED[mac ? 'mac' : 'other'].includes(m.id))) return 'fixed';
  const chords = members.flatMap((m) => (mac && MENU_ACTIONS.includes(m.id) ? [] : defaultsOf(mac)[m.id] ?? []));
  if (chords.some((ch) => ch.native)) return 'native';
  if (chords.some((ch) => ch.system)) return 'system';
  return null;
}
export const editable = (id, mac) => lockedBy(id, mac) === null;

// The chords bound to each action: the defaults, with the overrides of
// actions that may be changed in their place.
export function bindings(mac, overrides = {}) {
  const out = {};
  for (const x of ACTIONS) out[x.id] = defaultsOf(mac)[x.id] ?? [];
  for (const [id, chords] of Object.entries(overrides ?? {})) {
    if (byId.has(id) && editable(id, mac) && Array.isArray(chords)) out[id] = chords;
  }
  return out;
}

const eventKey = (key) => (key.length === 1 ? key.toLowerCase() : key);

// The first action whose chord matches the key event, as {id, op, arg, repeat}, or null.
export function shortcutFor(e, bound = bindings(false), nativeMenu = false) {
  if (e.type !== 'keydown' || e.isComposing) return null;
  if (!e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey) return null;
  const mods = modsOf(e);
  const key = eventKey(String(e.key ?? ''));
  for (const x of ACTIONS) {
    if (x.id === 'window.close' || (nativeMenu && MENU_ACTIONS.includes(x.id))) continue;
    for (const ch of bound[x.id] ?? []) {
      if (ch.system || (ch.native && (nativeMenu || ch.browser))) continue;
      if (canonMods(ch.mods) !== mods) continue;
      if (ch.code ? e.code === ch.code : ch.key != null && eventKey(ch.key) === key) return { id: x.id, op: x.op, arg: x.arg, repeat: x.repeat };
    }
  }
  return null;
}

const SYSTEM = {
  mac: ['meta q', 'shift+meta q', 'ctrl+meta q', 'ctrl+meta f', 'meta h', 'alt+meta h', 'meta m', 'meta Tab', 'shift+meta Tab',
    'meta  ', 'ctrl  ', 'alt+meta Escape', 'meta z', 'shift+meta z'],
  other: ['alt F4', 'alt Tab', 'alt+shift Tab', 'ctrl Escape', 'ctrl+shift Escape', 'alt  '],
};

export function menuAccelerator(ch) {
  const mods = canonMods(ch?.mods);
  if (!mods) return null;
  let key = null;
  if (ch.key && /^[a-z]$/.test(ch.key)) key = ch.key.toUpperCase();
  else if (ch.code && /^Key[A-Z]$/.test(ch.code)) key = ch.code.slice(3);
  else if (/^F([1-9]|1[0-2])$/.test(ch.key ?? ch.code ?? '')) key = ch.key ?? ch.code;
  if (!key) return null;
  const words = { ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', meta: 'Cmd' };
  return [...mods.split('+').map((m) => words[m]), key].join('+');
}

// Why a chord cannot serve an action: null, or {reason, other}.
export function refusal(chord, id, mac, bound) {
  const sig = signature(chord);
  if ((bound[id] ?? []).some((ch) => signature(ch) === sig)) return null;
  const mods = canonMods(chord.mods).split('+').filter(Boolean);
  const has = (m) => mods.includes(m);
  const key = chord.key ?? chord.code;
  const own = defaultsOf(mac)[id] ?? [];
  if (!mods.length || (mods.length === 1 && has('shift'))) return { reason: 'nomod' };
  if (SYSTEM[mac ? 'mac' : 'other'].includes(sig) || (!mac && has('meta'))) return { reason: 'system' };
  if (mac && has('alt') && !has('ctrl') && !has('meta')) return { reason: 'option' };
  if (!mac && has('ctrl') && has('alt')) return { reason: 'altgr' };
  const clip = mac ? 'meta' : 'ctrl+shift';
  if (canonMods(chord.mods) === clip && ['c', 'v', 'x', 'a'].includes(key)) return { reason: 'clipboard' };
  if (canonMods(chord.mods) === 'ctrl' && !own.some((ch) => signature(ch) === sig)) return { reason: 'terminal' };
  if (mac && /^Arrow/.test(key) && !own.some((ch) => /^Arrow/.test(ch.key ?? ch.code) && canonMods(ch.mods) === canonMods(chord.mods))) {
    return { reason: 'beep' };
  }
  if (mac && MENU_ACTIONS.includes(id) && !menuAccelerator(chord)) return { reason: 'menu' };
  for (const x of ACTIONS) {
    if (x.id === id) continue;
    if ((bound[x.id] ?? []).some((ch) => signature(ch) === sig)) return { reason: 'taken', other: x.row ?? x.id };
  }
  return null;
}

// An action's chords checked against the bound ones, its own defaults in
// the place of its override.
function check(id, chords, mac, bound) {
  if (mac && MENU_ACTIONS.includes(id) && chords.length > 1) return { reason: 'menu', chord: chords[1] };
  const b = { ...bound, [id]: defaultsOf(mac)[id] ?? [] };
  for (const ch of chords) {
    const r = refusal(ch, id, mac, b);
    if (r) return { ...r, chord: ch };
  }
  return null;
}

const rowOf = (id) => byId.get(id)?.row ?? id;
const rowMembers = (id) => ACTIONS.filter((x) => rowOf(x.id) === rowOf(id)).map((x) => x.id);

// The stored overrides the page may bind: whole rows are accepted or refused.
export function acceptedOverrides(mac, overrides = {}) {
  const accepted = {};
  const refused = {};
  for (const [id, chords] of Object.entries(overrides ?? {})) {
    if (byId.has(id) && editable(id, mac) && Array.isArray(chords) && chords.length) accepted[id] = chords;
  }
  const refuseRow = (id, why) => {
    for (const m of rowMembers(id)) {
      if (!accepted[m]) continue;
      refused[m] = { chord: why.chord, reason: why.reason, ...(why.other ? { other: why.other } : {}) };
      delete accepted[m];
    }
  };
  for (const id of Object.keys(accepted)) {
    if (!accepted[id]) continue;
    const why = check(id, accepted[id], mac, {});
    if (why) refuseRow(id, why);
  }
  const putBack = new Set();
  for (let guard = 0; guard < 4 * ACTIONS.length; guard++) {
    let failed = true;
    while (failed) {
      failed = false;
      const bound = bindings(mac, accepted);
      for (const x of [...ACTIONS].reverse()) {
        if (!accepted[x.id]) continue;
        const why = check(x.id, accepted[x.id], mac, bound);
        if (why) {
          refuseRow(x.id, why);
          failed = true;
          break;
        }
      }
    }
    const back = ACTIONS.find((x) => refused[x.id]?.reason === 'taken' && !putBack.has(rowOf(x.id)) && rowPasses(x.id));
    if (!back) break;
    putBack.add(rowOf(back.id));
    for (const m of rowMembers(back.id)) {
      if (refused[m]) {
        accepted[m] = overrides[m];
        delete refused[m];
      }
    }
  }
  for (const x of ACTIONS) {
    if (refused[x.id]?.reason !== 'taken') continue;
    const members = rowMembers(x.id).filter((m) => refused[m]);
    const trial = { ...accepted, ...Object.fromEntries(members.map((m) => [m, overrides[m]])) };
    const bound = bindings(mac, trial);
    for (const m of members) {
      const why = check(m, overrides[m], mac, bound);
      if (why && why.reason !== 'taken') for (const n of members) refused[n] = { chord: why.chord, reason: why.reason };
    }
  }
  return { accepted, refused };

  function rowPasses(id) {
    const members = rowMembers(id).filter((m) => refused[m]);
    const trial = { ...accepted, ...Object.fromEntries(members.map((m) => [m, overrides[m]])) };
    const bound = bindings(mac, trial);
    return members.every((m) => !check(m, overrides[m], mac, bound));
  }
}

// A grouped row takes new modifiers as a whole: each member keeps its keys
// with `mods` in place of its default modifiers; null for a member whose
// default chords already have them.
export function groupChords(row, mods, mac) {
  const want = canonMods(mods);
  const out = {};
  for (const m of membersOf(row)) {
    const own = defaultsOf(mac)[m.id] ?? [];
    out[m.id] = own.every((ch) => canonMods(ch.mods) === want) ? null
      : own.map(({ key, code }) => (code ? { mods: want, code } : { mods: want, key }));
  }
  return out;
}

// A chord as text: the caps of its keys, joined by "+" except on macOS.
export const formatChord = (ch, mac) => shortcutParts(ch, { mac }).map((p) => p.cap).join(mac ? '' : '+');

// The rows of the shortcuts page: each row group once, with its bound chords
// as labels and as chords to draw as key caps; a row of one chord per member
// under one set of modifiers reads as one label ("Alt+1–9"), drawn as the
// modifiers' caps and one cap of the keys.
export function shortcutRows(mac, overrides = {}) {
  const bound = bindings(mac, overrides);
  const rows = [];
  const seen = new Set();
  for (const x of ACTIONS) {
    const id = x.row ?? x.id;
    if (seen.has(id)) continue;
    seen.add(id);
    const members = membersOf(id);
    const per = members.map((m) => bound[m.id] ?? []);
    const all = per.flat();
    if (!all.length && !editable(id, mac)) continue;
    const mods = new Set(all.map((ch) => canonMods(ch.mods)));
    let chords;
    if (all.length && per.every((c) => c.length === 1) && mods.size === 1) {
      const keys = per.map((c) => formatChord({ key: c[0].key, code: c[0].code }, mac));
      const joined = keys.join('') === '123456789' ? '1–9' : keys.join(mac ? ' ' : '/');
      const chord = { mods: canonMods(all[0].mods), label: joined };
      chords = [{ text: formatChord(chord, mac), browser: all.some((ch) => !!ch.browser), chord }];
    } else {
      const byText = new Map();
      for (const ch of all) {
        const text = formatChord(ch, mac);
        byText.set(text, { text, browser: !!byText.get(text)?.browser || !!ch.browser, chord: byText.get(text)?.chord ?? ch });
      }
      chords = [...byText.values()];
    }
    rows.push({ id, chords });
  }
  return rows;
}

// The members of a row (or the one action of that id).
export const rowMemberIds = (id) => membersOf(id).map((m) => m.id);
