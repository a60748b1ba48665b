// What a key pressed while a shortcut is being recorded does: stop, cancel,
// nothing, a refusal to show, or the changes to save (null for an action
// means its default chords).
import { chordFromEvent, refusal, signature, canonMods, groupChords, rowMemberIds, defaultsOf } from '../keymap.js';

const plain = (e) => !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey;
const sameChords = (a, b) => a.length === b.length && a.every((ch, i) => signature(ch) === signature(b[i]));

// `id` is the row's id (an action id for a row of one action); `bound` the chords bound now.
export function recordKey(e, { id, mac, bound }) {
  if (e.repeat) return { act: 'ignore' };
  if (e.key === 'Tab' && plain(e)) return { act: 'stop' };
  if (e.key === 'Escape' && plain(e)) return { act: 'cancel' };
  const chord = chordFromEvent(e);
  if (!chord) return { act: 'ignore' };
  const members = rowMemberIds(id);
  if (members.length === 1 && members[0] === id) {
    const why = refusal(chord, id, mac, bound);
    if (why) return { act: 'refuse', chord, ...why };
    if ((bound[id] ?? []).some((ch) => signature(ch) === signature(chord))) return { act: 'done', changes: null };
    const own = defaultsOf(mac)[id] ?? [];
    const back = own.length === 1 && signature(own[0]) === signature(chord);
    return { act: 'done', changes: { [id]: back ? null : [{ mods: canonMods(chord.mods), ...(chord.code ? { code: chord.code } : { key: chord.key }) }] } };
  }
  // A grouped row takes the pressed modifiers for all its members.
  const next = groupChords(id, chord.mods, mac);
  const chordsOf = (m) => next[m] ?? defaultsOf(mac)[m] ?? [];
  const pressed = (m) => (defaultsOf(mac)[m] ?? []).some((ch) => (ch.code ?? ch.key) === (chord.code ?? chord.key));
  const order = [...members.filter(pressed), ...members.filter((m) => !pressed(m))];
  for (const m of order) {
    for (const ch of chordsOf(m)) {
      const why = refusal(ch, m, mac, bound);
      if (why) return { act: 'refuse', chord: ch, ...why };
    }
  }
  if (members.every((m) => sameChords(chordsOf(m), bound[m] ?? []))) return { act: 'done', changes: null };
  return { act: 'done', changes: Object.fromEntries(members.map((m) => [m, next[m]])) };
}
