// Component builders of the UI kit: plain functions returning elements, and
// the shared vocabulary (session states, ended states, connection labels,
// session type names).
export const STATES = Object.freeze({
  working: { label: 'working', wants: 'running — leave it alone', glyph: 'dots' },
  active: { label: 'active', wants: 'Looks busy — not confirmed', glyph: 'dot' },
  running: { label: 'running', wants: 'traffic on the line — alive, nothing asked of you', glyph: 'dot' },
  starting: { label: 'starting', wants: 'coming up — nothing asked of you yet', glyph: 'half' },
  compacting: { label: 'compacting', wants: 'summarizing the conversation — leave it alone', glyph: 'lines' },
  limited: { label: 'limited', wants: 'held by a usage limit — it goes on by itself', glyph: 'hourglass' },
  following: { label: 'following', wants: 'Following file', glyph: 'outline' },
  stopped: { label: 'stopped', wants: 'not running — start it when you want it', glyph: 'block' },
  waiting: { label: 'waiting', wants: 'needs you now', glyph: 'dots' },
  idle: { label: 'idle', wants: 'Likely waiting for you', glyph: 'dots' },
  done: { label: 'done', wants: 'Done — waiting for your next prompt', glyph: 'check' },
  dead: { label: 'dead', wants: 'gone — killed or vanished, no exit code', glyph: 'block' },
  failed: { label: 'failed', wants: 'exited with an error code — it ran and it failed', glyph: 'cross' },
  unreachable: { label: 'unreachable', wants: 'the machine cannot be reached', glyph: 'ring' },
  unknown: { label: 'unknown', wants: 'no state reported', glyph: 'ring' },
});

export const ENDED_STATES = Object.freeze({
  en: {
    done: ['finished', 'Ended on its own, successfully. It no longer runs.'],
    failed: ['failed', 'Ended on its own with an error. It no longer runs.'],
    dead: ['interrupted', 'Stopped from outside while it was working. It no longer runs.'],
    idle: ['closed', 'Ended while it was waiting for input. It no longer runs and asks nothing of you.'],
  },
  cs: {
    done: ['dokončeno', 'Skončila sama a úspěšně. Už neběží.'],
    failed: ['selhalo', 'Skončila sama s chybou. Už neběží.'],
    dead: ['přerušeno', 'Byla zastavena zvenčí, když pracovala. Už neběží.'],
    idle: ['zavřeno', 'Skončila, když čekala na vstup. Už neběží a nic od vás nechce.'],
  },
});

export function endedState(state, locale = 'en') {
  const table = ENDED_STATES[locale] ?? ENDED_STATES.en;
  const e = table[state] ?? ENDED_STATES.en[state];
  return e ? { word: e[0], text: e[1] } : null;
}

export const CONN_LABEL = Object.freeze({ open: 'connected', connecting: 'connecting', closed: 'not reachable', unknown: 'connection unknown' });
export const CONTEXT_WARN_AT = 0.8;
export const EDITION_WORD_MIN = 28;
export const EDITION_WORD_BAR_MIN = 20;
export const STACKED_LABEL_MIN = 64;
export const HOST_PART_MAX = 24;
export const PANE_STONES_MAX = 3;

const TYPE_NAMES = { claude: 'Claude Code', codex: 'Codex CLI', powershell: 'PowerShell', pwsh: 'PowerShell', bash: 'Bash', zsh: 'Zsh' };
export function typeName(type) {
  const k = String(type ?? '').toLowerCase();
  return Object.hasOwn(TYPE_NAMES, k) ? TYPE_NAMES[k] : String(type ?? '');
}

const TERMINAL_TYPES = new Set(['powershell', 'pwsh', 'cmd', 'shell', 'sh', 'fish', 'mosh', 'terminal']);
// Which mark a session type gets; none for types the kit does not know.
export function typeMarkOf(type, thirdParty = true) {
  const k = String(type ?? '').toLowerCase();
  if (k === 'claude' || k === 'codex') return thirdParty ? k : null;
  if (k === 'bash' || k === 'zsh') return thirdParty ? k : 'terminal';
  if (TERMINAL_TYPES.has(k)) return 'terminal';
  if (k === 'ssh' || k === 'ssh-screen' || k === 'watch' || k === 'agent' || k === 'provider') return k;
  if (k === 'screen' || k === 'tmux') return 'screen';
  if (k === 'com' || k === 'serial') return 'serial';
  if (k === 'file' || k === 'tail') return 'file';
  return null;
}

export function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (v == null || v === false) continue;
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on') && typeof v === 'function') e.addEventListener(k.slice(2).toLowerCase(), v);
    else e.setAttribute(k, v === true ? '' : String(v));
  }
  e.append(...children.filter((c) => c != null));
  return e;
}

export function cx(...names) {
  return names.flat().filter(Boolean).join(' ');
}

export function button({ label, variant, size, iconOnly = false, icon, disabled = false, type = 'button', onClick, busy = false } = {}) {
  if (iconOnly && !label) throw new Error('[bt] an icon-only button needs a label: it is its accessible name');
  const b = el('button', {
    type, class: cx('bt-btn', variant && `bt-btn--${variant}`, size && `bt-btn--${size}`, iconOnly && 'bt-btn--icon'),
    disabled, 'aria-busy': busy ? 'true' : null, onClick,
  });
  if (icon) b.append(el('span', { class: `bt-ico bt-ico--${icon}`, 'aria-hidden': 'true' }));
  if (iconOnly) {
    b.setAttribute('aria-label', label);
    b.title = label;
  } else if (label) b.append(label);
  return b;
}

export function state(name, { label } = {}) {
  const s = STATES[name] ? name : 'unknown';
  return el('span', { class: cx('bt-state', `bt-state--${s}`), role: 'img', 'aria-label': label ?? STATES[s].label,
    'data-glyph': STATES[s].glyph });
}
