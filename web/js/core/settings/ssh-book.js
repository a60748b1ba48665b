// The SSH book's settings pages: the folder tree of saved connections with
// a filter, the form of one entry with the command it makes, and the
// default profile. Every change is one save of a new book through the
// document holder; moves and removals can be undone from their toast.
import { el, iconButton, infoText, CodeLine, repeater, toggle, field as kitField, settingsPage } from '../../../vendor/brisel-ui/markup.js';
import { t, tn } from '../i18n.js';
import { openMenu } from '../menu.js';
import { inlineField } from '../../ui-helpers.js';
import { codeLineLabels } from '../kit-labels.js';
import {
  MAX_DEPTH, MAX_TUNNELS, MAX_SCREENS, MAX_OPTIONS, OPTION_KEYS, targetKey, targetLabel, screenLetter, newEntry, removeTarget,
  addGroup, renameGroup, removeGroup, moveGroup, moveTarget, canAddGroup, canMoveGroup, groupPath,
} from '../sshbook.js';
import {
  formFromTarget, formFromDefaults, targetFromForm, defaultsFromForm, saveEntry, entryCommand, defaultsCommand, whyText, entryMarks,
  formErrors, nextKey, kindWord,
} from './ssh-form.js';

const json = (x) => JSON.stringify(x);
const lower = (s) => String(s ?? '').toLowerCase();
const addressOf = (e) => formFromTarget(e).address;

// ctx: {sshbook: {get, save, frozen, frozenText?}, showToast (text, opts), status (text)}
export function createSshBook(ctx) {
  const st = {
    selected: null, draft: null, prefill: null, form: null, errors: {}, refusal: null, renaming: null, filter: '', collapsed: new Set(),
    defaults: null, defaultsBase: null, defaultsErrors: {},
  };
  let bookHost = null;
  let defaultsHost = null;
  const book = () => ctx.sshbook.get();
  const frozenText = () => ctx.sshbook.frozenText?.() || t('remote.frozenNewer', null, 'SSH connections were saved by a newer version of Brisel Tamo — not changing them here');
  const entryOf = (key) => book().targets.find((x) => targetKey(x) === key) ?? null;

  // One write of a new book; false (with the frozen text) when it may not be written.
  function write(next) {
    if (ctx.sshbook.frozen() || !ctx.sshbook.save(next)) {
      ctx.showToast(frozenText(), { tone: 'error' });
      return false;
    }
    return true;
  }

  // A write that its toast can undo while nothing else changed the book.
  function writeUndoable(next, text, onUndo) {
    const before = book();
    if (!write(next)) return false;
    const written = json(book());
    ctx.showToast(text, { action: { label: t('common.undo', null, 'Undo'), onClick: () => {
      if (json(book()) !== written) return ctx.showToast(t('settings.ssh.undoStale', null, 'The book changed since; nothing was restored.'), { tone: 'error' });
      if (write(before)) onUndo?.();
      redrawAll();
    } }, closeLabel: t('common.dismiss', null, 'Dismiss') });
    return true;
  }

  // ---- unsaved changes ----

  function unsaved() {
    if (!st.form) return false;
    if (st.draft) return st.prefill != null ? json(st.form) !== st.prefill : !!(st.form.name || st.form.address);
    const e = entryOf(st.selected);
    return !e || json(st.form) !== json(formFromTarget(e, st.form.group));
  }

  function select(key) {
    const e = entryOf(key);
    st.selected = e ? key : null;
    st.draft = null;
    st.prefill = null;
    st.refusal = null;
    st.form = e ? formFromTarget(e) : null;
    st.formSeen = json(st.form);
    st.errors = st.form ? formErrors(st.form) : {};
  }

  function startDraft(folder, address = '') {
    st.selected = null;
    st.draft = { folder: folder ?? '' };
    st.form = { name: '', address, group: folder ?? '' };
    st.prefill = address ? json(st.form) : null;
    st.errors = {};
    st.refusal = null;
  }

  // ---- the tree ----

  const folderName = (id) => book().groups.find((g) => g.id === id)?.name ?? '';
  const matches = (e) => {
    if (!st.filter) return true;
    const hay = [targetLabel(e), addressOf(e), ...(e.screens ?? []).map((x) => x.name ?? '')].join(' ');
    return lower(hay).includes(lower(st.filter));
  };
  const kids = (id) => book().groups.filter((g) => (g.parent ?? null) === id);
  function count(id) {
    const own = book().targets.filter((e) => e.group === id && matches(e)).length;
    return own + kids(id).reduce((n, g) => n + count(g.id), 0);
  }

  // "Move to…" with its places: the current one checked and disabled, those it cannot go to disabled.
  function moveItem({ current, allowed, onPick, top }) {
    const place = (id, label, ok) => ({ id: id ?? 'top', label, checked: current === id, disabled: current === id || !ok, onClick: () => onPick(id) });
    return { id: 'move', label: t('settings.ssh.moveTo', null, 'Move to…'),
      children: [place(null, top, true), ...book().groups.map((g) => place(g.id, groupPath(book(), g.id), allowed(g.id)))] };
  }

  function moveEntry(key, folder) {
    const e = entryOf(key);
    const name = targetLabel(e);
    const next = moveTarget(book(), key, folder);
    if (next === book()) return;
    const text = folder ? t('settings.ssh.moved.entryTo', { name, dest: folderName(folder) }, '{name} moved to “{dest}”.')
      : t('settings.ssh.moved.entryOut', { name }, '{name} moved out of its folder.');
    const wasFolder = st.form?.group;
    if (writeUndoable(next, text, () => { if (st.selected === key && st.form) st.form.group = wasFolder ?? ''; })) {
      if (st.selected === key && st.form) st.form.group = folder ?? '';
    }
    redrawAll();
  }

  function moveFolder(id, parent) {
    const next = moveGroup(book(), id, parent);
    if (next === book()) return;
    const name = folderName(id);
    writeUndoable(next, parent ? t('settings.ssh.moved.folderTo', { name, dest: folderName(parent) }, 'Folder “{name}” moved to “{dest}”.')
      : t('settings.ssh.moved.folderTop', { name }, 'Folder “{name}” moved to the top of the book.'));
    redrawAll();
  }

  function deleteFolder(id) {
    const b = book();
    const name = folderName(id);
    const g = b.groups.find((x) => x.id === id);
    const entries = b.targets.filter((e) => e.group === id).length;
    const folders = b.groups.filter((x) => x.parent === id).length;
    const parts = [
      entries ? tn('settings.ssh.count.connections', entries, { count: entries }) : '',
      folders ? tn('settings.ssh.count.folders', folders, { count: folders }) : '',
    ].filter(Boolean);
    const what = parts.length === 2 ? t('settings.ssh.count.both', { a: parts[0], b: parts[1] }, '{a} and {b}') : parts[0];
    let text;
    if (!what) text = t('settings.ssh.deleted.empty', { name }, 'Folder “{name}” deleted.');
    else if (g.parent) text = t('settings.ssh.deleted.into', { name, what, dest: folderName(g.parent) }, 'Folder “{name}” deleted; {what} moved to “{dest}”.');
    else text = t('settings.ssh.deleted.top', { name, what }, 'Folder “{name}” deleted; {what} moved to the top of the book.');
    writeUndoable(removeGroup(b, id), text);
    redrawAll();
  }

  function newFolder(parent) {
    const why = canAddGroup(book(), parent);
    if (why) {
      ctx.showToast(why === 'depth' ? t('settings.ssh.tooDeep', { n: MAX_DEPTH }, 'Folders go at most {n} levels deep.')
        : t('settings.ssh.noMoreFolders', null, 'No more folders fit here.'), { tone: 'error' });
      return;
    }
    const r = addGroup(book(), t('settings.ssh.newFolder', null, 'New folder'), parent);
    if (!r.id || !write(r.book)) return;
    for (let p = parent; p; p = book().groups.find((g) => g.id === p)?.parent) st.collapsed.delete(p);
    st.renaming = r.id;
    redrawAll();
  }

  function folderMenu(anchor, g) {
    openMenu(anchor, [
      { id: 'rename', label: t('settings.ssh.rename', null, 'Rename'), onClick: () => { st.renaming = g.id; drawTree(); } },
      { id: 'sub', label: t('settings.ssh.newSubfolder', null, 'New subfolder'), onClick: () => newFolder(g.id) },
      moveItem({ current: g.parent ?? null, top: t('settings.ssh.topOfBook', null, 'Top of the book'),
        allowed: (to) => canMoveGroup(book(), g.id, to), onPick: (to) => moveFolder(g.id, to) }),
      { id: 'delete', label: t('settings.ssh.deleteFolder', null, 'Delete folder'), danger: true, onClick: () => deleteFolder(g.id) },
    ], { label: t('settings.ssh.folderActions', { name: g.name }, 'Folder {name} actions') });
  }

  function entryRow(e) {
    const key = targetKey(e);
    const label = st.selected === key && st.form?.name ? st.form.name : targetLabel(e);
    const marks = entryMarks(e);
    const pick = el('button', { type: 'button', class: 'ssh-entry__pick', 'aria-current': st.selected === key ? 'true' : null },
      el('span', { class: 'ssh-entry__mark', 'aria-hidden': 'true', text: 'ssh' }),
      el('span', { class: 'ssh-entry__label', text: label }),
      el('span', { class: 'ssh-entry__address', text: addressOf(e) }),
      ...marks.map((m) => el('span', { class: 'ssh-entry__problem', role: 'img', 'aria-label': m.label, 'data-bt-tip': m.label, text: '⚠' })));
    pick.addEventListener('click', () => {
      select(key);
      redrawAll();
    });
    const menu = iconButton({ label: t('settings.ssh.entryActions', { name: targetLabel(e) }, '{name} actions'), icon: 'more', className: 'ssh-entry__menu' });
    menu.addEventListener('click', () => openMenu(menu, [moveItem({ current: e.group ?? null, top: t('settings.ssh.noFolder', null, 'No folder'),
      allowed: () => true, onPick: (to) => moveEntry(key, to) })], { label: t('settings.ssh.entryActions', { name: targetLabel(e) }, '{name} actions') }));
    return el('li', { class: 'ssh-entry', 'data-key': key }, pick, menu);
  }

  const addRows = (folder) => (st.filter ? [] : [
    el('li', { class: 'ssh-add' }, el('button', { type: 'button', class: 'ssh-add__btn ssh-add__connection', 'data-folder': folder ?? '',
      text: t('settings.ssh.addConnection', null, 'Add connection'), onClick: () => { startDraft(folder); redrawAll(); } })),
  ]);

  function folderNode(g) {
    const n = count(g.id);
    if (st.filter && !n && st.renaming !== g.id) return null;
    const open = !st.collapsed.has(g.id) || !!st.filter;
    const head = el('div', { class: 'ssh-folder__head' });
    const toggle = el('button', { type: 'button', class: 'ssh-folder__toggle', 'aria-expanded': String(open), text: open ? '▾' : '▸',
      'aria-label': g.name });
    toggle.addEventListener('click', () => {
      if (st.collapsed.has(g.id)) st.collapsed.delete(g.id);
      else st.collapsed.add(g.id);
      drawTree();
    });
    head.append(toggle);
    if (st.renaming === g.id) {
      head.append(inlineField({ className: 'ssh-folder__rename', value: g.name, aria: t('settings.ssh.folderName', null, 'Folder name'),
        onCommit: (v) => {
          st.renaming = null;
          const next = renameGroup(book(), g.id, v);
          if (next !== book()) write(next);
          redrawAll();
        },
        onCancel: () => { st.renaming = null; drawTree(); } }));
    } else head.append(el('span', { class: 'ssh-folder__name', text: g.name }));
    head.append(el('span', { class: 'ssh-folder__count', text: String(n) }));
    const menu = iconButton({ label: t('settings.ssh.folderActions', { name: g.name }, 'Folder {name} actions'), icon: 'more', className: 'ssh-folder__menu' });
    menu.addEventListener('click', () => folderMenu(menu, g));
    head.append(menu);
    const li = el('li', { class: 'ssh-folder', 'data-folder': g.id }, head);
    if (open) li.append(el('ul', { class: 'ssh-tree__list' }, ...placeRows(g.id), ...addRows(g.id)));
    return li;
  }

  const placeRows = (id) => [
    ...kids(id).map(folderNode).filter(Boolean),
    ...book().targets.filter((e) => (e.group ?? null) === id && matches(e)).map(entryRow),
  ];

  function drawTree() {
    const list = bookHost?.querySelector('.ssh-book__tree');
    if (!list) return;
    const rows = [
      ...book().targets.filter((e) => !e.group && matches(e)).map(entryRow),
      ...kids(null).map(folderNode).filter(Boolean),
      ...addRows(null),
    ];
    if (!st.filter) {
      rows.push(el('li', { class: 'ssh-add' }, el('button', { type: 'button', class: 'ssh-add__btn ssh-add__folder',
        text: t('settings.ssh.addFolder', null, 'Add folder'), onClick: () => newFolder(null) })));
    }
    const nothing = st.filter && !book().targets.some(matches);
    list.replaceChildren(el('li', { class: 'ssh-tree__root' }, el('span', { class: 'ssh-tree__root-name', text: t('settings.ssh.root', null, 'Book') }),
      el('ul', { class: 'ssh-tree__list' }, ...rows)),
    ...(nothing ? [el('li', { class: 'ssh-tree__none', text: t('settings.ssh.noMatch', null, 'Nothing matches the filter.') })] : []));
  }

  // ---- fields ----

  function field(label, input, { key, hint, errors = st.errors } = {}) {
    if (key) input.dataset.field = key;
    return kitField({ label, control: input, hint, error: key && errors[key] ? whyText(errors[key]) : null, className: 'ssh-field' });
  }

  function textInput(form, name, { placeholder, onInput } = {}) {
    const input = el('input', { type: 'text', class: 'bt-input', value: form[name] ?? '', placeholder: placeholder ?? null, spellcheck: 'false' });
    input.addEventListener('input', () => {
      form[name] = input.value;
      onInput?.();
    });
    return input;
  }

  function folderSelect(form) {
    const s = el('select', { class: 'bt-select' }, el('option', { value: '', text: t('settings.ssh.noFolder', null, 'No folder') }),
      ...book().groups.map((g) => el('option', { value: g.id, text: groupPath(book(), g.id) })));
    s.value = form.group ?? '';
    s.addEventListener('change', () => {
      form.group = s.value;
    });
    return s;
  }

  const commandData = (text) => ({ text, label: t('settings.ssh.command', null, 'The command it makes'), labels: codeLineLabels() });
  const commandLine = (text) => CodeLine.create(commandData(text));
  // the command line of `root`'s form, kept in step while its fields are typed in
  function showCommand(root, text) {
    const line = root?.querySelector('.bt-codeline');
    if (line) CodeLine.update(line, commandData(text));
  }

  const removeWord = () => ({ remove: t('settings.ssh.removeRow', null, 'Remove') });

  function optionsBlock(form, onChange, errors = st.errors) {
    const rows = form.options.map((row) => {
      const name = el('select', { class: 'bt-select ssh-option__name', 'aria-label': t('settings.ssh.optionName', null, 'Option') },
        ...Object.keys(OPTION_KEYS).map((k) => el('option', { value: k, text: k })));
      name.value = row.name;
      name.dataset.field = `option:${row.key}`;
      name.addEventListener('change', () => { row.name = name.value; onChange(); });
      const value = el('input', { type: 'text', class: 'bt-input ssh-option__value', value: row.value, 'aria-label': t('settings.ssh.optionValue', null, 'Value') });
      value.addEventListener('input', () => { row.value = value.value; onChange(); });
      const err = errors[`option:${row.key}`];
      return { cells: [name, value], error: err ? `${row.name}: ${whyText(err)}` : null };
    });
    const add = () => {
      if (form.options.length >= MAX_OPTIONS) return ctx.showToast(t('settings.ssh.optionsMax', { n: MAX_OPTIONS }, 'At most {n} options.'), { tone: 'error' });
      const used = new Set(form.options.map((o) => o.name));
      form.options.push({ key: nextKey('o', form.options), name: Object.keys(OPTION_KEYS).find((k) => !used.has(k)) ?? '', value: '' });
      onChange(true);
    };
    return el('div', { class: 'ssh-block' }, el('h4', { text: t('settings.ssh.options', null, 'Options') }), repeater({
      columns: [{ label: t('settings.ssh.optionName', null, 'Option'), width: 13 }, { label: t('settings.ssh.optionValue', null, 'Value') }],
      rows, empty: t('settings.ssh.noOptions', null, 'No options'), addLabel: t('settings.ssh.addOption', null, 'Add option'), addClass: 'ssh-add-option',
      onAdd: add, onRemove: (i) => { form.options = form.options.filter((_, n) => n !== i); onChange(true); }, labels: removeWord() }));
  }

  // ---- the detail ----

  function focusFirstError(host) {
    const first = Object.keys(st.errors)[0];
    const at = first && host.querySelector(`[data-field="${CSS.escape(first)}"]`);
    if (at) at.focus();
    else host.querySelector('.bt-field__error')?.scrollIntoView({ block: 'nearest' });
  }

  function saveForm() {
    const f = st.form;
    let entry;
    if (st.draft) {
      const r = targetFromForm({ address: f.address, name: f.name, group: f.group });
      st.errors = r.errors;
      if (!r.target) return drawDetail(true);
      entry = newEntry(book(), r.target);
      if (r.target.name) entry.name = r.target.name;
      if (f.group) entry.group = f.group;
    } else {
      const r = targetFromForm(f);
      st.errors = r.errors;
      if (!r.target) return drawDetail(true);
      entry = r.target;
    }
    const saved = saveEntry(book(), st.draft ? '' : st.selected, entry);
    if (saved.error) {
      st.refusal = saved.error;
      return drawDetail();
    }
    if (!write(saved.book)) return;
    select(saved.key);
    ctx.showToast(t('settings.ssh.saved', null, 'Saved to the book'));
    redrawAll();
  }

  function removeEntry() {
    const e = entryOf(st.selected);
    if (!e) return;
    const key = st.selected;
    const name = targetLabel(e);
    if (writeUndoable(removeTarget(book(), key), t('settings.ssh.removed', { name }, '{name} removed from the book'), () => select(key))) {
      st.selected = null;
      st.form = null;
    }
    redrawAll();
  }

  function entryForm(f, frozen) {
    const refresh = (again) => {
      if (again) return drawDetail();
      const r = targetFromForm(f);
      showCommand(bookHost?.querySelector('.ssh-book__detail'), r.target ? entryCommand(r.target, book().defaults) : '');
      const row = bookHost?.querySelector(`.ssh-entry[data-key="${CSS.escape(st.selected)}"] .ssh-entry__label`);
      if (row) row.textContent = f.name || targetLabel(entryOf(st.selected) ?? {});
    };
    const e = entryOf(st.selected);
    const tunnelRows = f.tunnels.map((row) => {
      const kind = el('select', { class: 'bt-select ssh-tunnel__kind', 'aria-label': t('settings.ssh.tunnelKind', null, 'Kind') },
        ...['L', 'R', 'D'].map((k) => el('option', { value: k, text: kindWord(k) })));
      kind.value = row.kind;
      kind.dataset.field = `tunnel:${row.key}`;
      kind.addEventListener('change', () => { row.kind = kind.value; if (row.kind === 'D') row.dest = ''; refresh(true); });
      const port = el('input', { type: 'text', class: 'bt-input ssh-tunnel__port', value: row.port, placeholder: '5432', inputmode: 'numeric',
        'aria-label': t('settings.ssh.tunnelPort', null, 'Port') });
      port.addEventListener('input', () => { row.port = port.value; refresh(); });
      const dest = el('input', { type: 'text', class: 'bt-input ssh-tunnel__dest', value: row.dest,
        placeholder: row.kind === 'D' ? t('settings.ssh.socks', null, 'none, SOCKS proxy') : 'localhost:5432', disabled: row.kind === 'D',
        'aria-label': t('settings.ssh.tunnelDest', null, 'Destination') });
      dest.addEventListener('input', () => { row.dest = dest.value; refresh(); });
      const err = st.errors[`tunnel:${row.key}`];
      return { cells: [kind, port, dest], error: err ? `${tunnelName(row)}: ${whyText(err)}` : null };
    });
    const tunnels = repeater({
      columns: [{ label: t('settings.ssh.tunnelKind', null, 'Kind'), width: 8.5 }, { label: t('settings.ssh.tunnelPort', null, 'Port'), width: 5.5 },
        { label: t('settings.ssh.tunnelDest', null, 'Destination') }],
      rows: tunnelRows, empty: t('settings.ssh.noTunnels', null, 'No tunnels'), addLabel: t('settings.ssh.addTunnel', null, 'Add tunnel'),
      addClass: 'ssh-add-tunnel', labels: removeWord(),
      onAdd: () => {
        if (f.tunnels.length >= MAX_TUNNELS) return ctx.showToast(t('settings.ssh.tunnelsMax', { n: MAX_TUNNELS }, 'An entry holds at most {n} tunnels.'), { tone: 'error' });
        f.tunnels.push({ key: nextKey('t', f.tunnels), kind: 'L', port: '', dest: '' });
        refresh(true);
      },
      onRemove: (i) => { f.tunnels = f.tunnels.filter((_, n) => n !== i); refresh(true); },
    });
    const screenRows = f.screens.map((row) => {
      const name = el('input', { type: 'text', class: 'bt-input ssh-screen__name', value: row.name, placeholder: 'logs',
        'aria-label': t('settings.ssh.screenName', null, 'Name') });
      name.addEventListener('input', () => { row.name = name.value; refresh(); });
      return { cells: [el('span', { class: 'ssh-screen__label', text: t('settings.ssh.screenWord', { letter: screenLetter(row.n) }, 'Screen {letter}') }), name] };
    });
    const screens = repeater({
      columns: [{ label: t('settings.ssh.screenColumn', null, 'Screen'), width: 6 }, { label: t('settings.ssh.screenName', null, 'Name') }],
      rows: screenRows, empty: t('settings.ssh.noScreens', null, 'No screens'), addLabel: t('settings.ssh.addScreen', null, 'Add screen'),
      addClass: 'ssh-add-screen', labels: removeWord(),
      onAdd: () => {
        const used = new Set(f.screens.map((x) => x.n));
        const n = Array.from({ length: MAX_SCREENS }, (_, i) => i + 1).find((x) => !used.has(x));
        if (!n) return ctx.showToast(t('settings.ssh.screensMax', { n: MAX_SCREENS }, 'An entry holds at most {n} screens.'), { tone: 'error' });
        f.screens = [...f.screens, { n, name: '' }].sort((a, b) => a.n - b.n);
        refresh(true);
      },
      onRemove: (i) => { f.screens = f.screens.filter((_, n) => n !== i); refresh(true); },
    });
    const agent = toggle({ label: t('settings.ssh.agentFwd', null, 'Agent forwarding'), checked: f.agentFwd, className: 'ssh-agent',
      onChange: (on) => { f.agentFwd = on; refresh(); } });
    const advancedError = ['jump', 'keepalive'].some((k) => st.errors[k]) || Object.keys(st.errors).some((k) => k.startsWith('option:'));
    const advanced = el('details', { class: 'ssh-advanced', open: advancedError || null },
      el('summary', { text: t('settings.ssh.advanced', null, 'Advanced') }),
      field(t('settings.ssh.jump', null, 'Jump host'), textInput(f, 'jump', { placeholder: 'user@bastion', onInput: refresh }), { key: 'jump' }),
      field(t('settings.ssh.keepalive', null, 'Keepalive (seconds)'), textInput(f, 'keepalive', { placeholder: t('settings.ssh.keepaliveOff', null, '0 = off'), onInput: refresh }), { key: 'keepalive' }),
      optionsBlock(f, (again) => refresh(again)));
    const r = targetFromForm(f);
    const refusalText = {
      duplicate: t('settings.ssh.refused.duplicate', null, 'Another entry in the book has this address.'),
      full: t('settings.ssh.refused.full', null, 'The book is full.'),
      gone: t('settings.ssh.refused.gone', null, 'This entry was removed elsewhere meanwhile.'),
    }[st.refusal];
    const save = el('button', { type: 'button', class: 'bt-btn bt-btn--primary ssh-save', disabled: frozen || null, text: t('settings.ssh.save', null, 'Save') });
    save.addEventListener('click', saveForm);
    const discard = el('button', { type: 'button', class: 'bt-btn ssh-discard', text: t('settings.ssh.discard', null, 'Discard changes') });
    discard.addEventListener('click', () => { select(st.selected); redrawAll(); });
    const remove = el('button', { type: 'button', class: 'bt-btn bt-btn--danger ssh-remove', disabled: frozen || null, text: t('settings.ssh.remove', null, 'Remove from book') });
    remove.addEventListener('click', removeEntry);
    const hasRemote = f.tunnels.some((x) => x.kind === 'R');
    return [
      el('h3', { class: 'ssh-detail__head', text: (e && targetLabel(e)) || f.address }),
      el('p', { class: 'ssh-detail__address', text: e ? addressOf(e) : '' }),
      settingsPage({ lead: t('settings.ssh.connectElsewhere', null, 'Connect from the SSH tab of any machine — this page only keeps the book.') }),
      refusalText ? el('p', { class: 'ssh-refusal', role: 'alert', text: refusalText }) : null,
      field(t('settings.ssh.name', null, 'Name'), textInput(f, 'name', { placeholder: 'db3', onInput: refresh }), { key: 'name' }),
      field(t('settings.ssh.address', null, 'Address'), textInput(f, 'address', { placeholder: 'user@host:port', onInput: refresh }), { key: 'address' }),
      field(t('settings.ssh.folder', null, 'Folder'), folderSelect(f)),
      field(t('settings.ssh.identity', null, 'Identity file'), textInput(f, 'identity', { placeholder: '~/.ssh/id_ed25519', onInput: refresh }), { key: 'identity' }),
      agent,
      infoText({ text: t('settings.ssh.agentFwdHint', null, 'ssh -A: lets the remote use your local keys. Off unless you turn it on.') }),
      el('div', { class: 'ssh-block' }, el('h4', { text: t('settings.ssh.tunnels', null, 'Tunnels') }), tunnels,
        infoText({ text: t('settings.ssh.tunnelNote', null, 'On a machine other people also log in to, any local account can use a tunnel\'s local port.') }),
        hasRemote ? infoText({ text: t('settings.ssh.remoteNote', null, 'If the far server allows it (GatewayPorts yes), the port may be open to its whole network.') }) : null),
      el('div', { class: 'ssh-block' }, el('h4', { text: t('settings.ssh.screens', null, 'Screens') }), screens,
        infoText({ text: t('settings.ssh.screenNote', null, 'Removing a screen only removes it from the book; a session running on it keeps running.') })),
      advanced,
      commandLine(r.target ? entryCommand(r.target, book().defaults) : ''),
      el('div', { class: 'ssh-actions' }, save, discard, remove),
    ];
  }

  function tunnelName(row) {
    const kind = kindWord(row.kind);
    if (!row.port) return t('settings.ssh.tunnelRow.bare', { kind }, '{kind} tunnel');
    if (row.kind === 'D') return t('settings.ssh.tunnelRow.socks', { kind, port: row.port }, '{kind} {port}, SOCKS proxy');
    return t('settings.ssh.tunnelRow.to', { kind, port: row.port, dest: row.dest }, '{kind} {port} to {dest}');
  }

  function draftForm(f, frozen) {
    const path = f.group ? groupPath(book(), f.group) : '';
    const save = el('button', { type: 'button', class: 'bt-btn bt-btn--primary ssh-save', text: t('settings.ssh.saveToBook', null, 'Save to book'),
      disabled: frozen || !f.address.trim() || null });
    save.addEventListener('click', saveForm);
    const cancel = el('button', { type: 'button', class: 'bt-btn ssh-cancel', text: t('common.cancel', null, 'Cancel') });
    cancel.addEventListener('click', () => { st.draft = null; st.form = null; redrawAll(); });
    const address = textInput(f, 'address', { placeholder: 'user@host:port', onInput: () => { save.disabled = frozen || !f.address.trim(); } });
    address.required = true;
    const refusalText = st.refusal === 'duplicate' ? t('settings.ssh.refused.duplicate', null, 'Another entry in the book has this address.')
      : st.refusal === 'full' ? t('settings.ssh.refused.full', null, 'The book is full.') : '';
    return [
      el('h3', { class: 'ssh-detail__head' }, t('settings.ssh.newConnection', null, 'New connection'), path ? el('span', { class: 'ssh-detail__path', text: ` ${path}` }) : null),
      settingsPage({ lead: t('settings.ssh.draftLead', null, 'It enters the book when you save it with an address. Its options start as the default profile.') }),
      refusalText ? el('p', { class: 'ssh-refusal', role: 'alert', text: refusalText }) : null,
      field(t('settings.ssh.name', null, 'Name'), textInput(f, 'name', { placeholder: 'db3' }), { key: 'name' }),
      field(t('settings.ssh.address', null, 'Address'), address, { key: 'address', hint: t('settings.ssh.addressHint', null, 'A user or a port here wins over the default profile.') }),
      field(t('settings.ssh.folder', null, 'Folder'), folderSelect(f)),
      el('div', { class: 'ssh-actions' }, save, cancel),
    ];
  }

  // A frozen book says why nothing can be changed, on every page of it.
  const frozenNote = () => {
    const p = infoText({ className: 'ssh-frozen', text: frozenText() });
    p.setAttribute('role', 'note');
    return p;
  };

  function drawDetail(focusError = false) {
    const host = bookHost?.querySelector('.ssh-book__detail');
    if (!host) return;
    const frozen = ctx.sshbook.frozen();
    const parts = [];
    if (frozen) parts.push(frozenNote());
    if (st.draft) parts.push(...draftForm(st.form, frozen));
    else if (st.form && st.selected) parts.push(...entryForm(st.form, frozen));
    else if (!book().targets.length) {
      const add = el('button', { type: 'button', class: 'bt-btn bt-btn--primary ssh-add-first', text: t('settings.ssh.addConnection', null, 'Add connection') });
      add.addEventListener('click', () => { startDraft(null); redrawAll(); });
      parts.push(el('h3', { text: t('settings.ssh.emptyTitle', null, 'The book is empty') }),
        el('p', { text: t('settings.ssh.emptyLead', null, 'Add a connection and it is there on every machine.') }), add);
    } else parts.push(el('p', { class: 'ssh-choose', text: t('settings.ssh.choose', null, 'Choose a connection to edit it, or add one with Add connection under its folder.') }));
    host.replaceChildren(...parts.filter(Boolean));
    if (focusError) focusFirstError(host);
  }

  function redrawAll() {
    drawTree();
    drawDetail();
  }

  function renderBook(element) {
    bookHost = element;
    const filter = el('input', { type: 'search', class: 'bt-input ssh-filter', value: st.filter, placeholder: t('settings.ssh.filter', null, 'Filter'),
      'aria-label': t('settings.ssh.filter', null, 'Filter') });
    filter.addEventListener('input', () => { st.filter = filter.value.trim(); drawTree(); });
    const clear = iconButton({ label: t('settings.ssh.clearFilter', null, 'Clear filter'), icon: 'close', className: 'ssh-filter__clear' });
    clear.addEventListener('click', () => { filter.value = ''; st.filter = ''; drawTree(); filter.focus(); });
    element.replaceChildren(
      settingsPage({ title: t('settings.ssh.bookTitle', null, 'Connection book'),
        lead: t('settings.ssh.bookLead', null, 'Saved SSH connections, in folders. The SSH tab of every machine shows this same book; a click there connects, a click here edits.') }),
      el('div', { class: 'ssh-book' },
        el('div', { class: 'ssh-book__list' }, el('div', { class: 'ssh-filter-row' }, filter, clear), el('ul', { class: 'ssh-book__tree ssh-tree' })),
        el('div', { class: 'ssh-book__detail' })));
    if (st.selected && !entryOf(st.selected) && !unsaved()) select(null);
    redrawAll();
  }

  // ---- the default profile ----

  function drawDefaults(focusError = false) {
    const host = defaultsHost;
    if (!host) return;
    const frozen = ctx.sshbook.frozen();
    if (!st.defaults) {
      st.defaults = formFromDefaults(book().defaults);
      st.defaultsBase = json(st.defaults);
      st.defaultsErrors = {};
    }
    const f = st.defaults;
    const errors = st.defaultsErrors;
    const cmd = () => {
      const r = defaultsFromForm(f);
      showCommand(host, r.defaults ? defaultsCommand(r.defaults) : '');
    };
    const save = el('button', { type: 'button', class: 'bt-btn bt-btn--primary ssh-save-profile', disabled: frozen || null,
      text: t('settings.ssh.saveProfile', null, 'Save profile') });
    save.addEventListener('click', () => {
      const r = defaultsFromForm(f);
      st.defaultsErrors = r.errors;
      if (!r.defaults) return drawDefaults(true);
      if (!write({ ...book(), defaults: r.defaults })) return;
      st.defaults = null;
      ctx.showToast(t('settings.ssh.profileSaved', null, 'Default profile saved'));
      drawDefaults();
    });
    const discard = el('button', { type: 'button', class: 'bt-btn ssh-discard', text: t('settings.ssh.discard', null, 'Discard changes') });
    discard.addEventListener('click', () => { st.defaults = null; drawDefaults(); });
    const r = defaultsFromForm(f);
    host.replaceChildren(...[
      settingsPage({ title: t('settings.ssh.profileTitle', null, 'Default profile'),
        lead: t('settings.ssh.profileLead', null, 'A new book entry starts with these options, and an address that is not in the book connects with them. Entries already in the book keep their own.') }),
      frozen ? frozenNote() : null,
      field(t('settings.ssh.user', null, 'User'), textInput(f, 'user', { placeholder: 'deploy', onInput: cmd }), { key: 'user', errors }),
      field(t('settings.ssh.port', null, 'Port'), textInput(f, 'port', { placeholder: '22', onInput: cmd }), { key: 'port', errors }),
      field(t('settings.ssh.identity', null, 'Identity file'), textInput(f, 'identity', { placeholder: '~/.ssh/id_ed25519', onInput: cmd }),
        { key: 'identity', errors }),
      field(t('settings.ssh.keepalive', null, 'Keepalive (seconds)'), textInput(f, 'keepalive', { placeholder: t('settings.ssh.keepaliveOff', null, '0 = off'),
        onInput: cmd }), { key: 'keepalive', errors }),
      optionsBlock(f, (again) => (again ? drawDefaults() : cmd()), errors),
      commandLine(r.defaults ? defaultsCommand(r.defaults) : ''),
      el('div', { class: 'ssh-actions' }, save, discard),
    ].filter(Boolean));
    if (focusError) {
      const first = Object.keys(st.defaultsErrors)[0];
      host.querySelector(`[data-field="${CSS.escape(first ?? '')}"]`)?.focus();
    }
  }

  return {
    renderBook,
    renderDefaults(element) {
      defaultsHost = element;
      drawDefaults();
    },
    // the book document changed elsewhere
    changed() {
      if (st.selected && !entryOf(st.selected) && !unsaved()) select(null);
      else if (st.selected && !st.draft && entryOf(st.selected) && st.form && json(st.form) === st.formSeen) select(st.selected);
      if (st.defaults && json(st.defaults) === st.defaultsBase) st.defaults = null;
      if (bookHost?.isConnected) {
        drawTree();
        if (!unsaved()) drawDetail();
      }
      if (defaultsHost?.isConnected && !st.defaults) drawDefaults();
    },
    draftAddress(address) {
      if (unsaved()) return;
      startDraft(null, address);
      if (bookHost?.isConnected) redrawAll();
    },
    hidden() {
      bookHost = null;
      defaultsHost = null;
    },
  };
}
