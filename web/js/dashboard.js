// The dashboard: one card per machine with its Running list, the new-session
// composer and the Restore and Recent tabs. It never sends a request itself:
// every action goes to a handler of the shell.
import { el, button, linkButton, empty, infoText, typeName, typeMark, tabs, badge, chipRow, badgeButton, PickButton, SessionRow, ResumeRow, ConnCard,
  RunnerTabs, RunnerOrder, runnerOrderItem, NewSessionRow } from '../vendor/brisel-ui/markup.js';
import { sessionRowLabels, connCardLabels, runnerTabsLabels, newSessionRowLabels } from './core/kit-labels.js';
import { thirdPartyMarksEnabled } from './icons.js';
import { capability } from './core/registry.js';
import { visibleRecent, loadShowExpired, saveShowExpired } from './core/recent-expired.js';
import { loadRecentOrder, saveRecentOrder, sortRecent } from './core/recent-order.js';
import { movedMarks } from './core/recent-moved.js';
import { inlineField } from './ui-helpers.js';
import { t, tn } from './core/i18n.js';
import { displayState, runningRowState, ownName, staysInRunning, isExited, stateWord } from './core/session-state.js';
import { baseName, shortSid } from './format.js';
import { runningView, keepOwnPlaces, moveOwnKey, dropMark, relTime, SORTS } from './running-view.js';
import { RemoteLists, sshTypes } from './remote-list.js';

const KINDS = [
  ['agent', (c) => !c.file && !c.needs_params && c.resumable !== false],
  ['shell', (c) => !c.file && !c.needs_params && c.resumable === false],
  ['ssh', (c) => !c.file && !!c.needs_params],
  ['tail', (c) => c.file === 'tail'],
  ['watch', (c) => c.file === 'watch'],
];

export function newKinds(types) {
  const out = [];
  for (const [kind, fits] of KINDS) {
    const list = (types ?? []).filter((c) => c && c.id && fits(c));
    if (list.length) out.push({ kind, types: list });
  }
  return out;
}

export const pickKind = (type) => (type?.file ? 'file' : 'dir');

export function emptyRunningBody(start, open) {
  if (start && open) return t('dashboard.emptyBoth', null, 'Start one here, or open one from before.');
  if (start) return t('dashboard.emptyStart', null, 'Start one here.');
  if (open) return t('dashboard.emptyOpen', null, 'Open one from before.');
  return '';
}

const isAgentType = (c) => !!c && c.resumable !== false && !c.needs_params;
const cleanName = (s) => String(s ?? '').replace(/[\u0000-\u001f\u007f]/g, '');

export function runnerSummary(runner, sessions, isUnread) {
  const out = { unread: 0, working: 0, agents: 0, terminals: 0 };
  const types = new Map((runner.commands ?? []).map((c) => [c.id, c]));
  for (const s of sessions) {
    if (isUnread(runner.id, s.session_id)) out.unread++;
    if (!types.size || !staysInRunning(s)) continue;
    if (isAgentType(types.get(s.session_type))) {
      out.agents++;
      const d = displayState(s);
      if (d === 'working' || d === 'compacting') out.working++;
    } else out.terminals++;
  }
  return out;
}

export class Dashboard {
  constructor(el0, store, handlers) {
    this.el = el0;
    this.store = store;
    this.h = handlers;
    this.active = null;
    this.activeTab = new Map();
    this.newOpen = new Set();
    this.activeView = 'list';
    this.showExpired = loadShowExpired();
    this.recentOrder = loadRecentOrder('local', '');
    this.runningFilter = { text: '', type: 'all' };
    this.ownOrder = {};
    this._ownGone = new Map();
    this.renamingSession = new Map();
    this.newComposerTab = new Map();
    this.newCwd = new Map();
    this.openSubtab = new Map();
    this.remote = new RemoteLists(this);
    this._lastSig = null;
    this._pending = false;
    this._drag = null;
    store.addEventListener('change', () => this.schedule());
    el0.addEventListener('keydown', (e) => this.onKey(e));
    this.timer = setInterval(() => this.render(), 30_000);
    this.render();
  }

  mayAct() { return this.h.mayAct ? this.h.mayAct() !== false : true; }
  connected(rid) { return this.h.connected ? this.h.connected(rid) !== false : true; }
  isUnread(rid, sid) { return this.h.isUnread ? !!this.h.isUnread(rid, sid) : !!this.store.session(rid, sid)?.unread; }
  closing(sid) { return !!this.h.isClosing?.(sid); }
  ownKey(rid, sid) { return this.h.ownKey?.(rid, sid) ?? `sid:${sid}`; }

  schedule() {
    if (this._pending) return;
    this._pending = true;
    requestAnimationFrame(() => {
      this._pending = false;
      this.render();
    });
  }

  invalidate() {
    this._lastSig = null;
    this.schedule();
  }

  setActive(rid, sid) {
    this.active = rid == null ? null : { kind: 'session', rid, sid };
    this.markActive();
  }

  revealActive(rid, sid) {
    this.active = { kind: 'session', rid, sid };
    this.activeTab.set(rid, 'running');
    this.newOpen.delete(rid);
    this.invalidate();
  }

  openTab(rid, name) {
    const r = this.store.runners.get(rid);
    if (!r) return;
    if (name !== 'running' && !this.mayAct()) return;
    if (r.collapsed) this.store.toggleCollapsed(rid);
    if (name === 'new') this.newOpen.add(rid);
    else {
      this.newOpen.delete(rid);
      this.activeTab.set(rid, name);
    }
    this.invalidate();
  }

  setOwnOrder(order) {
    this.ownOrder = order && typeof order === 'object' ? { ...order } : {};
    this.invalidate();
  }

  startRenameSession(rid, sid) {
    this.renamingSession.set(rid, sid);
    this.invalidate();
  }

  // The machine's sessions that stay in Running, newest activity first.
  runningSessions(rid) {
    const r = this.store.runners.get(rid);
    if (!r) return [];
    return [...r.sessions.values()].filter((s) => s.listed !== false && staysInRunning(s) && !this.closing(s.session_id))
      .sort((a, b) => (b.last_ts ?? 0) - (a.last_ts ?? 0));
  }

  paneRunners() {
    return {
      runners: this.store.orderedRunners.map((r) => ({ rid: r.id, label: r.name || r.label, conn: r.status })),
      connLabels: connCardLabels(),
    };
  }

  currentTab(r) {
    const may = this.mayAct();
    if (!may) return 'running';
    let tab = this.activeTab.get(r.id) ?? (r.restorable.length ? 'restore' : 'running');
    if (tab === 'restore' && !r.restorable.length) tab = 'running';
    return tab;
  }

  // The Running list in the own order, with the own order kept up to date.
  runningItems(r) {
    const all = [...r.sessions.values()].filter((s) => s.listed !== false && staysInRunning(s));
    const keyed = all.map((s) => ({ s, key: this.ownKey(r.id, s.session_id) }));
    const gone = this._ownGone.get(r.id) ?? new Map();
    const prev = this.ownOrder[r.id] ?? [];
    const { order } = keepOwnPlaces(keyed.map((k) => k.key), prev, gone);
    this._ownGone.set(r.id, gone);
    if (order.length !== prev.length || order.some((k, i) => k !== prev[i])) {
      this.ownOrder = { ...this.ownOrder, [r.id]: order };
      queueMicrotask(() => this.h.onOwnOrderChange?.({ ...this.ownOrder }));
    }
    const byKey = new Map(keyed.map((k) => [k.key, k.s]));
    return order.map((k) => byKey.get(k)).filter((s) => s && !this.closing(s.session_id)).map((s) => ({
      id: s.session_id, key: this.ownKey(r.id, s.session_id), s,
      name: this.rowName(s), where: s.target || baseName(s.cwd), type: s.session_type,
      state: displayState(s), unread: this.isUnread(r.id, s.session_id), last: s.last_ts ?? 0,
      file: !!s.file_mode, maintainer: s.part === 'maintainer',
    }));
  }

  rowName(s) {
    return cleanName(ownName(s) || s.title || s.target || baseName(s.cwd) || shortSid(s.session_id));
  }

  signature() {
    const parts = [];
    for (const r of this.store.orderedRunners) {
      parts.push(r.id, r.name || r.label, this.mayAct(), this.connected(r.id), r.status !== 'open', r.collapsed,
        r.restorable.length, this.h.restoreAllBusy?.(r.id) ?? false, r.pairingLockedAfter, (r.roots ?? []).join('|'));
      for (const e of r.restorable) parts.push(e.session_id, e.refused ?? '');
      if (r.collapsed) continue;
      const tab = this.currentTab(r);
      parts.push(tab, this.activeView, this.newOpen.has(r.id), this.newComposerTab.get(r.id) ?? '', this.newCwd.get(r.id) ?? '',
        (r.commands ?? []).map((c) => c.id).join(','), this.renamingSession.get(r.id) ?? '', this.openSubtab.get(r.id) ?? '');
      if (this.newOpen.has(r.id) || tab === 'open') parts.push(this.remote.signature(r.id), this.remoteLiveSig(r));
      if (tab === 'running') {
        const v = runningView(this.runningItems(r), { ...this.runningFilter, sort: this.activeView });
        parts.push(v.shown.map((i) => i.id).join(','));
      }
      if (tab === 'open') {
        parts.push(this.showExpired, this.recentOrder,
          r.recent.map((x) => `${x.session_id}:${x.live_session_id ?? ''}:${x.transcript_exists ?? ''}:${x.last_ts ?? ''}`).join(','));
      }
    }
    return JSON.stringify(parts);
  }

  render() {
    const runners = this.store.orderedRunners;
    if (!runners.length) {
      this._lastSig = null;
      this.el.replaceChildren(el('p', { class: 'dash-none', text: t('machine.noneConfigured', null, 'No machines configured.') }));
      this.h.onRendered?.();
      return;
    }
    const sig = this.signature();
    if (sig === this._lastSig && this.el.querySelector('.runner-card')) {
      this.patch();
      this.holdBusy();
      return;
    }
    this._lastSig = sig;
    const focus = this.noteFocus();
    // A rename being typed moves into the new drawing as it is: taken out of
    // the page for a moment, it must not take that as the user leaving it.
    const editing = this.renaming?.input.isConnected ? this.renaming.input : null;
    if (editing) editing.dataset.redrawing = '';
    const cards = runners.map((r) => {
      const c = this.card(r);
      return runnerOrderItem(c, { id: r.id, handle: c.querySelector('.bt-conncard__head') });
    });
    this.el.replaceChildren(RunnerOrder.create({ items: cards, reorderable: this.mayAct() && !!this.h.onRunnerOrderChange },
      { onOrder: (ids, moved) => this.h.onRunnerOrderChange(ids, moved) }));
    this.restoreFocus(focus);
    if (editing) {
      delete editing.dataset.redrawing;
      if (editing.isConnected && focus) editing.focus();
    }
    this.markActive();
    this.holdBusy();
    this.h.onRendered?.();
  }

  // A busy button's spinner turns only while the heartbeat runs.
  holdBusy() {
    if (this.el.querySelector(".bt-btn[aria-busy='true']")) capability('heartbeat')?.beatWhileBusy(this.el);
  }

  noteFocus() {
    const a = document.activeElement;
    if (!a || !this.el.contains(a)) return null;
    if (a.matches('input.dash-filter')) return { filter: a.closest('[data-rid]')?.dataset.rid, start: a.selectionStart, end: a.selectionEnd };
    // a tab by its strip and value, since every tab of a strip has the same class
    if (a.getAttribute('role') === 'tab') return { tab: a.dataset.value, strip: a.parentElement?.className, rid: a.closest('[data-rid]')?.dataset.rid };
    const row = a.closest('[data-kind]');
    if (row) return { kind: row.dataset.kind, sid: row.dataset.sid, rid: row.dataset.rid };
    const text = a.matches('input[type="text"], input[type="search"]');
    return { cls: a.className, rid: a.closest('[data-rid]')?.dataset.rid, ...(text ? { start: a.selectionStart, end: a.selectionEnd } : {}) };
  }

  restoreFocus(f) {
    if (!f) return;
    let target = null;
    if (f.filter) {
      target = this.el.querySelector(`.runner-card[data-rid="${CSS.escape(f.filter)}"] input.dash-filter`);
      target?.focus();
      target?.setSelectionRange?.(f.start, f.end);
      return;
    }
    if (f.tab != null) {
      target = this.el.querySelector(`.runner-card[data-rid="${CSS.escape(f.rid ?? '')}"] [class="${CSS.escape(f.strip ?? '')}"] [data-value="${CSS.escape(f.tab)}"]`);
    } else if (f.kind) target = this.el.querySelector(`[data-kind="${CSS.escape(f.kind)}"][data-sid="${CSS.escape(f.sid ?? '')}"]`);
    else if (f.cls) target = this.el.querySelector(`.runner-card[data-rid="${CSS.escape(f.rid ?? '')}"] [class="${CSS.escape(f.cls)}"]`);
    target?.focus({ preventScroll: true });
    if (f.start != null) target?.setSelectionRange?.(f.start, f.end);
  }

  // In place: rows and heads follow the store without rebuilding the cards.
  patch() {
    for (const r of this.store.orderedRunners) {
      const card = this.el.querySelector(`.runner-card[data-rid="${CSS.escape(r.id)}"]`);
      if (!card) continue;
      ConnCard.update(card, this.cardData(r));
      card.classList.toggle('runner-card-offline', r.status === 'offline');
      for (const row of card.querySelectorAll('.session-row[data-kind="session"]')) {
        const s = r.sessions.get(row.dataset.sid);
        if (s) SessionRow.update(row, this.sessionRowData(r, s));
      }
    }
    this.markActive();
  }

  markActive() {
    for (const row of this.el.querySelectorAll('.session-row[data-kind="session"]')) {
      const on = this.active?.kind === 'session' && this.active.rid === row.dataset.rid && this.active.sid === row.dataset.sid;
      if (on) row.setAttribute('aria-current', 'true');
      else row.removeAttribute('aria-current');
    }
  }

  // What a machine card's head shows; the card draws it and patches itself to it.
  cardData(r) {
    const live = [...r.sessions.values()].filter((s) => !this.closing(s.session_id));
    const sum = runnerSummary(r, live, (rid, sid) => this.isUnread(rid, sid));
    const words = [];
    if (sum.unread) words.push(t('machine.summary.unread', { count: sum.unread }, `${sum.unread}\u00a0unread`));
    if (sum.working) words.push(t('machine.summary.working', { count: sum.working }, `${sum.working}\u00a0working`));
    if (sum.agents) words.push(tn('machine.summary.agents', sum.agents));
    if (sum.terminals) words.push(tn('machine.summary.terminals', sum.terminals));
    const may = this.mayAct();
    return {
      rid: r.id, status: r.status, conn: r.status, name: r.name || r.label, collapsed: !!r.collapsed, locked: r.pairingLockedAfter,
      summary: words.join(' · '), menu: may && !!this.h.onRunnerMenu && this.store.runners.size > 1,
      maintainer: may && this.connected(r.id) && !!this.h.onOpenMaintainer, className: 'runner-card', labels: connCardLabels(),
    };
  }

  card(r) {
    const card = ConnCard.create(this.cardData(r), {
      onFold: () => {
        this.store.toggleCollapsed(r.id);
        this.invalidate();
      },
      onMenu: (b) => this.h.onRunnerMenu?.(b, r.id),
      onMaintainer: () => this.h.onOpenMaintainer?.(r.id),
    });
    card.classList.toggle('runner-card-offline', r.status === 'offline');
    if (r.collapsed) return card;
    card.append(this.tabStrip(r));
    if (this.newOpen.has(r.id) && this.mayAct()) card.append(this.composer(r, null));
    const tab = this.currentTab(r);
    if (tab === 'restore') card.append(this.restoreTab(r));
    else if (tab === 'open') card.append(this.recentTab(r));
    else card.append(this.runningTab(r));
    return card;
  }

  tabStrip(r) {
    const may = this.mayAct();
    const count = this.runningSessions(r.id).length;
    const items = [{ id: 'running', count: count || null, label: count ? t('dashboard.running', null, 'Running')
      : may ? t('dashboard.nothingRunning', null, 'Nothing running') : t('dashboard.noActive', null, 'No active sessions.') }];
    if (may) items.push({ id: 'open', label: t('dashboard.recent', null, 'Recent') });
    if (may && r.restorable.length) items.push({ id: 'restore', label: t('dashboard.restore', null, 'Restore'), count: r.restorable.length, attention: true });
    return RunnerTabs.create({ items, selected: this.currentTab(r), labels: runnerTabsLabels(),
      newSession: may ? { expanded: this.newOpen.has(r.id), disabled: !this.connected(r.id) } : null }, {
      onTab: (id) => this.openTab(r.id, id),
      onNew: () => {
        if (this.newOpen.has(r.id)) this.newOpen.delete(r.id);
        else this.newOpen.add(r.id);
        this.invalidate();
      },
    });
  }

  // ---- Running ----

  runningTab(r) {
    const box = el('div', { class: 'dash-running', role: 'tabpanel' });
    const items = this.runningItems(r);
    if (!items.length) {
      const may = this.mayAct();
      box.append(empty({ text: emptyRunningBody(may, may) }));
      if (may) box.append(linkButton({ label: t('dashboard.openRecent', null, 'Open a recent one'), onClick: () => this.openTab(r.id, 'open') }));
      return box;
    }
    const v = runningView(items, { ...this.runningFilter, sort: this.activeView });
    box.append(this.runningControls(r, v));
    const list = el('ul', { class: 'session-list', role: 'list' });
    const keys = v.shown.map((i) => i.key);
    const rowOf = (it) => this.sessionRow(r, it.s, keys);
    if (!v.shown.length) list.append(el('li', { class: 'session-list__none', text: t('dashboard.noMatch', null, 'Nothing matches the filter.') }));
    else if (this.activeView === 'needs') {
      for (const [g, label] of [['needs', 'Needs you'], ['busy', 'Busy']]) {
        const its = v.groups[g];
        if (!its.length) continue;
        list.append(el('li', { class: 'session-group', text: `${t(`dashboard.group.${g}`, null, label)} · ${its.length}` }));
        for (const it of its) list.append(rowOf(it));
      }
    } else if (this.activeView === 'folder') {
      const groups = new Map();
      for (const it of v.shown) {
        const k = it.s.cwd || '/';
        if (!groups.has(k)) groups.set(k, []);
        groups.get(k).push(it);
      }
      for (const k of [...groups.keys()].sort((a, b) => a.localeCompare(b))) {
        list.append(el('li', { class: 'session-group', 'data-bt-tip': k, text: k }));
        for (const it of groups.get(k)) list.append(rowOf(it));
      }
    } else for (const it of v.shown) list.append(rowOf(it));
    box.append(list);
    return box;
  }

  runningControls(r, v) {
    const filter = el('input', { type: 'search', class: 'bt-input bt-input--sm dash-filter', placeholder: t('dashboard.filter', null, 'Filter'),
      'aria-label': t('dashboard.filter', null, 'Filter') });
    filter.value = this.runningFilter.text;
    filter.addEventListener('input', () => {
      this.runningFilter = { ...this.runningFilter, text: filter.value };
      this.render();
    });
    const sort = el('select', { class: 'bt-select bt-select--sm dash-sort', 'aria-label': t('dashboard.sort', null, 'Sort sessions') });
    const sortWords = { list: 'Own order', needs: 'Needs you first', time: 'Recent activity', name: 'Name', folder: 'By folder' };
    for (const s of SORTS) {
      const o = el('option', { value: s, text: t(`dashboard.sorts.${s}`, null, sortWords[s]) });
      if (s === this.activeView) o.selected = true;
      sort.append(o);
    }
    sort.addEventListener('change', () => {
      this.activeView = sort.value;
      this.invalidate();
    });
    const chipWords = { all: 'All', claude: 'Claude Code', codex: 'Codex CLI', ssh: 'SSH', shell: t('dashboard.chipShell', null, 'Shell') };
    const chips = chipRow({ className: 'dash-chips', items: ['all', 'claude', 'codex', 'ssh', 'shell'].map((k) => {
      const chosen = this.runningFilter.type === k;
      return { value: k, pressed: chosen, count: v.counts[k], className: 'dash-chip', data: { type: k },
        label: k === 'all' ? t('dashboard.all', null, 'All') : this.chipMark(r, k) ?? chipWords[k],
        name: k === 'all' ? t('dashboard.chipAll', { count: v.counts.all }, `All sessions, ${v.counts.all}`)
          : t('dashboard.chipType', { type: chipWords[k], count: v.counts[k] }, `${chipWords[k]} sessions, ${v.counts[k]}`),
        // the kit's tip, which also shows while the chip is disabled (no sessions of its kind)
        tip: k === 'all' ? null : chipWords[k], disabled: v.counts[k] === 0 && !chosen,
        onClick: () => {
          this.runningFilter = { ...this.runningFilter, type: chosen && k !== 'all' ? 'all' : k };
          this.render();
        } };
    }) });
    const box = el('div', { class: 'dash-controls' }, filter, sort, chips);
    if (v.filtered) {
      box.append(el('div', { class: 'dash-filtered' },
        linkButton({ label: t('dashboard.clearFilters', null, 'Clear filters'), onClick: () => {
          this.runningFilter = { text: '', type: 'all' };
          this.render();
          this.el.querySelector(`.runner-card[data-rid="${CSS.escape(r.id)}"] input.dash-filter`)?.focus();
        } }),
        el('span', { 'aria-live': 'polite', text: t('dashboard.shownOf', { shown: v.shown.length, total: v.total }, `${v.shown.length} of ${v.total} shown`) }),
        v.hiddenWaiting ? el('span', { class: `dash-hidden-waiting${v.hiddenUnread ? ' is-unread' : ''}`,
          text: t('dashboard.waitingHidden', { count: v.hiddenWaiting }, `${v.hiddenWaiting} waiting hidden`) }) : null));
    }
    return box;
  }

  sessionRow(r, s, keys) {
    const sid = s.session_id;
    const row = SessionRow.create(this.sessionRowData(r, s), {
      onOpen: () => {
        if (this.renamingSession.get(r.id) === sid) return;
        this.active = { kind: 'session', rid: r.id, sid };
        this.markActive();
        this.h.onOpen(r.id, sid);
      },
      onAction: (id, e) => {
        if (id === 'close') this.h.onClose?.(r.id, sid);
        else this.h.onStart?.(r.id, sid, id === 'again', e);
      },
      onMenu: (b) => this.h.onSessionContextMenu?.(r.id, sid, b),
      badge: (b) => badgeButton({ className: 'view-badge', colour: b.colour, text: String(b.num),
        label: t('workspace.openViewTerminal', { view: b.name, num: b.num }, `Open view "${b.name}" · terminal ${b.num}`),
        onClick: () => this.h.onBadge?.(b) }),
      renameField: () => this.renameField(r, r.sessions.get(sid) ?? s),
    });
    this.wireOwnDrag(row, r, s, keys);
    return row;
  }

  // What a session row shows; the row draws it and patches itself to it.
  sessionRowData(r, s) {
    const { state, ended } = runningRowState(s);
    const ago = relTime(s.last_ts, Date.now());
    const agoText = ago.key ? t(`dashboard.age.${ago.key}`, { mins: ago.n, hours: ago.n, days: ago.n },
      { justNow: 'just now', mins: `${ago.n}m ago`, hours: `${ago.n}h ago`, days: `${ago.n}d ago` }[ago.key]) : '';
    const actions = [];
    const may = this.mayAct() && this.connected(r.id);
    const exited = isExited(s);
    if (exited) {
      const resumable = this.h.isResumable ? this.h.isResumable(r.id, s.session_id) : true;
      if (may && !this.h.startHeld?.(r.id, s.session_id) && (resumable || s.cwd)) {
        actions.push({ id: 'start', label: this.h.startLabel?.(r.id, s.session_id) ?? t('session.verb.fresh', null, 'Restart') });
        const again = this.h.startAgainLabel?.(r.id, s.session_id);
        if (again) actions.push({ id: 'again', label: again });
      }
      if (may) actions.push({ id: 'close', label: t('ended.close', null, 'Close') });
    }
    return {
      rid: r.id, sid: s.session_id, className: 'session-row', name: this.rowName(s),
      renaming: this.renamingSession.get(r.id) === s.session_id,
      place: s.target || baseName(s.cwd), server: !!s.target, type: s.session_type, thirdParty: thirdPartyMarksEnabled(),
      state, stateLabel: ended ? t(`ended.${ended}`, null, stateWord(state)) : stateWord(state),
      age: { text: agoText, band: ago.band, time: agoText ? new Date(s.last_ts).toLocaleString() : null },
      unread: this.isUnread(r.id, s.session_id) && !s.muted, offline: r.status !== 'open', maintainer: s.part === 'maintainer',
      badges: this.h.sessionViewBadges?.(r.id, s.session_id) ?? [], actions, menu: !exited && !!this.h.onSessionContextMenu,
      labels: sessionRowLabels(),
    };
  }

  renameField(r, s) {
    const key = `${r.id}\n${s.session_id}`;
    if (this.renaming?.key === key) return this.renaming.input;
    const close = () => {
      this.renaming = null;
      this.renamingSession.delete(r.id);
      this.invalidate();
    };
    const input = inlineField({
      className: 'session-row__rename', value: s.session_name ?? '',
      placeholder: t('dashboard.renamePlaceholder', null, 'Name this session'), aria: t('dashboard.renameLabel', null, 'Session name'),
      onCommit: (v) => {
        this.renaming = null;
        this.renamingSession.delete(r.id);
        this.h.onRenameSession?.(r.id, s.session_id, v.trim());
        this.invalidate();
      },
      onCancel: close,
    });
    this.renaming = { key, input };
    return input;
  }


  wireOwnDrag(row, r, s, keys) {
    row.draggable = true;
    const key = this.ownKey(r.id, s.session_id);
    row.addEventListener('dragstart', (e) => {
      this._drag = { rid: r.id, key, maintainer: s.part === 'maintainer' };
      e.dataTransfer.setData('text/plain', `${r.id}\n${s.session_id}`);
      e.dataTransfer.effectAllowed = 'copyMove';
      this.h.onRowDragStart?.(r.id, s.session_id, e);
    });
    row.addEventListener('dragend', () => {
      this._drag = null;
      this.clearMarks();
      this.h.onRowDragEnd?.();
    });
    if (this.activeView !== 'list' || s.part === 'maintainer') return;
    const markOf = (e) => {
      const d = this._drag;
      if (!d || d.rid !== r.id) return null;
      const box = row.getBoundingClientRect();
      return dropMark(keys, d.key, key, e.clientY > box.top + box.height / 2, d.maintainer);
    };
    row.addEventListener('dragover', (e) => {
      const m = markOf(e);
      this.clearMarks();
      if (!m) return;
      e.preventDefault();
      row.dataset.drop = m;
    });
    row.addEventListener('dragleave', () => { delete row.dataset.drop; });
    row.addEventListener('drop', (e) => {
      const m = markOf(e);
      this.clearMarks();
      if (!m) return;
      e.preventDefault();
      const next = moveOwnKey(this.ownOrder[r.id] ?? [], this._drag.key, key, m === 'after');
      this.ownOrder = { ...this.ownOrder, [r.id]: next };
      this.h.onOwnOrderChange?.({ ...this.ownOrder });
      this.invalidate();
    });
  }

  clearMarks() {
    for (const x of this.el.querySelectorAll('[data-drop]')) delete x.dataset.drop;
  }

  // ---- the composer ----

  composer(r, place) {
    const types = r.commands ?? [];
    const box = el('div', { class: 'dash-composer', 'data-rid': r.id });
    if (!types.length) {
      box.append(empty({ text: t('composer.noTypes', null, 'No session types on this machine.') }));
      return box;
    }
    const kinds = newKinds(types);
    if (!kinds.some((k) => k.kind === 'agent')) {
      box.append(infoText({ className: 'dash-nudge', text: t('composer.installNudge', null,
        'Install Claude or Codex (on your PATH) and they\'ll appear here as session types.') }));
    }
    const chosen = this.newComposerTab.get(r.id);
    const cur = kinds.find((k) => k.kind === chosen) ?? kinds[0];
    if (kinds.length > 1) {
      const words = { agent: 'Agent', shell: 'Shell', ssh: 'Remote', tail: 'Tail', watch: 'Watch' };
      box.append(tabs({ className: 'dash-kinds', items: kinds.map((k) => ({ id: k.kind, selected: k === cur, className: 'dash-kind',
        data: { kindTab: k.kind }, label: t(`composer.kind.${k.kind}`, null, words[k.kind]) })),
      onChange: (kind) => { this.newComposerTab.set(r.id, kind); this.invalidate(); this.h.onComposerChange?.(); } }));
    }
    if (cur.kind === 'ssh') {
      box.append(this.remote.composer(r, place));
      return box;
    }
    for (const type of cur.types) box.append(this.newRow(r, type, place));
    if (cur.kind === 'shell') box.append(this.recentShells(r, place) ?? '');
    return box;
  }

  // "Recently started": each row starts the same shell in the same folder.
  recentShells(r, place) {
    const types = new Map((r.commands ?? []).map((c) => [c.id, c]));
    const rows = (this.h.recentShells?.(r.id) ?? []).filter((x) => types.has(x.cmd));
    if (!rows.length) return null;
    const list = el('ul', { class: 'session-list dash-shell-recents', role: 'list' });
    for (const x of rows) {
      const type = types.get(x.cmd);
      list.append(ResumeRow.create({ kind: 'shell-recent', className: 'session-row', focusable: false, tip: x.cwd,
        data: { rid: r.id, cwd: x.cwd, age: relTime(x.at, Date.now()).band }, lead: { mark: '+' }, name: baseName(x.cwd) || x.cwd,
        meta: [{ part: 'type', text: type.label || typeName(type.id) || type.id }, { part: 'place', text: x.cwd }, { part: 'age', text: this.timeWords().ago(x.at) }],
        actions: [{ id: 'start', label: t('composer.start', null, 'Start'), disabled: !this.connected(r.id) }] },
      { onAction: (id, e) => this.h.onNew?.(r.id, type, x.cwd, e, place) }));
    }
    return el('div', { class: 'dash-shell-recent' },
      el('p', { class: 'dash-subhead' }, t('composer.recentShells', null, 'Recently started'),
        badge({ text: rows.length, className: 'dash-tab__count' })), list);
  }

  newRow(r, type, place) {
    const file = pickKind(type) === 'file';
    const cwd = this.newCwd.get(r.id) ?? '';
    const pick = PickButton.create({ className: 'dash-pick', text: cwd ? baseName(cwd) || cwd : '', tip: cwd, icon: file ? 'file' : null,
      placeholder: file ? t('composer.pickFile', null, 'Pick a file…') : t('composer.pickFolder', null, 'Pick a folder…') }, {
      onClick: () => this.h.onFolderPick?.(r.id, type, (path) => {
        this.newCwd.set(r.id, path);
        this.invalidate();
        this.h.onComposerChange?.();
      }, place) });
    pick.dataset.pick = type.id;
    const row = NewSessionRow.create({ type: type.id, typeLabel: type.label || typeName(type.id) || type.id, controls: [pick],
      disabled: !this.connected(r.id), labels: newSessionRowLabels() }, { onStart: (e) => this.h.onNew?.(r.id, type, cwd, e, place) });
    if (cwd && !place) {
      row.draggable = true;
      row.dataset.cwd = cwd;
      row.addEventListener('dragstart', (e) => {
        e.dataTransfer.setData('text/plain', cwd);
        this.h.onNewRowDragStart?.(r.id, type.id, cwd, e);
      });
      row.addEventListener('dragend', () => this.h.onRowDragEnd?.());
    }
    return row;
  }

  // The composer of an empty pane: a session started there lands in it.
  buildPaneComposer(rid, container, place) {
    const r = this.store.runners.get(rid);
    if (!r) {
      container.replaceChildren();
      return;
    }
    const sig = JSON.stringify([r.status, this.mayAct(), (r.commands ?? []).map((c) => [c.id, c.label, c.needs_params, c.resumable, c.reattaches, c.file]),
      this.newCwd.get(rid) ?? '', this.newComposerTab.get(rid) ?? '', this.remote.signature(rid), this.remoteLiveSig(r)]);
    if (container.dataset.sig === sig && container.firstChild) return;
    container.dataset.sig = sig;
    container.replaceChildren(this.composer(r, place));
  }

  // ---- Restore and Recent ----

  restoreTab(r) {
    const box = el('div', { class: 'dash-restore', role: 'tabpanel' });
    if (!r.restorable.length) {
      box.append(empty({ text: t('dashboard.nothingToResume', null, 'Nothing to resume.') }));
      return box;
    }
    const busy = !!this.h.restoreAllBusy?.(r.id);
    const all = button({ label: busy ? t('dashboard.resuming', null, 'Resuming…')
      : t('dashboard.resumeAll', { count: r.restorable.length }, `Resume all (${r.restorable.length})`),
    variant: 'primary', size: 'sm', busy, onClick: () => this.h.onRestoreAll?.(r.id) });
    all.classList.add('dash-resume-all');
    all.disabled = busy || !this.connected(r.id);
    const dismiss = button({ label: t('dashboard.dismissAll', null, 'Dismiss all'), size: 'sm', onClick: () => this.h.onDismissRestore?.(r.id) });
    box.append(el('div', { class: 'dash-restore__bar' }, all, dismiss));
    const list = el('ul', { class: 'session-list', role: 'list' });
    for (const item of r.restorable) {
      const row = ResumeRow.create({ kind: 'restore', className: 'session-row',
        data: { rid: r.id, sid: item.session_id, restore: '1', refused: item.refused ? '1' : null, age: relTime(item.last_ts, Date.now()).band },
        tip: item.refused || `${t('dashboard.dragOnto', null, 'Drag it onto a pane. ')}${item.cwd ?? ''}`,
        lead: { state: 'stopped', label: stateWord('stopped') }, name: cleanName(item.name || baseName(item.cwd) || shortSid(item.session_id)),
        meta: [{ part: 'type', text: typeName(item.session_type) }, { part: 'place', text: item.refused
          ? t('dashboard.notResumed', { reason: item.refused }, `Not resumed: ${item.refused}`) : baseName(item.cwd) }],
        actions: [{ id: 'resume', label: this.h.restoreLabel?.(r.id, item.session_type) ?? 'Resume' }] },
      { onOpen: () => this.h.onInspectRestore?.(r.id, item), onAction: (id, e) => this.h.onRestoreOpen?.(r.id, item, e) });
      row.draggable = true;
      row.addEventListener('dragstart', (e) => {
        e.dataTransfer.setData('text/plain', item.session_id);
        this.h.onRestoreDragStart?.(r.id, item, e);
      });
      row.addEventListener('dragend', () => this.h.onRowDragEnd?.());
      list.append(row);
    }
    box.append(list);
    return box;
  }

  // A type chip shows the group's mark: the shell chip that of the machine's
  // first shell type.
  chipMark(r, k) {
    const shells = ['shell', 'sh', 'bash', 'zsh', 'fish', 'pwsh', 'powershell', 'cmd'];
    const type = k === 'shell' ? (r.commands ?? []).map((c) => c.id).find((id) => shells.includes(id)) ?? 'bash' : k;
    return typeMark(type, 14, { thirdParty: thirdPartyMarksEnabled() });
  }

  timeWords() {
    return {
      ago: (ts) => {
        const a = relTime(ts, Date.now());
        return a.key ? t(`dashboard.age.${a.key}`, { mins: a.n, hours: a.n, days: a.n }, '') : '';
      },
      date: (ts) => new Date(ts).toLocaleString(),
    };
  }

  // What the remote rows' live leads show: the sessions on SSH targets.
  remoteLiveSig(r) {
    return [...r.sessions.values()].filter((s) => s.target).map((s) => `${s.session_id}:${s.target}:${s.screen ?? ''}:${displayState(s)}:${this.isUnread(r.id, s.session_id)}:${!!s.muted}`).join(',');
  }

  // The Recent tab: agent conversations and remote connections, with a
  // strip when the machine has both.
  recentTab(r) {
    const agents = (r.commands ?? []).some((c) => isAgentType(c) && !c.file);
    const remote = sshTypes(r.commands).ssh.length > 0;
    if (!remote) return this.recentAgents(r);
    if (!agents) return this.remote.tab(r);
    const sub = this.openSubtab.get(r.id) ?? 'agent';
    const shown = visibleRecent((r.recent ?? []).filter((x) => x && x.dir_exists !== false), this.showExpired).rows.length;
    const strip = tabs({ className: 'dash-kinds dash-subtabs', items: [['agent', t('composer.kind.agent', null, 'Agent'), shown],
      ['ssh', t('composer.kind.ssh', null, 'Remote'), this.remote.book().targets.length]].map(([k, label, count]) => ({ id: k,
      selected: sub === k, className: 'dash-kind', data: { subtab: k }, label: [label, badge({ text: count, className: 'dash-tab__count' })] })),
    onChange: (k) => { this.openSubtab.set(r.id, k); this.invalidate(); } });
    return el('div', { class: 'dash-recent-tabs' }, strip, sub === 'ssh' ? this.remote.tab(r) : this.recentAgents(r));
  }

  recentAgents(r) {
    const box = el('div', { class: 'dash-recent', role: 'tabpanel' });
    const shown = visibleRecent((r.recent ?? []).filter((x) => x && x.dir_exists !== false), this.showExpired);
    const rows = sortRecent(shown.rows, this.recentOrder);
    const toggle = shown.expired ? linkButton({ className: 'dash-expired-toggle',
      label: this.showExpired ? t('dashboard.hideExpired', { count: shown.expired }, 'Hide expired ({count})')
        : t('dashboard.showExpired', { count: shown.expired }, 'Show expired ({count})'),
      onClick: () => {
        this.showExpired = !this.showExpired;
        saveShowExpired(this.showExpired);
        this.render();
      } }) : null;
    if (!rows.length) {
      box.append(empty({ text: t('dashboard.nothingToResume', null, 'Nothing to resume.') }));
      if (toggle) box.append(toggle);
      return box;
    }
    const sort = el('select', { class: 'bt-select bt-select--sm dash-recent-order', 'aria-label': t('dashboard.recentSort', null, 'Sort') },
      el('option', { value: 'newest', text: t('recentList.newest', null, 'Newest') }),
      el('option', { value: 'folder', text: t('recentList.byFolder', null, 'By folder') }));
    sort.value = this.recentOrder;
    sort.addEventListener('change', () => {
      this.recentOrder = saveRecentOrder('local', '', sort.value);
      this.render();
    });
    box.append(el('div', { class: 'dash-controls' }, sort, toggle));
    const list = el('ul', { class: 'session-list', role: 'list' });
    for (const x of rows) {
      const live = !!x.live_session_id && r.sessions.has(x.live_session_id);
      const outside = !live && !!x.external;
      const gone = x.transcript_exists === false;
      const st = live ? displayState(r.sessions.get(x.live_session_id)) : 'stopped';
      const to = this.store.runners.get(x.moved?.to);
      list.append(ResumeRow.create({ kind: 'recent', className: 'session-row', disabled: gone || outside,
        data: { rid: r.id, recentId: x.session_id, sid: live ? x.live_session_id : null, launch: !live && !outside && !gone ? 'resume' : null },
        tip: gone ? t('dashboard.goneTip', null, 'This conversation is no longer on disk \u2014 the agent deletes old transcripts on a retention schedule, while its history list is kept. It can be read here but not resumed.') : null,
        lead: { state: st, label: stateWord(st) }, name: cleanName(x.title || baseName(x.project) || shortSid(x.session_id)),
        meta: [{ part: 'type', text: typeName(x.session_type) }, { part: 'place', text: baseName(x.project) },
          { part: 'verb', text: gone ? t('dashboard.expired', null, 'expired') : outside ? t('dashboard.inUse', null, 'in use') : null },
          ...movedMarks(x, to?.name || to?.label, this.timeWords()).map((m) => ({ part: 'moved', text: `\u21e2 ${m.text}` }))],
        actions: !live && !outside && !gone ? [{ id: 'resume', label: t('session.verb.agent', null, 'Resume') }] : [] },
      { onOpen: () => (live ? this.h.onOpen(r.id, x.live_session_id) : this.h.onInspectRecent?.(r.id, x)),
        onAction: (id, e) => this.h.onResumeRecent?.(r.id, x, e) }));
    }
    box.append(list);
    return box;
  }

  // ---- keyboard ----

  visibleRows() {
    return [...this.el.querySelectorAll('.session-row[data-kind="session"], .session-row[data-kind="restore"]')];
  }

  stepSession(dir) {
    const rows = this.visibleRows();
    if (!rows.length) return;
    const cur = rows.findIndex((x) => x.getAttribute('aria-current') === 'true' || x === document.activeElement);
    const next = cur < 0 ? (dir > 0 ? 0 : rows.length - 1) : cur + dir;
    if (next < 0 || next >= rows.length) return;
    const row = rows[next];
    row.scrollIntoView({ block: 'nearest' });
    row.click();
    row.focus();
  }

  onKey(e) {
    if (e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return;
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    if (e.target.closest('input, textarea, select')) return;
    e.preventDefault();
    this.stepSession(e.key === 'ArrowDown' ? 1 : -1);
  }
}
