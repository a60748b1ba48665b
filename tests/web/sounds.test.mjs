import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextSoundMode, soundRingsLocally, soundRingsWhere, sessionSoundKey, createSessionSounds, NOSOUND_ITEM, DEFAULT_SOUND }
  from '../../web/js/core/sound-policy.js';

function memoryStorage() {
  const m = new Map();
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), m };
}

test('sound modes and where a sound rings', () => {
  assert.deepEqual(['sound', 'nosound', 'sleep'].map((m) => nextSoundMode(m)), ['nosound', 'sleep', 'sound']);
  assert.deepEqual(['sound', 'nosound', 'sleep'].map((m) => nextSoundMode(m, false)), ['nosound', 'sound', 'sleep'], 'a view-only user never mutes');
  assert.deepEqual([soundRingsLocally('sound', true), soundRingsLocally('sound', false), soundRingsLocally('nosound', true), soundRingsLocally('sleep', true)],
    [true, false, false, false]);
  assert.deepEqual([soundRingsWhere(true, true), soundRingsWhere(false, true), soundRingsWhere(false, false)], [true, false, true]);
  assert.equal(sessionSoundKey({ id: 'r', provider_id: 'p' }, { session_id: 's', agent_uuid: 'c' }), 'p~c');
  assert.equal(sessionSoundKey({ id: 'r' }, { session_id: 's' }), 'r~sid:s');
});

test('cycling a session: the page keeps "no sound", the machine is told about sleep', () => {
  const storage = memoryStorage();
  let on = true;
  const mutes = [];
  const snd = createSessionSounds({ storage, soundOn: () => on, sendMute: (rid, sid, m) => mutes.push([rid, sid, m]) });
  const r = { id: 'r' };
  const s = { session_id: 's', agent_uuid: 'c' };
  assert.equal(snd.mode(r, s), 'sound');
  assert.deepEqual(snd.cycle(r, s), { changed: true, mode: 'nosound' });
  assert.deepEqual([snd.mode(r, s), mutes], ['nosound', []]);
  assert.deepEqual(snd.cycle(r, s), { changed: true, mode: 'sleep' });
  assert.deepEqual(mutes, [['r', 's', true]], 'from no sound: mute on');
  assert.deepEqual(JSON.parse(storage.m.get(NOSOUND_ITEM)), {});
  const muted = { ...s, muted: true };
  assert.equal(snd.mode(r, muted), 'sleep');
  assert.deepEqual(snd.cycle(r, muted), { changed: true, mode: 'sound' });
  assert.deepEqual(mutes.at(-1), ['r', 's', false]);
  on = false;
  assert.deepEqual(snd.cycle(r, s), { changed: false, hint: 'globalOff' }, 'with the switch off nothing changes');
  assert.equal(snd.shown(r, s), 'nosound');
  assert.equal(snd.ringWith(r, s), null);
  on = true;
  assert.equal(snd.ringWith(r, s), DEFAULT_SOUND);
  snd.override(r, s);
  storage.setItem('brisel-notif-sound', 'human-clap');
  assert.equal(snd.ringWith(r, s), DEFAULT_SOUND, 'the session keeps the sound it was given');
  snd.setOwn(r, s, null);
  assert.equal(snd.ringWith(r, s), 'human-clap');
  assert.equal(snd.ringWith(r, { ...s, session_id: 'x' }), 'human-clap', 'the choice follows the conversation');
});
