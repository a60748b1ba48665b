// The notification sounds: the catalogue, fetched once, and one shared
// player in which only the latest call plays.
export const soundUrl = (id) => `./assets/sounds/${id}.ogg`;
export const iconUrl = (id) => `./assets/sounds/${id}.svg`;

let list = null;
export function loadSounds(fetchFn = globalThis.fetch) {
  list ??= Promise.resolve()
    .then(() => fetchFn('./assets/sounds/manifest.json'))
    .then((r) => (r.ok ? r.json() : null))
    .then((doc) => (Array.isArray(doc?.sounds) ? doc.sounds.filter((x) => x && typeof x.id === 'string') : []))
    .catch(() => []);
  return list;
}

let audio = null;
let latest = 0;
export function play(id, volume = 1) {
  if (!id) return;
  const call = ++latest;
  audio ??= new Audio();
  audio.pause();
  audio.src = soundUrl(id);
  audio.volume = Math.min(1, Math.max(0, Number(volume) || 0));
  audio.currentTime = 0;
  audio.onerror = () => { if (call === latest) console.warn(`notif-sound: cannot load ${id}`); };
  audio.play()?.catch?.(() => {});
}
