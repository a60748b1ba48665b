// A picker of notification sounds: "No sound" first (when wanted), then
// every sound of the catalogue with its icon; choosing one previews it.
import { el } from '../../../vendor/brisel-ui/markup.js';
import { t } from '../i18n.js';
import { play, iconUrl } from '../notif-sound.js';

export function createSoundPicker({ value, includeNone = true, volume = 1, onSelect, sounds = [] }) {
  const box = el('div', { class: 'sound-picker', role: 'radiogroup', 'aria-label': t('sound.pickerLabel', null, 'Default notification sound') });
  const tile = (id, label, icon) => {
    const b = el('button', { type: 'button', role: 'radio', class: 'sound-tile', 'data-sound': id, 'aria-checked': String(id === value) },
      icon ? el('img', { src: icon, alt: '', 'aria-hidden': 'true', width: '24', height: '24' }) : null, el('span', { text: label }));
    b.addEventListener('click', () => {
      for (const x of box.querySelectorAll('.sound-tile')) x.setAttribute('aria-checked', String(x === b));
      if (id) play(id, volume);
      onSelect?.(id);
    });
    return b;
  };
  if (includeNone) box.append(tile('', t('sound.none', null, 'No sound'), null));
  for (const s of sounds) box.append(tile(s.id, s.label || s.id, iconUrl(s.id)));
  return box;
}
