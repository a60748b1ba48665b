// What a saved connection or one of its screens offers.
import { t } from './i18n.js';

export const MAX_SCREENS = 9;
const letter = (n) => String.fromCharCode(64 + n);

export function targetActions(types, selectedType, screens, isScreen) {
  const list = Array.isArray(types) ? types : [];
  const screenType = list.find((x) => x.reattaches);
  const out = [];
  if (isScreen) {
    if (screenType) out.push({ id: 'connect', label: t('detail.connect', null, 'Connect'), type: screenType.id });
    out.push({ id: 'rename', label: t('common.rename', null, 'Rename…') },
      { id: 'remove-screen', label: t('detail.removeScreen', null, 'Remove screen'), danger: true,
        confirm: { title: t('detail.confirm.removeScreen.title', null, 'Remove screen?'),
          message: t('detail.confirm.removeScreen.text', null, 'Removes it from the connection book only. The screen keeps running on the host.') } });
    return out;
  }
  const plain = list.find((x) => !x.reattaches);
  void selectedType;
  const n = Array.isArray(screens) ? screens.length : 0;
  if (plain) out.push({ id: 'connect', label: n ? t('detail.connectOneOff', null, 'Connect (one-off)') : t('detail.connect', null, 'Connect'), type: plain.id });
  for (const s of screens ?? []) out.push({ id: 'screen', screen: s.n, label: s.name || t('detail.screenName', { letter: letter(s.n) }, 'Screen {letter}') });
  if (screenType && n < MAX_SCREENS) out.push({ id: 'new-screen', label: t('detail.newScreen', null, '+ New screen') });
  out.push({ id: 'rename', label: t('common.rename', null, 'Rename…') },
    { id: 'remove', label: t('detail.remove', null, 'Remove'), danger: true,
      confirm: { title: t('detail.confirm.remove.title', null, 'Remove this connection?'),
        message: t('detail.confirm.remove.text', null, 'Anything already connected to it keeps running.') } });
  return out;
}

export function targetSignature(tg) {
  return JSON.stringify([tg.label, tg.host, tg.user, tg.port, tg.group, tg.type, tg.screen, tg.screens, tg.types,
    tg.sessions, tg.hostKey, tg.problems]);
}
