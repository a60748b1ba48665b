// A picker of notification sounds: "No sound" first (when wanted), then
// every sound of the catalogue with its icon; choosing one previews it.
import { tilePicker, noneTile } from '../../../vendor/brisel-ui/markup.js';
import { t } from '../i18n.js';
import { play, iconUrl } from '../notif-sound.js';

export function createSoundPicker({ value, includeNone = true, volume = 1, onSelect, sounds = [] }) {
  const items = [
    ...(includeNone ? [noneTile({ label: t('sound.none', null, 'No sound') })] : []),
    ...sounds.map((s) => ({ value: s.id, label: s.label || s.id, icon: iconUrl(s.id) })),
  ];
  const box = tilePicker({ items, value, label: t('sound.pickerLabel', null, 'Default notification sound'), className: 'sound-picker',
    onPick: (id) => {
      if (id) play(id, volume);
      onSelect?.(id);
    } });
  for (const tile of box.querySelectorAll('.bt-tile')) {
    tile.classList.add('sound-tile');
    tile.dataset.sound = tile.dataset.value;
  }
  return box;
}
