// Start-up: configuration, brand, the edition pack and its transport, the
// terminal font, then the application shell.
import { briselConfig } from './env.js';
import { SUPPORTED_EDITIONS } from './core/build.js';
import { provide, capability } from './core/registry.js';
import { chromeLabels, packOf, shownEdition, brandEdition, editionWord } from './core/chrome.js';
import { t } from './core/i18n.js';
import { termFontReady } from './term-font.js';
import { brandWordmark, applyMarkPolicy, LOGO_PX } from './icons.js';

function editionMismatch(edition) {
  document.title = `Brisel Tamo · ${t('boot.editionMismatch.tabTitle')}`;
  console.error(`brisel: edition mismatch — this build supports [${SUPPORTED_EDITIONS.join(', ')}] but the hub reports '${edition}'`);
  const box = document.createElement('div');
  box.className = 'boot-error';
  box.setAttribute('role', 'alert');
  const h = document.createElement('h1');
  h.textContent = t('boot.editionMismatch.heading');
  const p = document.createElement('p');
  p.append(t('boot.editionMismatch.builtForPrefix'));
  SUPPORTED_EDITIONS.forEach((e, i) => {
    if (i) p.append(', ');
    const b = document.createElement('b');
    b.textContent = editionWord(e);
    p.append(b);
  });
  p.append(t(SUPPORTED_EDITIONS.length > 1 ? 'boot.editionMismatch.editionsPlural' : 'boot.editionMismatch.editionSingular'));
  p.append(t('boot.editionMismatch.hubReportsPrefix'));
  const claimed = document.createElement('b');
  claimed.textContent = editionWord(edition);
  p.append(claimed, t('boot.editionMismatch.editionSuffix'));
  const p2 = document.createElement('p');
  p2.textContent = t('boot.editionMismatch.body2');
  box.append(h, p, p2);
  document.body.append(box);
}

async function boot() {
  const cfg = briselConfig;
  applyMarkPolicy(cfg);
  const claimed = cfg.edition || 'web';
  const pack = packOf(cfg);
  if (!SUPPORTED_EDITIONS.includes(claimed)) {
    editionMismatch(claimed);
    return;
  }
  const shown = shownEdition(pack, claimed);
  document.title = chromeLabels(shown, cfg.instance).title;
  provide('window-title', (hub) => { document.title = chromeLabels(shown, cfg.instance, hub || undefined).title; });
  const brand = brandEdition(shown);
  if (brand) document.documentElement.setAttribute('data-brand-edition', brand);
  document.getElementById('logo-wordmark')?.replaceWith(brandWordmark(shown, LOGO_PX));
  const inst = chromeLabels(shown, cfg.instance).instance;
  const badge = document.getElementById('instance-badge');
  if (inst && badge) {
    badge.textContent = inst;
    badge.hidden = false;
  }
  const path = `./editions/${pack}/entry.js`;
  try {
    await import(path);
  } catch (e) {
    console.error('brisel: edition pack failed to load, booting core directly', path, e);
  }
  if (!capability('transport')) {
    const mod = cfg.transport === 'ipc' ? await import('./transport/ipc.js') : await import('./transport/socket.js');
    const Ch = mod.IpcChannel ?? mod.SocketChannel;
    provide('transport', (url) => new Ch(url));
  }
  await termFontReady();
  await import('./app.js');
}

boot();
