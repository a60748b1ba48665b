// The page's look and feel preferences: theme, skin, density, sidebar size
// and the notification sound switch, kept in local storage and applied to
// the document at once.
import { t } from './i18n.js';
import { hydrate } from '../../vendor/brisel-ui/ui.js';

export const SIDEBAR_MIN = 220;
export const SIDEBAR_MAX = 640;
export const SIDEBAR_STEP = 16;
export const SKINS = Object.freeze(['default', 'matrix']);
export const DENSITIES = Object.freeze(['normal', 'compact', 'touch']);

export const clampSidebar = (px) => Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, Math.round(px)));

const get = (k) => {
  try {
    return localStorage.getItem(k);
  } catch {
    return null;
  }
};
const set = (k, v) => {
  try {
    localStorage.setItem(k, v);
  } catch { /* a refused write keeps the choice for this page only */ }
};

// The global notification sound switch.
export const soundSwitchOn = () => get('brisel-notif-sound-on') !== '0';

export function installPreferences({ root = document.documentElement, onTheme } = {}) {
  const fire = (name, detail) => document.dispatchEvent(new CustomEvent(name, { detail }));
  const applyAttr = (name, value, dflt) => {
    if (value === dflt) delete root.dataset[name];
    else root.dataset[name] = value;
  };
  const theme = () => (get('brisel-theme') === 'light' ? 'light' : 'dark');
  function setTheme(v) {
    const value = v === 'light' ? 'light' : 'dark';
    set('brisel-theme', value);
    root.dataset.theme = value;
    onTheme?.(value);
    fire('brisel-theme-change', value);
  }
  function setSkin(v) {
    if (!SKINS.includes(v)) return;
    set('brisel-skin', v);
    applyAttr('skin', v, 'default');
    fire('brisel-skin-change', v);
  }
  function setDensity(v) {
    if (!DENSITIES.includes(v)) return;
    set('brisel-density', v);
    applyAttr('density', v, 'normal');
    fire('brisel-density-change', v);
  }
  const soundOn = soundSwitchOn;
  function setSoundOn(on) {
    set('brisel-notif-sound-on', on ? '1' : '0');
    drawSound();
    document.dispatchEvent(new CustomEvent('brisel-sound-change', { detail: on }));
  }
  function drawSound() {
    const b = document.getElementById('sound-toggle');
    if (!b) return;
    b.setAttribute('aria-label', soundOn() ? t('topbar.soundOff', null, 'Turn notification sound off') : t('topbar.soundOn', null, 'Turn notification sound on'));
    b.setAttribute('aria-pressed', String(!soundOn()));
  }
  function setSidebarWidth(px) {
    const w = clampSidebar(px);
    root.style.setProperty('--sidebar-w', `${w}px`);
    set('brisel-sidebar-w', String(w));
    return w;
  }

  root.dataset.theme = theme();
  const skin = get('brisel-skin');
  if (SKINS.includes(skin)) applyAttr('skin', skin, 'default');
  const density = get('brisel-density');
  if (DENSITIES.includes(density)) applyAttr('density', density, 'normal');
  const w = Number.parseInt(get('brisel-sidebar-w') ?? '', 10);
  if (Number.isFinite(w)) root.style.setProperty('--sidebar-w', `${clampSidebar(w)}px`);
  drawSound();
  document.getElementById('sound-toggle')?.addEventListener('click', () => setSoundOn(!soundOn()));

  // The band beside the sidebar: the kit reports the width asked for.
  const divider = document.getElementById('divider');
  if (divider) {
    divider.dataset.btStep = String(SIDEBAR_STEP);
    divider.addEventListener('bt:workarearesize', (e) => setSidebarWidth(e.detail.size));
    hydrate(divider);
  }
  globalThis.addEventListener('blur', () => document.body.classList.add('bt-window-blurred'));
  globalThis.addEventListener('focus', () => document.body.classList.remove('bt-window-blurred'));
  return { theme, setTheme, setSkin, setDensity, soundOn, setSoundOn, setSidebarWidth };
}
