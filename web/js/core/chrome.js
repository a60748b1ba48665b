// Window and tab titles and the names of the editions.
export const BRAND_NAME = Object.freeze({ sarn: 'Brisel Tamo', vey: 'Brisel Tamo Vey', lurn: 'Brisel Tamo Lurn' });

const upperFirst = (s) => (s ? s[0].toUpperCase() + s.slice(1) : s);

export function editionWord(edition) {
  return edition === 'ondo' ? 'Sarn' : upperFirst(String(edition));
}

// The pack to load: the in-process transport is always this program's pack.
export function packOf(cfg) {
  const claimed = cfg.edition || 'web';
  if (cfg.transport === 'ipc') return 'ondo';
  return claimed === 'lurn' ? 'lurn' : 'web';
}

export function shownEdition(pack, claimed) {
  return pack === 'ondo' && claimed === 'vey' ? 'vey' : pack;
}

export function brandEdition(edition) {
  return { ondo: 'sarn', vey: 'vey', lurn: 'lurn' }[edition];
}

export function chromeLabels(edition, instance, hub) {
  const brand = brandEdition(edition);
  let title = brand === 'sarn' || brand === 'vey' ? BRAND_NAME[brand] : `Brisel Tamo · ${upperFirst(String(edition))}`;
  if (typeof hub === 'string' && hub) title = `${hub} · ${title}`;
  const n = typeof instance === 'number' && instance > 0 ? instance : 0;
  if (n) title += ` #${n}`;
  return { title, instance: n ? `#${n}` : '' };
}

export function productTitle(brand, version) {
  const name = BRAND_NAME[brand] ?? 'Brisel Tamo';
  const v = typeof version === 'string' ? version.replace(/^v/, '') : '';
  return v ? `${name} ${v}` : name;
}
