// The remote side of a machine card: the Remote composer with its address
// rows and the "Recent and book" list, and the Recent tab's Remote list.
// Every action goes to a handler of the shell, as in the rest of the dashboard.
import { el, button, iconButton, linkButton, empty, infoText, badge, state as stateGlyph, seg, ResumeRow, NewSessionRow } from '../vendor/brisel-ui/markup.js';
import { newSessionRowLabels } from './core/kit-labels.js';
import { t } from './core/i18n.js';
import { sections, targetLabel, addressText, screenLetter, emptyBook, MAX_SCREENS } from './core/sshbook.js';
import { liveOn, pressing } from './core/recents.js';
import { displayState, staysInRunning } from './core/session-state.js';

const screenWord = (letter) => t('detail.screenName', { letter }, 'Screen {letter}');
const labelOf = (row) => targetLabel(row, screenWord);

export function sshTypes(types) {
  const ssh = (types ?? []).filter((c) => c && c.id && !c.file && c.needs_params);
  const screen = ssh.find((c) => c.reattaches) ?? null;
  const base = ssh.find((c) => !c.reattaches) ?? null;
  return { ssh, screen, base };
}

// The address a row shows: user@host, the port when it is not 22, and the jump host.
export function rowAddress(row) {
  const a = addressText({ user: row.user, host: row.host, port: row.port && row.port !== 22 ? row.port : undefined });
  return row.opts?.jump ? t('remote.via', { address: a, jump: row.opts.jump }, '{address} via {jump}') : a;
}

const matchText = (row) => [labelOf(row), rowAddress(row), ...(row.screens ?? []).map((s) => s.name ?? '')].join('\n').toLowerCase();
export const rowMatches = (row, filter) => !filter || matchText(row).includes(filter.trim().toLowerCase());

export class RemoteLists {
  constructor(dash) {
    this.d = dash;
    this.draft = new Map();       // machine and type -> typed address
    this.screen = new Map();      // machine and place -> chosen screen number
    this.view = new Map();        // machine -> "book" or "recent"
    this.filter = new Map();      // machine -> filter of the Recent tab's remote list
  }

  get h() { return this.d.h; }
  book() { return this.h.sshBook?.() ?? emptyBook(); }
  frozen() { return this.h.sshFrozen?.() ?? ''; }
  recentAddresses() { return this.h.recentAddresses?.() ?? []; }

  signature(rid) {
    return JSON.stringify([this.book(), this.recentAddresses(), this.frozen(), this.view.get(rid) ?? '', this.filter.get(rid) ?? '']);
  }

  frozenNote() {
    const why = this.frozen();
    if (!why) return null;
    return infoText({ className: 'ssh-frozen', text: why === 'older'
      ? t('remote.frozenOlder', null, 'This book was saved by an old Brisel Tamo that this version no longer reads. Nothing is saved to it, so it is not lost.')
      : t('remote.frozenNewer', null, 'SSH connections were saved by a newer version of Brisel Tamo — not changing them here') });
  }

  bookButton() {
    if (!this.h.onManageBook) return null;
    const b = button({ label: t('remote.book', null, 'Connections'), size: 'sm', onClick: () => this.h.onManageBook() });
    b.dataset.btTip = t('remote.bookTip', null, 'Connections — your saved connections (add, rename, groups)');
    b.classList.add('ssh-book-button');
    return b;
  }

  // ---- the composer ----

  composer(r, place) {
    const box = el('div', { class: 'dash-remote' });
    const { ssh, screen, base } = sshTypes(r.commands);
    if (!ssh.length) {
      box.append(empty({ text: t('remote.noTypes', null, 'No remote session types on this machine.') }));
      return box;
    }
    const head = this.bookButton();
    if (head) box.append(el('div', { class: 'dash-remote__head' }, head));
    const first = base ?? screen;
    box.append(this.addressRow(r, first, place, base && screen ? screen : null));
    for (const type of ssh) if (type !== first && type !== (base && screen ? screen : null)) box.append(this.addressRow(r, type, place, null));
    box.append(this.recentAndBook(r, place, this.draft.get(`${r.id}\n${first.id}`) ?? ''));
    return box;
  }

  addressRow(r, type, place, screenType) {
    const key = `${r.id}\n${type.id}`;
    const input = el('input', { type: 'text', class: 'bt-input bt-input--sm dash-address', placeholder: 'user@host[:port]',
      'aria-label': type.label || type.id });
    input.value = this.draft.get(key) ?? '';
    input.addEventListener('input', () => {
      this.draft.set(key, input.value);
      this.refilter(r, input.closest('.dash-remote'), input.value);
    });
    const placeKey = `${r.id}\n${place ?? ''}`;
    let pick = null;
    if (screenType) {
      pick = el('select', { class: 'bt-select bt-select--sm dash-screen', 'aria-label': t('remote.screenChoice', null, 'Screen (tmux)') });
      const none = el('option', { value: '0', text: t('remote.noScreen', null, 'No screen'),
        title: t('remote.noScreenTip', null, 'No screen: a plain SSH connection. If it drops, everything running in it ends.') });
      pick.append(none);
      for (let n = 1; n <= MAX_SCREENS; n++) {
        const letter = screenLetter(n);
        pick.append(el('option', { value: String(n), text: `${t('remote.screen', null, 'Screen')} ${letter}`,
          title: t('remote.screenTip', { letter }, 'Screen {letter}: the connection runs in tmux on the server. After a drop you connect to it again and find it as you left it. The server needs tmux.') }));
      }
      pick.value = String(this.screen.get(placeKey) ?? 0);
      pick.addEventListener('change', () => this.screen.set(placeKey, Number(pick.value)));
    }
    const go = (e) => {
      const address = input.value.trim();
      if (!address) return;
      const n = screenType ? Number(pick.value) : 0;
      this.h.onConnectAddress?.(r.id, address, n > 0 ? screenType : type, n > 0 ? n : null, !!(e?.ctrlKey || e?.metaKey), place);
    };
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') go(e); });
    return NewSessionRow.create({ type: type.id, typeLabel: type.label || type.id, controls: [input, pick], disabled: !this.d.connected(r.id),
      labels: newSessionRowLabels() }, { onStart: go });
  }

  // "Recent and book": the recent targets and addresses, then the book's
  // sections, filtered by the address being typed.
  recentAndBook(r, place, filter) {
    const book = this.book();
    const secs = sections(book);
    const recentTargets = secs.find((s) => s.kind === 'recent').rows;
    const addresses = this.recentAddresses();
    const box = el('div', { class: 'ssh-list', 'data-rid': r.id });
    const count = badge({ className: 'dash-tab__count ssh-list__count' });
    const head = el('div', { class: 'ssh-list__head' }, el('span', { class: 'dash-subhead', text: t('remote.list', null, 'Recent and book') }), count);
    if (recentTargets.length || addresses.length) {
      head.append(linkButton({ className: 'ssh-clear-recent', label: t('remote.clearRecent', null, 'Clear recent'),
        onClick: () => this.h.onClearRecent?.() }));
    }
    box.append(head);
    const tree = el('div', { class: 'ssh-tree' });
    const recent = [...recentTargets.map((row) => this.targetRow(r, row, place, { recent: true })),
      ...addresses.map((a) => this.addressItem(r, a, place))];
    if (recent.length) tree.append(this.folder('@recent', t('remote.recentlyUsed', null, 'Recently used'), 1, recent));
    for (const s of secs.filter((x) => x.kind === 'stored' || x.kind === 'folder')) {
      const cards = s.rows.filter((row) => !row.screen).map((row) => this.card(r, row, place));
      if (cards.length) tree.append(this.folder(s.key, s.kind === 'stored' ? t('remote.connections', null, 'Connections') : s.label, s.depth ?? 1, cards));
    }
    box.append(tree);
    const note = this.frozenNote();
    if (note) box.append(note);
    this.applyFilter(box, filter);
    return box;
  }

  folder(key, label, depth, items) {
    return el('section', { class: 'ssh-folder', 'data-folder': key, style: `--depth:${depth}` },
      el('h4', { class: 'ssh-folder__name', text: label }), el('ul', { class: 'session-list', role: 'list' }, ...items));
  }

  refilter(r, composer, text) {
    const list = composer?.querySelector('.ssh-list');
    if (list) this.applyFilter(list, text);
  }

  // Hides rows and cards that do not match and folders left empty.
  applyFilter(box, text) {
    const f = text.trim().toLowerCase();
    let shown = 0;
    const folders = [...box.querySelectorAll('.ssh-folder')];
    for (const folder of folders) folder.hidden = false;
    for (const item of box.querySelectorAll('[data-match]')) {
      if (item.parentElement.closest('[data-match]')) continue;
      const inside = [...item.querySelectorAll('[data-match]')].some((x) => x.dataset.match.includes(f));
      const on = !f || item.dataset.match.includes(f) || inside;
      item.hidden = !on;
      if (on) shown++;
    }
    for (const folder of folders) {
      folder.hidden = ![...folder.querySelectorAll('[data-match]')].some((x) => !x.hidden && !x.parentElement.closest('[hidden]'));
    }
    const count = box.querySelector('.ssh-list__count');
    if (count) count.textContent = f ? String(shown) : '';
  }

  liveLead(r, row) {
    const sessions = [...r.sessions.values()].filter((s) => staysInRunning(s));
    const live = liveOn(sessions, row, row.screen?.n ?? 0, this.book().defaults);
    if (!live.length) return null;
    const s = pressing(live, (x) => this.d.isUnread(r.id, x.session_id), displayState);
    const lead = el('span', { class: 'ssh-live' }, stateGlyph(displayState(s)),
      el('span', { class: 'ssh-live__count', text: t('remote.running', { count: live.length }, '{count} running') }));
    if (this.d.isUnread(r.id, s.session_id) && !s.muted) lead.classList.add('is-unread');
    if (s.muted) lead.classList.add('is-muted');
    return lead;
  }

  // A target of the book (an entry or one of its screens).
  targetRow(r, row, place, { recent = false } = {}) {
    const where = recent ? (row.screen ? String(row.screen.n) : t('remote.direct', null, 'direct')) : null;
    const type = row.screen ? 'ssh-screen' : 'ssh';
    return ResumeRow.create({ kind: 'target', className: 'session-row ssh-target', data: { rid: r.id, key: row.key, match: matchText(row) },
      lead: this.liveLead(r, row) ?? { mark: '\u2606' }, name: labelOf(row),
      meta: [{ part: 'place', text: rowAddress(row) }, { part: 'where', text: where }, { part: 'type', text: type }],
      actions: [this.connectAction(r)] },
    { onOpen: () => this.h.onInspectTarget?.(r.id, row, type), onAction: (id, e) => this.h.onConnectTarget?.(r.id, row, e, place) });
  }

  // A book entry with its screens.
  card(r, row, place) {
    const li = this.targetRow(r, row, place);
    li.classList.add('ssh-card');
    if (row.screens?.length) {
      li.append(el('ul', { class: 'session-list ssh-card__screens', role: 'list' },
        ...row.screens.map((s) => this.targetRow(r, { ...row, screen: s, key: `${row.key}#${s.n}` }, place))));
    }
    return li;
  }

  // An address used recently that is not in the book.
  addressItem(r, a, place) {
    const more = iconButton({ label: t('remote.more', null, 'More actions'), icon: 'more', onClick: (e) => this.h.onRecentMenu?.(a, e.currentTarget) });
    return ResumeRow.create({ kind: 'ssh-recent', className: 'session-row ssh-recent', data: { rid: r.id, match: [a.host, addressText(a)].join('\n').toLowerCase() },
      lead: { mark: '+' }, name: a.host,
      meta: [{ part: 'place', text: addressText(a) }, { part: 'where', text: a.screen ? String(a.screen) : t('remote.direct', null, 'direct') },
        { part: 'type', text: a.type }],
      actions: [this.connectAction(r)], more: [more] },
    { onAction: (id, e) => this.h.onConnectRecent?.(r.id, a, e, place) });
  }

  connectAction(r) {
    return { id: 'connect', label: t('remote.connect', null, 'Connect'), disabled: !this.d.connected(r.id) };
  }

  // ---- the Recent tab's Remote list ----

  tab(r) {
    const box = el('div', { class: 'dash-remote-list ssh-list', 'data-rid': r.id });
    const book = this.book();
    const view = this.view.get(r.id) ?? 'book';
    const secs = sections(book);
    const recentRows = secs.find((s) => s.kind === 'recent').rows;
    const head = el('div', { class: 'ssh-list__head' },
      el('span', { class: 'dash-subhead', text: view === 'book' ? t('remote.bookHead', null, 'Connection book') : t('remote.recentlyUsed', null, 'Recently used') }),
      badge({ className: 'dash-tab__count ssh-list__count', text: view === 'book' ? book.targets.length : recentRows.length }),
      this.bookButton());
    head.append(seg({ className: 'ssh-layout', label: t('remote.layout', null, 'Layout'), value: view,
      items: [{ value: 'book', label: t('remote.saved', null, 'Saved') }, { value: 'recent', label: t('remote.recentlyUsed', null, 'Recently used') }],
      onChange: (v) => {
        this.view.set(r.id, v);
        this.d.invalidate();
      } }));
    box.append(head);
    const note = this.frozenNote();
    if (note && this.frozen() === 'older') {
      box.append(note);
      return box;
    }
    const items = view === 'book'
      ? secs.filter((s) => s.kind === 'stored' || s.kind === 'folder').map((s) => [s, s.rows.filter((row) => !row.screen)])
      : [[secs.find((s) => s.kind === 'recent'), recentRows]];
    if (!items.some(([, rows]) => rows.length)) {
      box.append(empty({ text: view === 'book' ? t('remote.noSaved', null, 'No saved connections.')
        : t('remote.nothingRecent', null, 'Nothing used recently.') }));
      if (note) box.append(note);
      return box;
    }
    const text = this.filter.get(r.id) ?? '';
    const filter = el('input', { type: 'search', class: 'bt-input bt-input--sm dash-filter ssh-filter', placeholder: t('dashboard.filter', null, 'Filter'),
      'aria-label': t('dashboard.filter', null, 'Filter') });
    filter.value = text;
    const none = empty({ className: 'ssh-nomatch', text: t('dashboard.noMatch', null, 'Nothing matches the filter.') });
    const clear = linkButton({ label: t('remote.clearFilter', null, 'Clear filter'),
      onClick: () => {
        filter.value = '';
        this.filter.set(r.id, '');
        refresh();
        filter.focus();
      } });
    const refresh = () => {
      this.applyFilter(box, filter.value);
      const any = [...box.querySelectorAll('.ssh-tree [data-match]')].some((x) => !x.hidden);
      none.hidden = any;
      clear.hidden = !filter.value;
    };
    filter.addEventListener('input', () => {
      this.filter.set(r.id, filter.value);
      refresh();
    });
    box.append(el('div', { class: 'dash-controls' }, filter, clear));
    const tree = el('div', { class: 'ssh-tree' });
    for (const [s, rows] of items) {
      if (!rows.length) continue;
      const label = s.kind === 'recent' ? t('remote.recentlyUsed', null, 'Recently used')
        : s.kind === 'stored' ? t('remote.connections', null, 'Connections') : s.label;
      tree.append(this.folder(s.key, label, s.depth ?? 1,
        rows.map((row) => (view === 'book' ? this.card(r, row, null) : this.targetRow(r, row, null, { recent: true })))));
    }
    box.append(tree, none);
    if (note) box.append(note);
    refresh();
    return box;
  }
}
