// The stage: the strip of view tabs and the view on screen, the direct view
// with its one session or a free view with its pane tree. Terminals of
// sessions that stay on screen are moved, never attached again.
import { el, button, FindBar, Views, Sessionbar, EmptyPane, split } from '../../vendor/brisel-ui/markup.js';
import { t } from './i18n.js';
import { displayState, stateWord, ownName, isExited } from './session-state.js';
import { baseName, shortSid } from '../format.js';
import { leaves, findNode, closeLeaf, splitLeaf, splitWith, dropPane, evenRow, isEmptyLeaf, isWebLeaf,
  holdsSession, neighbourPane } from './pane-tree.js';
import { viewColour } from './view-state.js';
import { sessionTypeIcon } from '../icons.js';
import { inlineField } from '../ui-helpers.js';
import { openFind, withQuery, withResults, findBarData, findLabels } from './pane-find.js';
import { viewSpecs } from './view-specs.js';
import { viewsLabels, sessionbarLabels, emptyPaneLabels } from './kit-labels.js';
import { syncEndedNotice } from './ended-notice.js';
import { syncRestartNotice, restartNoticeData } from './restart-mark.js';

const EDGE = 0.28;
const refOf = (rid, sid, key = null) => ({ rid, sid, key });

// The drop zone under the pointer: an edge within 0.28 of the size, else the centre.
export function dropZone(box, x, y) {
  const fx = (x - box.left) / box.width;
  const fy = (y - box.top) / box.height;
  const d = [['left', fx], ['right', 1 - fx], ['top', fy], ['bottom', 1 - fy]].sort((a, b) => a[1] - b[1])[0];
  return d[1] < EDGE ? d[0] : 'center';
}

export function createWorkspaceView(ctx) {
  const { vs, store, dashboard } = ctx;
  const mounts = new Map();        // rid \n sid -> {rid, sid, tv, host}
  const emptyPanel = new Map();    // pane id -> "new" | "open"
  const emptyRunner = new Map();   // pane id -> rid
  const lastKnown = new Map();     // rid \n sid -> {name, cwd, type}
  const faces = new Map();         // pane id -> "detail" while the detail face shows
  const finds = new Map();         // rid \n sid -> {f, bar} while a view's find bar is open
  const lastQuery = new Map();     // rid \n sid -> the query a closed find bar had
  const mkey = (rid, sid) => `${rid}\n${sid}`;
  const barNodes = new WeakMap();  // pane bar -> the node it stands for
  let strip = null;
  let stage = null;

  const live = (rid, sid) => ctx.connected(rid) && store.runners.get(rid)?.status === 'open' && !!store.listedSession(rid, sid);
  const sessionName = (s) => ownName(s) || s.title || baseName(s.cwd) || shortSid(s.session_id);

  function mountFor(rid, sid) {
    const k = mkey(rid, sid);
    let m = mounts.get(k);
    if (!m) {
      m = ctx.mount(rid, sid);
      if (!m) return null;
      mounts.set(k, m);
    }
    return m;
  }

  function disposeExcept(keep) {
    for (const [k, m] of mounts) {
      if (keep.has(k)) continue;
      ctx.unmount(m);
      mounts.delete(k);
    }
  }

  // ---- the strip ----

  const stripHandlers = {
    onPick: (id) => switchView(vs.workspaces.findIndex((w) => w.id === id)),
    onAdd: () => addFreeView(),
    onClose: (id) => removeWorkspace(vs.workspaces.find((w) => w.id === id)),
    onRename: (id, tab) => {
      const w = vs.workspaces.find((x) => x.id === id);
      if (w?.kind === 'free') renameView(w, tab);
    },
    onViewSet: (detail) => ctx.onViewSet?.(detail),
    canDrop: () => !!vs.drag,
    onDrop: (id, { already }) => {
      const w = vs.workspaces.find((x) => x.id === id);
      if (w) openInView(w, vs.drag, already);
      endDrag();
    },
  };

  function stripData() {
    const specs = viewSpecs(vs, { session: (rid, sid) => store.session(rid, sid), isUnread: (rid, sid) => dashboard.isUnread(rid, sid) });
    return {
      className: 'view-strip', viewSets: ctx.viewSets?.(), labels: viewsLabels(),
      views: specs.map((spec) => ({ ...spec, stateLabel: spec.state ? stateWord(spec.state) : null })),
    };
  }

  function drawStrip() {
    if (strip.contains(document.activeElement) && document.activeElement.tagName === 'INPUT') return;
    Views.update(strip, stripData());
  }

  function renameView(w, tab) {
    const input = inlineField({
      className: 'view-rename', value: w.name, aria: t('views.rename', null, 'View name'),
      onCommit: (v) => {
        const name = v.trim();
        if (name) w.name = name;
        render();
      },
      onCancel: () => render(),
    });
    tab.replaceWith(input);
    input.focus();
    input.select();
  }


  // ---- views ----

  function switchView(i) {
    if (i === vs.activeWs || !vs.workspaces[i]) return;
    vs.activeWs = i;
    vs.focusedPaneId = null;
    document.body.classList.add('drill');
    const w = vs.active();
    if (w.kind === 'free') {
      for (const rid of new Set(leaves(w.root).map((l) => l.sess?.rid).filter(Boolean))) ctx.askList(rid);
    }
    render();
  }

  function addFreeView(sess, web) {
    const n = vs.freeViews().length;
    const root = vs.leaf(sess ?? null);
    if (web && !sess) root.web = web;
    const w = { id: `ws${vs.nextPid()}`, name: t('views.newName', { n: n + 1 }, `View ${n + 1}`), kind: 'free', color: viewColour(n), root };
    vs.workspaces.push(w);
    vs.activeWs = vs.workspaces.length - 1;
    vs.focusedPaneId = root.id;
    if (!sess) emptyPanel.set(root.id, 'new');
    render();
    return w;
  }

  function removeWorkspace(w) {
    const i = vs.workspaces.indexOf(w);
    if (i < 0 || w.kind === 'direct') return;
    const active = vs.active();
    vs.workspaces.splice(i, 1);
    const keep = vs.workspaces.indexOf(active);
    vs.activeWs = keep >= 0 ? keep : Math.min(i, vs.workspaces.length - 1);
    vs.focusedPaneId = null;
    render();
  }

  function openInView(w, src, already = () => {}) {
    if (!src) return;
    const add = (rid, sid) => {
      if (holdsSession(w.root, rid, sid)) return already();
      if (isEmptyLeaf(w.root)) w.root.sess = refOf(rid, sid);
      else {
        const old = { ...w.root };
        for (const k of Object.keys(w.root)) delete w.root[k];
        Object.assign(w.root, vs.splitOf('row', old, vs.leaf(refOf(rid, sid))));
        evenRow(w.root, w.root);
      }
      ctx.toast(t('views.addedTo', { name: w.name }, `Added to view “${w.name}”`));
      render();
      return 'added';
    };
    if (src.kind === 'session') add(src.rid, src.sid);
    else if (src.kind === 'pane') {
      const node = findNode(vs.active().root, src.id);
      if (!node?.sess) return;
      if (holdsSession(w.root, node.sess.rid, node.sess.sid)) return already();
      const { rid, sid } = node.sess;
      node.sess = null;
      add(rid, sid);
    } else if (src.kind === 'restore' || src.kind === 'new') ctx.startFromDrag(src, (rid, sid) => add(rid, sid));
  }

  // ---- panes ----

  function focusPane(pid, { quiet = false } = {}) {
    vs.focusedPaneId = pid;
    for (const p of stage.querySelectorAll('.pane')) p.classList.toggle('is-focused', p.dataset.paneId === pid);
    const node = findNode(vs.active().root, pid);
    if (node?.sess) {
      ctx.markSeen(node.sess.rid, node.sess.sid);
      dashboard.setActive(node.sess.rid, node.sess.sid);
      if (!quiet) mounts.get(mkey(node.sess.rid, node.sess.sid))?.tv.focus();
    } else dashboard.setActive(null);
  }

  function splitNode(node, dir) {
    const root = vs.active().root;
    const b = splitLeaf(node, dir, vs.nextPid, root);
    emptyPanel.set(b.id, 'new');
    vs.focusedPaneId = b.id;
    render();
  }

  function closeNode(node) {
    const w = vs.active();
    if (w.kind !== 'free') return;
    emptyPanel.delete(node.id);
    const kept = closeLeaf(node, w.root);
    vs.focusedPaneId = leaves(kept ?? w.root)[0]?.id ?? null;
    render();
  }

  function placeInNode(node, rid, sid, zone = 'center') {
    const root = vs.active().root;
    if (zone === 'center') {
      node.sess = refOf(rid, sid);
      delete node.web;
      vs.focusedPaneId = node.id;
    } else vs.focusedPaneId = splitWith(node, zone, refOf(rid, sid), vs.nextPid, root).id;
    render();
  }

  // What a pane's bar shows; the bar draws it and patches itself to it.
  function paneBarData(node, num) {
    const s = node.sess ? store.session(node.sess.rid, node.sess.sid) : null;
    const name = s ? sessionName(s) : node.sess ? (lastKnown.get(mkey(node.sess.rid, node.sess.sid))?.name ?? shortSid(node.sess.sid))
      : isWebLeaf(node) ? node.web : t('panes.empty', null, '(empty)');
    const st = s ? displayState(s) : node.sess ? 'dead' : 'unknown';
    return { num, state: st, stateLabel: stateWord(st), name, type: s?.session_type ?? null,
      detail: s && ctx.sessionDetail ? faces.get(node.id) === 'detail' : null, labels: sessionbarLabels() };
  }

  // The pane's bar, for `node`; `barNodes` keeps the node a bar stands for,
  // since an update in place keeps the bar of a pane.
  function paneHead(node, num) {
    const head = Sessionbar.create(paneBarData(node, num), {
      typeIcon: (type) => sessionTypeIcon(type),
      onDetail: () => {
        const n = barNodes.get(head);
        if (faces.get(n.id) === 'detail') faces.delete(n.id);
        else faces.set(n.id, 'detail');
        render();
      },
      onMenu: (b) => ctx.paneMenu(barNodes.get(head), b),
      onDragStart: (e) => {
        vs.drag = { kind: 'pane', id: barNodes.get(head).id };
        e.dataTransfer.setData('text/plain', `pane:${barNodes.get(head).id}`);
        e.dataTransfer.effectAllowed = 'move';
        document.body.classList.add('is-dragging');
      },
      onDragEnd: endDrag,
    });
    barNodes.set(head, node);
    placeFindBar(head, node);
    return head;
  }

  // A pane's open find bar stands in its bar; the same bar element moves
  // into a new pane bar, keeping its focus and selection.
  function placeFindBar(head, node) {
    const slot = head.querySelector('.bt-sessionbar__find');
    const found = node.sess ? finds.get(mkey(node.sess.rid, node.sess.sid)) : null;
    if (!found) return slot.replaceChildren();
    if (found.bar.parentNode === slot) return undefined;
    const field = found.bar.querySelector('input');
    const had = document.activeElement === field ? [field.selectionStart, field.selectionEnd] : null;
    slot.replaceChildren(found.bar);
    if (had) {
      queueMicrotask(() => {
        field.focus({ preventScroll: true });
        field.setSelectionRange(...had);
      });
    }
    return undefined;
  }

  // ---- find in a pane ----

  // The pane holding the focus, else the focused pane of a free view, else
  // the direct view's pane; only one that shows a view.
  function findTarget() {
    const w = vs.active();
    const id = document.activeElement?.closest?.('.pane')?.dataset.paneId ?? (w.kind === 'free' ? vs.focusedPaneId : 'direct');
    const node = id === 'direct' ? (vs.directSess ? { id: 'direct', sess: vs.directSess } : null) : w.kind === 'free' ? findNode(w.root, id) : null;
    return node?.sess && mounts.has(mkey(node.sess.rid, node.sess.sid)) ? node : null;
  }

  function openFindBar(node = findTarget()) {
    if (!node) return false;
    const k = mkey(node.sess.rid, node.sess.sid);
    const tv = mounts.get(k).tv;
    let st = finds.get(k);
    if (!st) {
      st = { f: openFind(lastQuery.get(k) ?? ''), bar: null };
      finds.set(k, st);
      st.bar = findBar(k, tv, st);
      st.listen();
      refresh();
      if (st.f.query) st.search('query');
    }
    const field = st.bar.querySelector('input');
    field.focus();
    field.select();
    return true;
  }

  function findBar(k, tv, st) {
    const labels = findLabels(t);
    st.show = () => FindBar.update(st.bar, findBarData(st.f, labels, false));
    st.listen = () => tv.onFind?.((results) => {
      st.f = withResults(st.f, results);
      st.show();
    });
    // A search the view cannot run, or one that finds nothing, has no match.
    st.search = (how) => {
      if (!st.f.query) return;
      if (!tv.find?.(st.f.query, how)) st.f = withResults(st.f, { current: 0, total: 0, capped: false });
      st.show();
    };
    const close = () => {
      lastQuery.set(k, st.f.query);
      finds.delete(k);
      tv.clearFind?.();
      tv.focus?.();
      refresh();
    };
    const typed = (query) => {
      const next = withQuery(st.f, query);
      if (next === st.f) return;
      st.f = next;
      if (next.query) st.search('query');
      else {
        tv.clearFind?.();
        st.listen();
        st.show();
      }
    };
    return FindBar.create(findBarData(st.f, labels, true), { onFind: ({ action, query }) => {
      if (action === 'query') typed(query);
      else if (action === 'close') close();
      else st.search(action);
    } });
  }

  function emptyBody(node) {
    const { runners } = dashboard.paneRunners();
    const rid = emptyRunner.get(node.id) ?? runners.find((r) => r.conn === 'open')?.rid ?? runners[0]?.rid;
    const panel = emptyPanel.get(node.id) ?? null;
    const sessions = rid && panel === 'open' ? dashboard.runningSessions(rid).map((s) => {
      const st = displayState(s);
      return { sid: s.session_id, name: sessionName(s), state: st, stateLabel: stateWord(st) };
    }) : [];
    return EmptyPane.create({ may: ctx.mayAct(), runners, rid, panel, sessions, labels: emptyPaneLabels() }, {
      onRunner: (next) => {
        emptyRunner.set(node.id, next);
        render();
      },
      onPanel: (next) => {
        emptyPanel.set(node.id, next);
        render();
      },
      onPick: (sid) => { if (isEmptyLeaf(node)) placeInNode(node, rid, sid); },
      onClose: () => closeNode(node),
      composer: (c) => dashboard.buildPaneComposer(rid, c, node.id),
    });
  }

  function placeholderBody(node) {
    const { rid, sid } = node.sess;
    const r = store.runners.get(rid);
    const item = r?.restorable.find((x) => x.session_id === sid);
    const known = lastKnown.get(mkey(rid, sid));
    const label = item?.name || known?.name || baseName(item?.cwd ?? known?.cwd ?? '') || shortSid(sid);
    const box = el('div', { class: 'pane-placeholder' });
    const open = r?.status === 'open' && store.gatewayReachable;
    const caption = (reason) => el('p', { class: 'pane-placeholder__caption',
      text: `${label} — ${reason}${(item?.cwd ?? known?.cwd) ? ` · ${item?.cwd ?? known?.cwd}` : ''}` });
    if (!open) {
      box.append(caption(store.gatewayReachable ? t('machine.offline', null, 'machine offline') : t('machine.hubUnreachable', null, 'hub unreachable')),
        el('p', { text: t('panes.reappears', null, 'the terminal reappears when the machine is back') }));
    } else if (item && ctx.mayAct()) {
      box.append(el('h3', { text: t('panes.resumeThis', null, 'Resume this session') }),
        button({ label: ctx.restoreLabel(rid, item.session_type), variant: 'primary', size: 'sm',
          onClick: () => ctx.restoreInto(rid, item, node) }));
    } else {
      box.append(caption(t('panes.notRunning', null, 'session not running')));
      if (ctx.mayAct()) {
        box.append(el('p', { text: t('panes.resumeOrRemove', null, 'Resume it, or Remove to drop this pane from the view.') }),
          button({ label: t('panes.remove', null, 'Remove'), size: 'sm', onClick: () => closeNode(node) }));
      }
    }
    box.append(button({ label: t('common.close', null, 'Close'), size: 'sm', onClick: () => closeNode(node) }));
    return box;
  }

  function wireDrop(pane, node) {
    const body = pane.querySelector('.pane-body');
    const zoneOf = (e) => dropZone(body.getBoundingClientRect(), e.clientX, e.clientY);
    pane.addEventListener('dragover', (e) => {
      const d = vs.drag;
      if (!d) return;
      const zone = zoneOf(e);
      const own = d.kind === 'pane' ? d.id === node.id
        : d.kind === 'session' && holdsSession(vs.active().root, d.rid, d.sid)?.id === node.id;
      if (own && zone === 'center') {
        delete pane.dataset.dropZone;
        return;
      }
      e.preventDefault();
      pane.dataset.dropZone = zone;
    });
    pane.addEventListener('dragleave', (e) => { if (!pane.contains(e.relatedTarget)) delete pane.dataset.dropZone; });
    pane.addEventListener('drop', (e) => {
      const d = vs.drag;
      const zone = pane.dataset.dropZone;
      delete pane.dataset.dropZone;
      if (!d || !zone) return;
      e.preventDefault();
      dropOnPane(node, d, zone);
      endDrag();
    });
  }

  function dropOnPane(node, d, zone) {
    const root = vs.active().root;
    if (d.kind === 'session') {
      const held = holdsSession(root, d.rid, d.sid);
      if (held) return dropOnPane(node, { kind: 'pane', id: held.id }, zone);
      return placeInNode(node, d.rid, d.sid, zone);
    }
    if (d.kind === 'pane') {
      const src = findNode(root, d.id);
      const r = dropPane(root, src, node, zone, vs.nextPid);
      if (!r) return undefined;
      if (r.emptied && src === node) emptyPanel.set(r.emptied.id, 'new');
      vs.focusedPaneId = r.focus.id;
      return render();
    }
    if (d.kind === 'restore' || d.kind === 'new') return ctx.startFromDrag(d, (rid, sid) => placeInNode(node, rid, sid, zone));
    return undefined;
  }

  function endDrag() {
    vs.drag = null;
    document.body.classList.remove('is-dragging');
    for (const x of document.querySelectorAll('[data-drop-zone]')) delete x.dataset.dropZone;
  }

  function renderNode(node, ctxr) {
    if (node.kind === 'split') {
      const box = split({ dir: node.dir, ratio: node.ra ?? 0.5, a: renderNode(node.a, ctxr), b: renderNode(node.b, ctxr) });
      box.addEventListener('bt:paneresize', (e) => {
        if (e.target !== box) return;
        node.ra = e.detail.ratio;
        ctx.saveSoon();
      });
      return box;
    }
    const num = node.sess ? ++ctxr.num : 0;
    const pane = el('div', { class: 'pane', 'data-pane-id': node.id });
    if (node.id === vs.focusedPaneId) pane.classList.add('is-focused');
    pane.append(paneHead(node, num));
    const body = el('div', { class: 'pane-body' });
    pane.append(body);
    if (node.sess) {
      const { rid, sid } = node.sess;
      const r = store.runners.get(rid);
      if (r && r.status !== 'open') {
        pane.classList.add('runner-offline');
        pane.dataset.offlineReason = store.gatewayReachable ? 'machine offline' : 'hub unreachable';
      }
      if (live(rid, sid)) {
        const s = store.session(rid, sid);
        lastKnown.set(mkey(rid, sid), { name: sessionName(s), cwd: s.cwd, type: s.session_type });
        if (!node.sess.key && s.agent_uuid) node.sess.key = ctx.stableKey(rid, s);
        const m = mountFor(rid, sid);
        if (m) {
          body.append(m.host);
          ctxr.keep.add(mkey(rid, sid));
          m.host.hidden = faces.get(node.id) === 'detail';
          if (m.host.hidden) body.append(ctx.sessionDetail(rid, sid, backToTerminal(node.id)));
          else syncNotices(body, rid, sid);
        }
      } else body.append(placeholderBody(node));
    } else if (isWebLeaf(node)) {
      body.append(el('div', { class: 'pane-placeholder' }, el('p', { text: node.web })));
    } else body.append(emptyBody(node));
    pane.addEventListener('pointerdown', () => { if (vs.focusedPaneId !== node.id) focusPane(node.id, { quiet: true }); });
    wireDrop(pane, node);
    return pane;
  }

  function renderDirect(keep) {
    const ref = vs.directSess;
    if (!ref && vs.directDetail) return vs.directDetail();
    if (!ref) {
      const p = el('p', { class: 'empty-direct' });
      const [before, after] = t('session.emptyDirect', null, 'Select a session on the left, or start a new one with {plus} on a machine.').split('{plus}');
      p.append(before ?? '', el('b', { text: '+' }), after ?? '');
      return p;
    }
    const node = { id: 'direct', kind: 'leaf', sess: ref };
    const pane = el('div', { class: 'pane pane--direct', 'data-pane-id': 'direct' });
    pane.append(paneHead(node, 0));
    const body = el('div', { class: 'pane-body' });
    pane.append(body);
    if (live(ref.rid, ref.sid)) {
      const s = store.session(ref.rid, ref.sid);
      lastKnown.set(mkey(ref.rid, ref.sid), { name: sessionName(s), cwd: s.cwd, type: s.session_type });
      const m = mountFor(ref.rid, ref.sid);
      if (m) {
        body.append(m.host);
        keep.add(mkey(ref.rid, ref.sid));
        m.host.hidden = faces.get('direct') === 'detail';
        if (m.host.hidden) body.append(ctx.sessionDetail(ref.rid, ref.sid, backToTerminal('direct')));
        else syncNotices(body, ref.rid, ref.sid);
      }
    } else body.append(placeholderBody(node));
    pane.addEventListener('dragover', (e) => { if (vs.drag && vs.drag.kind !== 'pane') e.preventDefault(); });
    pane.addEventListener('drop', (e) => {
      const d = vs.drag;
      if (!d) return;
      e.preventDefault();
      endDrag();
      if (d.kind === 'session') ctx.openDirect(d.rid, d.sid);
      else if (d.kind === 'restore' || d.kind === 'new') ctx.startFromDrag(d, (rid, sid) => ctx.openDirect(rid, sid));
    });
    return pane;
  }

  function render() {
    const vp = ctx.viewport();
    if (!strip) {
      strip = Views.create(stripData(), stripHandlers);
      stage = el('div', { class: 'stage' });
    }
    if (strip.parentNode !== vp) vp.replaceChildren(strip, stage);
    drawStrip();
    const keep = new Set();
    const w = vs.active();
    // detach the live hosts first so the rebuild does not dispose them
    for (const m of mounts.values()) m.host.remove();
    if (w.kind === 'free') {
      const ctxr = { num: 0, keep };
      stage.replaceChildren(renderNode(w.root, ctxr));
    } else stage.replaceChildren(renderDirect(keep));
    disposeExcept(keep);
    for (const m of mounts.values()) m.tv.startFit?.(true);
    const f = vs.focusedPaneId && w.kind === 'free' ? findNode(w.root, vs.focusedPaneId) : null;
    if (f?.sess) mounts.get(mkey(f.sess.rid, f.sess.sid))?.tv.focus();
    ctx.onRendered?.();
  }

  // Panes follow the store: a session that became live is mounted, one that
  // went away shows its placeholder.
  function refresh() {
    const w = vs.active();
    const refs = w.kind === 'free' ? leaves(w.root).map((l) => l.sess).filter(Boolean) : vs.directSess ? [vs.directSess] : [];
    const want = refs.filter((r) => live(r.rid, r.sid)).map((r) => mkey(r.rid, r.sid)).sort().join('|');
    const have = [...mounts.keys()].sort().join('|');
    if (want !== have) render();
    else for (const p of stage?.querySelectorAll('.pane') ?? []) {
      const node = p.dataset.paneId === 'direct' ? { id: 'direct', kind: 'leaf', sess: vs.directSess } : findNode(w.root, p.dataset.paneId);
      if (!node) continue;
      const head = p.querySelector('.bt-sessionbar');
      if (head) {
        barNodes.set(head, node);
        Sessionbar.update(head, paneBarData(node, Number(head.querySelector('.bt-sessionbar__num').textContent) || 0));
        placeFindBar(head, node);
      }
      if (faces.get(node.id) === 'detail' && node.sess) refreshDetail(p, node.sess);
      else if (node.sess && mounts.has(mkey(node.sess.rid, node.sess.sid))) syncNotices(p.querySelector('.pane-body'), node.sess.rid, node.sess.sid);
    }
    if (strip) drawStrip();
  }

  const backToTerminal = (paneId) => () => {
    faces.delete(paneId);
    render();
  };

  // The column of notices at the top of a pane's body, made on first use.
  function paneTop(body) {
    let top = body.querySelector(':scope > .pane-top');
    if (!top) {
      top = el('div', { class: 'pane-top' });
      body.prepend(top);
    }
    return top;
  }

  function syncNotices(body, rid, sid) {
    if (!body) return;
    const s = store.session(rid, sid);
    const top = body.querySelector(':scope > .pane-top');
    const hidden = (r) => !!ctx.restartHidden?.(sid, r);
    if (!top && !(s && (isExited(s) || restartNoticeData(s, { hidden })))) return;
    syncEndedNotice(paneTop(body), s, ctx.endedActs?.(rid, sid) ?? {}, el);
    syncRestartNotice(paneTop(body), s, ctx.restartActs?.(rid, sid) ?? {}, { el, may: ctx.mayAct(), hidden });
  }

  // A detail face follows its session; not while one of its drop-downs is in use.
  function refreshDetail(pane, ref) {
    const old = pane.querySelector('.pane-body > .session-detail');
    if (!old || document.activeElement?.tagName === 'SELECT' && old.contains(document.activeElement)) return;
    const next = ctx.sessionDetail(ref.rid, ref.sid, backToTerminal(pane.dataset.paneId));
    if (next.isEqualNode(old)) return;
    const focused = old.contains(document.activeElement) ? document.activeElement.className : null;
    old.replaceWith(next);
    if (focused) next.querySelector(`[class="${CSS.escape(focused)}"]`)?.focus();
  }

  function shownMount() {
    const w = vs.active();
    if (w.kind === 'direct' && vs.directSess) return mounts.get(mkey(vs.directSess.rid, vs.directSess.sid)) ?? null;
    if (w.kind === 'free' && vs.focusedPaneId) {
      const n = findNode(w.root, vs.focusedPaneId);
      if (n?.sess) return mounts.get(mkey(n.sess.rid, n.sess.sid)) ?? null;
    }
    return [...mounts.values()][0] ?? null;
  }

  function focusNeighbour(dir) {
    const w = vs.active();
    if (w.kind !== 'free') return;
    const from = vs.focusedPaneId ?? leaves(w.root)[0]?.id;
    const n = neighbourPane(w.root, from, dir);
    if (n) focusPane(n.id);
  }

  return {
    render, refresh, switchView, addFreeView, removeWorkspace, splitNode, closeNode, focusPane, placeInNode, openInView,
    dropOnPane, endDrag, mounts, shownMount, focusNeighbour, emptyPanel, lastKnown, faces, openFindBar, findTarget,
  };
}
