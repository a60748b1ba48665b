// Brand and session-type marks as the page uses them.
import { brandEdition } from './core/chrome.js';
import { typeMark, typeName, wordmark } from '../vendor/brisel-ui/markup.js';

export const LOGO_PX = 20;
export const MAX_MARK_PX = 14;
let thirdPartyMarks = globalThis.BRISEL_NO_THIRD_PARTY_MARKS !== true;

export function applyMarkPolicy(cfg) {
  if (cfg?.features?.noThirdPartyMarks === true) thirdPartyMarks = false;
}
export const thirdPartyMarksEnabled = () => thirdPartyMarks;

// The product's word mark at the given height, for the brand edition, with
// the word of the editions that have one.
export function brandWordmark(edition, size = LOGO_PX) {
  const brand = brandEdition(edition);
  return wordmark({ size, edition: brand, askWord: brand === 'vey' || brand === 'lurn', id: 'logo-wordmark' });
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
