// Which sessions ring: the global switch, each session's own mode ("sound",
// "nosound" kept by this page, "sleep" = muted on its machine) and its own
// sound, kept per session key so a choice follows an agent conversation.
export const DEFAULT_SOUND = 'synthetic-switch_001';
export const PER_SESSION_ITEM = 'brisel-notif-sound-per-session';
export const NOSOUND_ITEM = 'brisel-notif-nosound';
export const SOUND_ITEM = 'brisel-notif-sound';

export function nextSoundMode(mode, maySleep = true) {
  if (!maySleep) return mode === 'sleep' ? 'sleep' : mode === 'sound' ? 'nosound' : 'sound';
  return { sound: 'nosound', nosound: 'sleep', sleep: 'sound' }[mode] ?? 'sound';
}
export const soundRingsLocally = (mode, globalOn) => mode !== 'sleep' && mode !== 'nosound' && !!globalOn;
export const soundRingsWhere = (ringInFront, inFront) => !!ringInFront || !inFront;

// The runner's provider id (else its id), then the conversation or the session.
export function sessionSoundKey(runner, s) {
  const who = runner?.provider_id || runner?.id || '';
  const conv = s?.agent_uuid || s?.agent_session_id;
  return conv ? `${who}~${conv}` : `${who}~sid:${s?.session_id ?? ''}`;
}

const readMap = (storage, item) => {
  try {
    const v = JSON.parse(storage.getItem(item) ?? '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
};
const writeMap = (storage, item, map) => {
  try {
    storage.setItem(item, JSON.stringify(map));
  } catch {
    // not kept past this page
  }
};

// io: storage, soundOn() (the global switch), sendMute(rid, sid, on).
export function createSessionSounds(io) {
  const storage = io.storage ?? globalThis.localStorage;
  const mode = (runner, s) => {
    if (s?.muted) return 'sleep';
    return readMap(storage, NOSOUND_ITEM)[sessionSoundKey(runner, s)] === true ? 'nosound' : 'sound';
  };
  // The mode as shown: with the global switch off a ringing session shows as silent.
  const shown = (runner, s) => {
    const m = mode(runner, s);
    return m === 'sound' && !io.soundOn() ? 'nosound' : m;
  };
  function cycle(runner, s, maySleep = true) {
    if (!io.soundOn()) return { changed: false, hint: 'globalOff' };
    const from = mode(runner, s);
    const to = nextSoundMode(from, maySleep);
    if (to === from) return { changed: false };
    const key = sessionSoundKey(runner, s);
    const nosound = readMap(storage, NOSOUND_ITEM);
    if (to === 'nosound') nosound[key] = true;
    else delete nosound[key];
    writeMap(storage, NOSOUND_ITEM, nosound);
    if (to === 'sleep' || from === 'sleep') io.sendMute(runner.id, s.session_id, to === 'sleep');
    return { changed: true, mode: to };
  }
  const globalSound = () => {
    try {
      return storage.getItem(SOUND_ITEM) ?? DEFAULT_SOUND;
    } catch {
      return DEFAULT_SOUND;
    }
  };
  const own = (runner, s) => {
    const v = readMap(storage, PER_SESSION_ITEM)[sessionSoundKey(runner, s)];
    return typeof v === 'string' ? v : null;
  };
  function setOwn(runner, s, id) {
    const map = readMap(storage, PER_SESSION_ITEM);
    const key = sessionSoundKey(runner, s);
    if (id == null) delete map[key];
    else map[key] = id;
    writeMap(storage, PER_SESSION_ITEM, map);
  }
  // The sound a waiting session rings with, or null when it rings none.
  const ringWith = (runner, s) => (soundRingsLocally(mode(runner, s), io.soundOn()) ? own(runner, s) ?? globalSound() : null);
  return { mode, shown, cycle, own, setOwn, globalSound, ringWith, override: (runner, s) => setOwn(runner, s, globalSound()) };
}
