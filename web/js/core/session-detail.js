// What the session detail offers: the compaction threshold choice, the rows
// of withheld plug-ins and the start actions of an ended session.
import { t, fmtPercent } from './i18n.js';
import { toggle, infoText, listDetail, detailField, detailActions } from '../../vendor/brisel-ui/markup.js';

export const COMPACT_AT_CHOICES = Object.freeze([50, 60, 70, 75, 80, 85, 90, 95]);

const PLUGIN_NAMES = {
  'media-support': 'Media support', 'attachment-marks': 'Attachment marks', updater: 'Automatic restart', linker: 'Linker',
  connector: 'BT Connector', maintainer: 'DU Rezezivovu',
};
export const pluginName = (name) => t(`detail.plugin.${name}`, null, PLUGIN_NAMES[name] ?? name);

// The choices: "Not set", the fixed percentages and the applied one in
// order when it is none of them; 0 reads "Off".
export function compactAtOptions(applied) {
  const values = [...COMPACT_AT_CHOICES];
  if (Number.isInteger(applied) && !values.includes(applied)) {
    values.push(applied);
    values.sort((a, b) => a - b);
  }
  return [{ value: null, label: t('detail.compactNotSet', null, 'Not set') },
    ...values.map((v) => ({ value: v, label: v === 0 ? t('common.off', null, 'Off') : fmtPercent(v) }))];
}

// The hint under the choice.
export function compactAtWaiting(chosen, applied, source) {
  const tail = t('detail.compactTail', null, 'The new threshold of {chosen} takes effect once the BT Connector plugin in the session picks it up. If it takes longer, check that the plugin is installed in the session.');
  const pct = (v) => (v === 0 ? t('common.off', null, 'Off') : fmtPercent(v));
  if (chosen != null && chosen !== applied) {
    const rest = tail.replace('{chosen}', pct(chosen));
    if (applied === 0) return `${t('detail.compactOffNow', null, 'Automatic compaction is off now.')} ${rest}`;
    if (applied != null) return `${t('detail.compactAppliesNow', { applied: pct(applied) }, `${pct(applied)} applies now.`)} ${rest}`;
    return `${t('detail.compactNoneNow', null, 'No threshold applies now.')} ${rest}`;
  }
  if (source === 'app') return t('detail.compactSetHere', null, 'Set here. The session keeps it after a restart.');
  return t('detail.compactHanded', null, 'Handed to the BT Connector plugin in the session.');
}

function withheldText(w) {
  const d = w.detail ?? {};
  switch (w.reason) {
    case 'turned_off': return { text: t('detail.withheld.turned_off', null, 'Turned off in this machine\u2019s settings.'), quiet: true };
    case 'claude_unknown': return { text: t('detail.withheld.claude_unknown', null, 'Claude Code did not say its version.') };
    case 'claude_old': return { text: w.needs ? t('detail.withheld.claude_needs', { needs: w.needs, found: d.found ?? '' }, 'Needs Claude Code {needs} or newer; this one is {found}.')
      : t('detail.withheld.claude_old', { found: d.found ?? '' }, 'This Claude Code ({found}) is older than the plugin needs.') };
    case 'settings_unreadable': return { text: t('detail.withheld.settings_unreadable', { path: d.path ?? '' }, '{path} cannot be read, so the machine cannot tell whether the plugin may run.') };
    case 'settings_not_json': return { text: t('detail.withheld.settings_not_json', { path: d.path ?? '' }, '{path} is not valid JSON and names this plugin.') };
    case 'installed': return { text: t('detail.withheld.installed', { name: d.name ?? '' }, 'Claude Code already has a plugin named {name} installed.') };
    case 'forbidden': return { text: t('detail.withheld.forbidden', null, 'Your organisation\u2019s settings forbid it.'), note: typeof w.detail === 'string' ? w.detail : d.text };
    case 'no_folder': return { text: t('detail.withheld.no_folder', null, 'No usable copy of it on this machine.'), note: typeof w.detail === 'string' ? w.detail : d.text };
    default: return { text: t('detail.withheld.other', null, 'The machine did not hand it over.') };
  }
}

// One row per group of withheld plug-ins with the same reason, detail and needs.
export function withheldFields(list) {
  const groups = new Map();
  for (const w of Array.isArray(list) ? list : []) {
    if (!w || typeof w.name !== 'string') continue;
    const key = JSON.stringify([w.reason ?? '', w.detail ?? null, w.needs ?? null]);
    if (!groups.has(key)) groups.set(key, { w, names: [] });
    groups.get(key).names.push(pluginName(w.name));
  }
  return [...groups.values()].map(({ w, names }) => ({
    label: t('detail.withheld.label', { names: names.join(', ') }, 'Without {names}'), ...withheldText(w),
  }));
}

export function sessionDetailActions({ dead, resumable, resumeLabel, againLabel }) {
  if (!dead || !resumable) return [];
  const out = [{ id: 'resume', label: resumeLabel }];
  if (againLabel) out.push({ id: 'resume-again', label: againLabel });
  return out;
}

// The session detail, the back face of a live terminal: "Session" and
// "Connection" sections with the fields that have a value, and the actions.
export function buildSessionDetail(d, { el, actions = [], onAction, onCompactAt, sound, tab, onTab, onHide } = {}) {
  const fields = [
    ['state', 'State', d.stateWord],
    ['where', 'Where', d.target || d.base],
    ['size', 'Size', d.cols && d.rows ? `${d.cols}\u00d7${d.rows}` : ''],
    ['agent', 'Agent', d.agent],
    ['sessionId', 'Session id', d.sid],
    ['lastPrompt', 'Last prompt', d.lastPrompt],
  ];
  const named = ([id, label, value]) => ({ id, label: t(`detail.field.${id}`, null, label), value });
  const session = listDetail({ fields: fields.filter(([, , v]) => v).map(named) });
  if (d.takesCompactAt) {
    const pick = el('select', { class: 'bt-select bt-select--sm session-detail__compact', 'aria-label': t('detail.compactLabel', null, 'Compaction threshold') });
    for (const o of compactAtOptions(d.compactApplied)) {
      pick.append(el('option', { value: o.value == null ? '' : String(o.value), text: o.label,
        selected: (o.value ?? null) === (d.compactApplied ?? null) }));
    }
    pick.addEventListener('change', () => onCompactAt?.(pick.value === '' ? null : Number(pick.value)));
    session.append(detailField({ id: 'compactAt', label: t('detail.compactLabel', null, 'Compaction threshold'),
      value: [pick, infoText({ className: 'session-detail__hint', text: compactAtWaiting(d.compactChosen, d.compactApplied, d.compactSource) })] }));
  }
  for (const w of withheldFields(d.withheld)) session.append(detailField({ label: w.label, value: w.text, quiet: w.quiet }));
  const sections = [{ id: 'session', label: t('detail.section.session', null, 'Session'), body: session }];
  if (d.needsParams && d.target) {
    const m = /^(?:([^@]+)@)?(\[[^\]]+\]|[^:]+)(?::(\d+))?$/.exec(d.target) ?? [];
    const conn = [['host', 'Host', (m[2] ?? '').replace(/^\[|\]$/g, '')], ['user', 'User', m[1] ?? ''], ['port', 'Port', m[3] ?? '']];
    sections.push({ id: 'connection', label: t('detail.section.connection', null, 'Connection'),
      body: listDetail({ fields: conn.filter(([, , v]) => v).map(named) }) });
  }
  const bar = actions.length ? detailActions({ actions, onAction }) : null;
  if (!sound) {
    return el('section', { class: 'session-detail' }, ...sections.flatMap((x) => [el('h3', { text: x.label }), x.body]), bar);
  }
  // A small settings shell: one tab per section, the notifications, and the way back.
  const tabs = [...sections, { id: 'notifications', label: t('detail.section.notifications', null, 'Notifications'), body: null }];
  const shown = tabs.find((x) => x.id === tab) ?? tabs[0];
  const entry = (x) => el('button', { type: 'button', class: 'session-detail__tab', 'data-tab': x.id, 'aria-current': x === shown ? 'page' : null,
    text: x.label, onClick: () => onTab?.(x.id) });
  const nav = el('nav', { class: 'session-detail__nav', 'aria-label': t('detail.nav', null, 'Session settings') },
    el('p', { class: 'session-detail__group', text: t('detail.info', null, 'Info') }), ...sections.map(entry), entry(tabs.at(-1)),
    onHide ? el('button', { type: 'button', class: 'session-detail__tab session-detail__back', text: t('detail.backToTerminal', null, 'Back to terminal'),
      onClick: onHide }) : null);
  const body = shown.id === 'notifications' ? soundPanel(sound, el) : el('div', {}, el('h3', { text: shown.label }), shown.body);
  return el('section', { class: 'session-detail session-detail--tabs', 'data-tab': shown.id }, nav,
    el('div', { class: 'session-detail__main' }, body, bar));
}

const CHIP = { sound: ['on', 'Sound on'], nosound: ['off', 'Sound off'], sleep: ['sleep', 'Notifications off'] };

// The session's notification settings: its sound chip, and its own sound.
export function soundPanel(sound, el) {
  const [key, word] = CHIP[sound.mode] ?? CHIP.sound;
  const off = !sound.globalOn;
  const why = off ? t('detail.sound.globalOff', null, 'Sound is off globally — turn it on with the sound switch at the top before setting this session.')
    : t('detail.sound.hint', null, 'Silence this session entirely — no sound, and it stops flagging as waiting.');
  // the tip shows on the chip also while it is disabled
  const chip = el('button', { type: 'button', class: 'sound-chip', 'data-mode': sound.mode, text: t(`detail.sound.${key}`, null, word),
    'data-bt-tip': why, onClick: () => sound.onCycle?.() });
  chip.disabled = off;
  const box = el('div', { class: 'session-sound' }, el('h3', { text: t('detail.section.notifications', null, 'Notifications') }), chip);
  if (off) box.append(infoText({ className: 'session-detail__hint', text: why }));
  box.append(toggle({ label: t('detail.sound.override', null, 'Override sound'), checked: sound.own != null, className: 'sound-override',
    onChange: (on) => sound.onOverride?.(on) }),
    infoText({ className: 'session-detail__hint', text: t('detail.sound.overrideHint', null, 'Give this session its own notification sound instead of your default.') }));
  if (sound.own != null && sound.picker) box.append(sound.picker);
  return box;
}
