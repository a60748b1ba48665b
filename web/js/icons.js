// Brand and session-type marks as the page uses them.
import { BRAND_NAME, brandEdition } from './core/chrome.js';
import { typeMark, typeName } from '../vendor/brisel-ui/markup.js';

export const LOGO_PX = 20;
export const MAX_MARK_PX = 14;
const BRAND_BASE = '/vendor/brisel-ui/brand/';
let thirdPartyMarks = globalThis.BRISEL_NO_THIRD_PARTY_MARKS !== true;

export function applyMarkPolicy(cfg) {
  if (cfg?.features?.noThirdPartyMarks === true) thirdPartyMarks = false;
}
export const thirdPartyMarksEnabled = () => thirdPartyMarks;

// The product's mark and name at the given height.
export function brandWordmark(edition, size = LOGO_PX) {
  const brand = brandEdition(edition);
  const wrap = document.createElement('span');
  wrap.className = 'bt-wordmark';
  wrap.id = 'logo-wordmark';
  wrap.style.setProperty('--wm-size', `${size}px`);
  // One mark per ground; the style shows the one that suits the theme.
  const marks = ['dark', 'light'].map((ground) => {
    const img = document.createElement('img');
    img.className = `bt-wordmark__mark bt-wordmark__mark--on-${ground}`;
    img.alt = '';
    img.width = size;
    img.height = size;
    img.src = `${BRAND_BASE}mark-on-${ground}.svg`;
    return img;
  });
  const name = document.createElement('span');
  name.className = 'bt-wordmark__name';
  name.textContent = BRAND_NAME[brand] ?? 'Brisel Tamo';
  wrap.append(...marks, name);
  return wrap;
}

// A session type's mark as the page shows it: at most 14 px, labelled with
// the type's name; nothing for a type without a mark.
export function sessionTypeIcon(type, size = 16) {
  const svg = typeMark(type, Math.min(size, MAX_MARK_PX), { thirdParty: thirdPartyMarks });
  if (!svg) return null;
  svg.classList.add('type-icon');
  svg.removeAttribute('aria-hidden');
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', typeName(type));
  return svg;
}
