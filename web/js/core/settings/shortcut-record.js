// What a chord recorded for a row of shortcuts does: a refusal to show, or
// the changes to save (null for an action means its default chords).
import { refusal, signature, canonMods, groupChords, rowMemberIds, defaultsOf } from '../keymap.js';

const sameChords = (a, b) => a.length === b.length && a.every((ch, i) => signature(ch) === signature(b[i]));

// `id` is the row's id (an action id for a row of one action); `bound` the chords bound now.
export function chordOutcome(chord, { id, mac, bound }) {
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
