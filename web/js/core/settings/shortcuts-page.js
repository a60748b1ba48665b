// The keyboard shortcuts page: the bound keys of every row, and changing a
// row by pressing the new keys on its "Change" button.
import { el, infoText, shortcut, KeyRecorder, settingsPage } from '../../../vendor/brisel-ui/markup.js';
import { t } from '../i18n.js';
import { shortcutRows, editable, lockedBy, acceptedOverrides, bindings, rowMemberIds } from '../keymap.js';
import { chordOutcome } from './shortcut-record.js';
import { shortcutLabels } from '../kit-labels.js';


const reasonText = (reason) => {
  switch (reason) {
    case 'nomod': return t('settings.shortcuts.why.nomod', null, '{keys} types. A shortcut needs a modifier key with it.');
    case 'option': return t('settings.shortcuts.why.option', null, '{keys} types a character on macOS. Add ⌘ or ⌃.');
    case 'system': return t('settings.shortcuts.why.system', null, 'The system keeps {keys} for itself.');
    case 'altgr': return t('settings.shortcuts.why.altgr', null, '{keys} is AltGr on many keyboards, which types characters.');
    case 'clipboard': return t('settings.shortcuts.why.clipboard', null, '{keys} copies or pastes in the terminal.');
    case 'terminal': return t('settings.shortcuts.why.terminal', null, 'Programs in the terminal use {keys}. Pick another combination.');
    case 'beep': return t('settings.shortcuts.why.beep', null, 'On macOS, {keys} does not work reliably. Arrow keys keep their default modifier keys.');
    case 'menu': return t('settings.shortcuts.why.menu', null, '{keys} cannot be used. On macOS the app menu handles these shortcuts, and each menu item can have only one. Pick one combination with a letter or with F1–F12.');
    default: return t('settings.shortcuts.why.taken', null, '{keys} is already the shortcut for “{other}”.');
  }
};

export const actionLabel = (id) => t(`keymap.action.${id}`);
const caps = (chord, mac, more) => shortcut({ chord, mac, labels: shortcutLabels(), ...more });

// A refusal as nodes: its text with the chord drawn as key caps in place of {keys}.
export function refusalNodes(why, mac) {
  const text = reasonText(why.reason).replace('{other}', why.other ? actionLabel(why.other) : '');
  const [before, after = ''] = text.split('{keys}');
  return [before, caps(why.chord, mac), after].filter((x) => x !== '');
}

// ctx: {mac, inApp, overrides () → stored overrides of this system,
// saveKeys (changes) → true when saved, status (text)}.
export function createShortcutsPage(ctx) {
  let recording = null; // row id
  let host = null;
  let errors = new Map(); // row id -> nodes of the row's error line

  const bound = () => bindings(ctx.mac, acceptedOverrides(ctx.mac, ctx.overrides()).accepted);

  function stop(focusRow) {
    const was = recording;
    recording = null;
    draw(focusRow ?? was);
  }

  function save(id, changes) {
    if (!changes) return stop(id);
    if (ctx.saveKeys(changes)) errors.delete(id);
    else errors.set(id, [t('settings.shortcuts.saveFailed', null, 'The keys could not be saved.')]);
    stop(id);
  }

  function onChord(chord, id) {
    const r = chordOutcome(chord, { id, mac: ctx.mac, bound: bound() });
    if (r.act === 'refuse') {
      errors.set(id, refusalNodes(r, ctx.mac));
      draw(id);
    } else save(id, r.changes);
  }

  function rowView(row, refused, canSave) {
    const id = row.id;
    const members = rowMemberIds(id);
    const lock = lockedBy(id, ctx.mac);
    const keys = el('span', { class: 'shortcut-row__keys' }, ...row.chords.map((c) => (c.browser && !ctx.inApp
      ? caps(c.chord, ctx.mac, { muted: true, tip: t('settings.shortcuts.desktopOnly', null, 'Desktop app only') })
      : caps(c.chord, ctx.mac))));
    const line = el('div', { class: 'shortcut-row', 'data-row': id },
      el('span', { class: 'shortcut-row__label', text: actionLabel(id) }), keys);
    if (canSave && editable(id, ctx.mac)) {
      const grouped = members.length > 1 || members[0] !== id;
      line.append(KeyRecorder.create({ recording: recording === id, labels: {
        change: t('settings.shortcuts.change', null, 'Change'),
        recording: grouped ? t('settings.shortcuts.recordingGroup', null, 'Each shortcut keeps its own key. Hold the new modifier keys and press any key… (Esc cancels)')
          : t('settings.shortcuts.recording', null, 'Press the new keys… (Esc cancels)'),
      } }, {
        onStart: () => {
          recording = id;
          errors.delete(id);
          draw(id);
        },
        onChord: (chord) => onChord(chord, id),
        onCancel: () => stop(id),
        onStop: (why) => {
          if (why === 'click') return stop(id);
          // Tab moves the focus on first, and a leave has moved it already
          recording = null;
          setTimeout(() => draw(null));
        },
      }));
      const overridden = members.some((m) => Object.hasOwn(ctx.overrides(), m));
      const reset = el('button', { type: 'button', class: 'bt-btn bt-btn--sm bt-btn--ghost shortcut-row__reset', disabled: !overridden,
        text: t('settings.shortcuts.reset', null, 'Reset to default') });
      reset.addEventListener('click', () => save(id, Object.fromEntries(members.map((m) => [m, null]))));
      line.append(reset);
    } else if (lock === 'native') {
      line.append(infoText({ className: 'shortcut-row__hint', text: t('settings.shortcuts.nativeHint', null, 'On macOS the app or the browser catches these keys first, so they cannot be changed here.') }));
    }
    const r = members.map((m) => refused[m]).find(Boolean);
    if (r) {
      line.append(el('p', { class: 'shortcut-row__note' },
        t('settings.shortcuts.notUsed', null, 'Your saved keys are not used here, so the default shortcut applies:'), ' ', ...refusalNodes(r, ctx.mac)));
    }
    line.append(el('p', { class: 'shortcut-row__error', role: 'alert' }, ...(errors.get(id) ?? [])));
    return line;
  }

  function draw(focusRow) {
    if (!host) return;
    const active = document.activeElement;
    const hadFocus = host.contains(active) || active === document.body;
    // the control that had the focus, found again in the new rows
    const was = host.contains(active) ? { row: active.closest('.shortcut-row')?.dataset.row,
      cls: [...active.classList].find((c) => c.startsWith('shortcut') || c.startsWith('bt-keyrec')) } : null;
    const overrides = ctx.overrides();
    const { refused } = acceptedOverrides(ctx.mac, overrides);
    const canSave = !!ctx.saveKeys;
    const head = [settingsPage({ title: t('settings.shortcuts.title', null, 'Keyboard shortcuts'), lead: [
      t('settings.shortcuts.lead', null, 'The keys for views and panes. Inside a terminal, every other key goes to the session.'),
      ctx.inApp ? null : t('settings.shortcuts.browserNote', null, 'In a web browser, the browser keeps the marked keys for its own tabs; they work in the desktop app.'),
    ] })];
    if (canSave) {
      const any = Object.keys(overrides).some((id) => editable(id, ctx.mac));
      const all = el('button', { type: 'button', class: 'bt-btn bt-btn--sm shortcuts-reset-all', disabled: !any,
        text: t('settings.shortcuts.resetAll', null, 'Reset all to default') });
      all.addEventListener('click', () => {
        const changes = Object.fromEntries(shortcutRows(ctx.mac, {}).flatMap((r) => rowMemberIds(r.id)).filter((m) => editable(m, ctx.mac)).map((m) => [m, null]));
        ctx.status(ctx.saveKeys(changes) ? t('settings.shortcuts.allReset', null, 'All shortcuts reset to default')
          : t('settings.shortcuts.saveFailed', null, 'The keys could not be saved.'));
        draw(null);
      });
      head.push(all);
    }
    const rows = shortcutRows(ctx.mac, acceptedOverrides(ctx.mac, overrides).accepted).map((row) => rowView(row, refused, canSave));
    host.replaceChildren(...head, el('div', { class: 'shortcut-rows' }, ...rows));
    if (focusRow && hadFocus) host.querySelector(`.shortcut-row[data-row="${CSS.escape(focusRow)}"] .bt-keyrec__button`)?.focus();
    else if (was?.cls) {
      const scope = was.row ? host.querySelector(`.shortcut-row[data-row="${CSS.escape(was.row)}"]`) : host;
      scope?.querySelector(`.${was.cls}:not([disabled])`)?.focus();
    }
  }

  return {
    render(element) {
      host = element;
      draw(recording);
    },
    refresh: () => draw(recording),
    leave() {
      recording = null;
      host = null;
    },
    recording: () => recording !== null,
  };
}
