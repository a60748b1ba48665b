// The terminal view of one pane: an xterm.js emulator fed by a session's
// output frames, holding output while an attach is in flight, sizing the
// session when it owns its size, and sending keys back as input frames.
import { b64ToBytes, bytesToUuid } from './brisel.js';
import { TERM_FONT_FAMILY, onLateFont } from './term-font.js';
import { termTheme, minimumContrast, findMarks, FIND_LIMIT, findResults } from './term-theme.js';
import { fitDecision, resizeGate, RESIZE_ANSWER_MS } from './core/fit-decision.js';
import { writeSchedFor } from './core/write-sched.js';
import { cursorFocus, cursorBlur, cursorRecheck } from './cursor-blink.js';
import { cellSize } from './term-cells.js';
import { longAddressesOnRow } from './core/long-address.js';
import { openExternal } from './core/open-external.js';
import { webglBudget, webglPane, webglWanted } from './core/webgl-budget.js';
import { attachLog } from './core/attachlog.js';
import { KittyStream, KittyReplay, KittyLayer } from './kitty.js';
import { progress, setProgress } from '../vendor/brisel-ui/markup.js';

const PROGRESS_TONE = { 2: 'error', 3: 'ok', 4: 'muted' };

let glViews = 0;

export { termTheme, FIND_LIMIT, findResults };

export const CURSOR_HIDE = '\x1b[?25l';
export const CURSOR_SHOW = '\x1b[?25h';
export const RIS = '\x1bc';
export const CLICK_SLOP = 4;
const ADOPT_MS = 3000;
const DETACH_WAIT_MS = 10_000;
const SETTLE_FRAMES = 60;

let termMode = 'app';
let ctrlCCopies = false;

export function setTerminalMode(m) {
  termMode = m === 'app' || m === 'light' ? m : 'dark';
}
export function effectiveTermTheme() {
  if (termMode !== 'app') return termMode;
  return globalThis.document?.documentElement?.dataset?.theme === 'light' ? 'light' : 'dark';
}
export function setCtrlCCopies(on) { ctrlCCopies = !!on; }
export function ctrlCCopiesSelection() { return ctrlCCopies; }

const isMac = () => /Mac/.test(globalThis.navigator?.platform ?? '');

export function isPasteChord(e) {
  return !isMac() && e.ctrlKey && !e.altKey && !e.metaKey && letterOf(e) === 'v';
}
export function isCopyChord(e) {
  if (isMac()) return e.metaKey && !e.ctrlKey && !e.shiftKey && !e.altKey && letterOf(e) === 'c';
  return e.ctrlKey && e.shiftKey && !e.metaKey && !e.altKey && letterOf(e) === 'c';
}

// A letter by its key, or by its physical key on layouts without Latin letters.
function letterOf(e) {
  const k = String(e.key ?? '').toLowerCase();
  if (/^[a-z]$/.test(k)) return k;
  const m = /^Key([A-Z])$/.exec(e.code ?? '');
  return m ? m[1].toLowerCase() : k;
}

// press / release / drag for left-button mouse reports; null otherwise.
export function leftButtonReport(s) {
  let m = /^\x1b\[<(\d+);\d+;\d+([Mm])$/.exec(s);
  if (m) {
    const b = Number(m[1]);
    if (b & 64) return null;
    if (b & 32) return (b & 3) === 0 ? 'drag' : null;
    if ((b & 3) !== 0) return null;
    return m[2] === 'M' ? 'press' : 'release';
  }
  m = /^\x1b\[M([\s\S])[\s\S]{2}$/.exec(s);
  if (m) {
    const b = m[1].charCodeAt(0) - 32;
    if (b & 64) return null;
    if (b & 32) return (b & 3) === 0 ? 'drag' : null;
    if ((b & 3) === 0) return 'press';
    if ((b & 3) === 3) return 'release';
  }
  return null;
}

export function sameSid(a, b) {
  if (!a || !b || a.length !== 16 || b.length !== 16) return false;
  for (let i = 0; i < 16; i++) if (a[i] !== b[i]) return false;
  return true;
}

const programCopyRefused = 'no Clipboard API, and no press of the user for the copy command';

export async function writeClipboard(text, { byProgram = false } = {}) {
  const doc = globalThis.document;
  try {
    if (!globalThis.navigator?.clipboard?.writeText) throw new Error('no Clipboard API');
    await globalThis.navigator.clipboard.writeText(text);
    return true;
  } catch (apiError) {
    let ok = false;
    let why = apiError;
    if (byProgram) why = programCopyRefused;
    else if (doc) {
      const had = doc.activeElement;
      const ta = doc.createElement('textarea');
      ta.value = text;
      ta.readOnly = true;
      ta.style.cssText = 'position:fixed;top:0;left:0;width:1px;height:1px;opacity:0';
      doc.body.append(ta);
      ta.focus({ preventScroll: true });
      ta.select();
      try {
        ok = doc.execCommand('copy');
      } catch (e) {
        why = e;
      }
      ta.remove();
      had?.focus?.({ preventScroll: true });
    }
    if (ok) return true;
    if (!byProgram) console.warn('brisel: copy failed', why);
    doc?.dispatchEvent(new CustomEvent('brisel:copy-failed', { detail: { byProgram } }));
    return false;
  }
}

// The clipboard add-on's provider: programs may write the clipboard (OSC 52)
// but never read it.
export const WRITE_ONLY_CLIPBOARD = Object.freeze({
  readText: async () => '',
  writeText: async (selection, text) => {
    if (selection !== 'c') return;
    if (await writeClipboard(text, { byProgram: true })) {
      globalThis.document?.dispatchEvent(new CustomEvent('brisel:clipboard-set'));
    }
  },
});

// An add-on class from its plain script: a global holding the module's
// exports, or the class itself.
function lib(name) {
  const g = globalThis[name];
  return g?.[name] ?? g;
}

function addon(name, make) {
  try {
    return make();
  } catch (e) {
    console.warn(`${name} addon failed`, e);
    return null;
  }
}

const sizeOf = (s) => (s && s.cols > 0 && s.rows > 0 ? { cols: s.cols, rows: s.rows } : null);

export class TermView {
  constructor(el, conn, sid16, opts = {}) {
    this.el = el;
    this.conn = conn;
    this.sid16 = sid16;
    this.sidStr = bytesToUuid(sid16);
    this.opts = { shiftEnterNewline: true, ...opts };
    this.rid = opts.rid;
    this.store = opts.store;
    this.nextId = opts.nextId;
    this.readOnly = !!opts.readOnly;
    this.inputOff = !!opts.inputOff;
    this._mode = 'observer';
    this._eff = null;
    this._box = null;
    this._pty = null;
    this._pendCols = -1;
    this._pendRows = -1;
    this._everFit = false;
    this._adopting = false;
    this._adoptTimer = null;
    this._rzWant = null;
    this._rzSent = null;
    this._rzRound = null;
    this._rzAsked = null;
    this._rzOutAt = null;
    this._rzForce = false;
    this._rzTimer = null;
    this._answerTimer = null;
    this._lastSeq = null;
    this._holdingAttach = null;
    this._held = [];
    this._heldGraphics = [];
    this._hasOutput = false;
    this._cursorVisible = true;
    this._lastSel = '';
    this._atEnd = true;
    this._disposed = false;
    this._fitRaf = null;
    this._claimedKeypress = false;
    this._detachWait = null;
    this._findListener = null;
    this.offs = [];

    el.classList.add('termhost');
    const Terminal = globalThis.Terminal;
    const mode = effectiveTermTheme();
    this.term = new Terminal({
      cursorBlink: true, cursorInactiveStyle: 'outline', allowProposedApi: true, disableStdin: !this.takesKeys(),
      scrollback: 1000, fontFamily: TERM_FONT_FAMILY, fontSize: 13, theme: termTheme(mode),
      minimumContrastRatio: minimumContrast(mode),
      // Hyperlinks a program drew: only the addresses that may open do.
      linkHandler: {
        allowNonHttpProtocols: true,
        activate: (e, text) => { if (e?.button !== 2) openExternal(text); },
      },
    });
    // Every link provider (the add-on's too) is wrapped, so that a right
    // click or a drag never opens a link and a click can be found by the
    // view itself while the program takes the mouse.
    this._linkProviders = [];
    this._press = null;
    this._overLink = false;
    const register = this.term.registerLinkProvider.bind(this.term);
    this.term.registerLinkProvider = (provider) => {
      const wrapped = this.wrapLinkProvider(provider);
      this._linkProviders.push(wrapped);
      return register(wrapped);
    };
    this.fit = addon('fit', () => new (lib('FitAddon'))());
    if (this.fit) this.term.loadAddon(this.fit);
    const clip = addon('clipboard', () => new (lib('ClipboardAddon'))(undefined, WRITE_ONLY_CLIPBOARD));
    if (clip) this.term.loadAddon(clip);
    addon('unicode11', () => {
      this.term.loadAddon(new (lib('Unicode11Addon'))());
      this.term.unicode.activeVersion = '11';
    });
    addon('image', () => this.term.loadAddon(new (lib('ImageAddon'))({ showPlaceholder: false })));
    this.progressBar = null;
    addon('progress', () => {
      const p = new (lib('ProgressAddon'))();
      this.term.loadAddon(p);
      p.onChange?.(({ state, value }) => this.showProgress(state, value));
    });
    this.term.registerLinkProvider(this.longAddressProvider());
    addon('web-links', () => this.term.loadAddon(new (lib('WebLinksAddon'))((_e, uri) => openExternal(uri))));
    this.search = addon('search', () => {
      const s = new (lib('SearchAddon'))({ highlightLimit: FIND_LIMIT });
      this.term.loadAddon(s);
      s.onDidChangeResults?.(({ resultIndex, resultCount }) => this._findListener?.(findResults(resultIndex, resultCount)));
      return s;
    });
    this.term.open(el);
    // Pictures sent in the kitty placeholder form are kept and drawn by the
    // page; those the machine replays on attach fill in what is missing.
    this._kitty = new KittyStream();
    this._replay = new KittyReplay(this._kitty);
    this._kittyLayer = new KittyLayer(this.term, this._kitty);
    // The GPU renderer only through the page's budget; the DOM renderer otherwise.
    this._gl = null;
    if (webglWanted()) {
      const budget = webglBudget();
      const id = `tv${++glViews}`;
      this._gl = { budget, id };
      budget.add(id, webglPane(this.term, el, () => budget.lost(id)));
    }
    this.sched = writeSchedFor(this.term);
    this.schedPane = this.sched?.pane({
      term: this.term, el, holding: () => this._holdingAttach != null,
      onOverflow: () => this.opts.onResync?.(this),
    }) ?? null;

    this.term.onData((s) => this.onInput(s));
    this.term.attachCustomKeyEventHandler((e) => this.onKey(e));
    this.term.onSelectionChange(() => {
      const s = this.term.getSelection();
      if (s) this._lastSel = s;
    });
    this.term.onScroll(() => this.checkAtEnd());

    const on = (target, type, fn, o) => {
      target.addEventListener(type, fn, o);
      this.offs.push(() => target.removeEventListener(type, fn, o));
    };
    on(conn, 'stdout', (e) => { if (sameSid(e.detail.sid, this.sid16)) this.onOutput(e.detail); });
    on(conn, 'graphics', (e) => { if (sameSid(e.detail.sid, this.sid16)) this.onGraphics(e.detail); });
    on(conn, 'json', (e) => this.onJson(e.detail));
    on(el, 'focusin', () => {
      cursorFocus(el);
      this._gl?.budget.focus(this._gl.id);
      this.schedPane?.flush();
    });
    on(el, 'focusout', () => cursorBlur(el));
    on(el, 'mousedown', () => { this._lastSel = ''; this.lookedAt(); });
    on(el, 'mousedown', (e) => this.linkPress(e), true);
    on(globalThis, 'mouseup', (e) => this.linkRelease(e), true);
    on(el, 'keydown', () => this.lookedAt(), true);
    if (typeof ResizeObserver === 'function') {
      this.ro = new ResizeObserver(() => this.startFit(false));
      this.ro.observe(el);
    }
    this.offs.push(onLateFont(() => {
      this.term.options.fontFamily = 'monospace';
      this.term.options.fontFamily = TERM_FONT_FAMILY;
      this.startFit(false);
    }));
    if (opts.attachId != null) this.expectAttach(opts.attachId);
  }

  takesKeys() { return !this.readOnly && !this.inputOff; }

  // Writes through the page's scheduler when there is one.
  write(data, cb) {
    if (this.schedPane) this.schedPane.write(data, cb);
    else this.term.write(data, cb);
  }

  // ---- output ----

  expectAttach(id) {
    this._holdingAttach = id;
    this._held = [];
    this._heldGraphics = [];
    this._replay.restart();
  }

  dropPendingAttach() {
    const id = this._holdingAttach;
    if (id == null) return;
    this.armDetachWait(id);
  }

  onOutput(f) {
    if (this._holdingAttach != null) {
      this._held.push({ seq: f.seq, payload: f.payload });
      return;
    }
    this.applyOutput(f.seq, f.payload);
  }

  applyOutput(seq, payload) {
    if (this._lastSeq != null && seq <= this._lastSeq) return;
    // The runner drops frames for a view that cannot keep up; drawing past
    // the hole would leave a torn screen, so the view is attached afresh and
    // the snapshot (which covers this frame too) replaces what it shows.
    if (this._lastSeq != null && seq > this._lastSeq + 1n && this.opts.onResync) {
      attachLog('output gap', { sid: this.sidStr, expected: String(this._lastSeq + 1n), got: String(seq) });
      this.opts.onResync(this);
      return;
    }
    this._lastSeq = seq;
    this._rzOutAt = performance.now();
    this._hasOutput = true;
    this._gl?.budget.output(this._gl.id, payload.length);
    this.write(this._kitty.filter(payload));
    if (!this._cursorVisible && containsCursorToggle(payload)) this.write(CURSOR_HIDE);
  }

  // Picture frames restore the pictures the view does not hold; they are
  // read after the snapshot of the attach they belong to.
  onGraphics(f) {
    if (this._holdingAttach != null) {
      this._heldGraphics.push(f.payload);
      return;
    }
    this._replay.feed(f.payload);
  }

  onJson(j) {
    if (!j || typeof j !== 'object') return;
    if (this._holdingAttach != null && j.id === this._holdingAttach && (j.op === 'attached' || j.op === 'error')) {
      if (j.op === 'attached') this.takeSnapshot(j);
      this.releaseHold();
      return;
    }
    if ((j.ev === 'presence' || j.ev === 'resize_applied') && j.session_id === this.sidStr) {
      const size = sizeOf(j.effective_size);
      if (!size) return;
      if (this._holdingAttach != null) this._held.push({ size });
      else this.applySize(size);
    }
  }

  takeSnapshot(j) {
    const size = sizeOf(j.effective_size);
    if (size) this.applySize(size);
    if (typeof j.snapshot_b64 === 'string') {
      const bytes = b64ToBytes(j.snapshot_b64);
      attachLog('snapshot', { sid: this.sidStr, id: j.id, bytes: bytes.length, next_seq: j.next_seq == null ? null : String(j.next_seq) });
      if (this._hasOutput) this.write(RIS);
      this._kitty.restart();
      this._kitty.newAttach();
      this.write(this._kitty.filter(bytes));
      this._hasOutput = true;
      if (!this._cursorVisible) this.write(CURSOR_HIDE);
      if (j.next_seq != null) this._lastSeq = BigInt(j.next_seq) - 1n;
    }
    if (typeof j.cursor_visible === 'boolean') this.setCursorVisible(j.cursor_visible);
  }

  releaseHold() {
    this._holdingAttach = null;
    const gfx = this._heldGraphics;
    const held = this._held;
    this._heldGraphics = [];
    this._held = [];
    for (const g of gfx) this._replay.feed(g);
    for (const h of held) {
      // A hole among the held frames started a new attach, whose snapshot
      // covers the rest of them.
      if (this._holdingAttach != null) break;
      if (h.size) this.applySize(h.size);
      else this.applyOutput(h.seq, h.payload);
    }
    if (this._rzWant || this._rzForce) this._rzTimer = setTimeout(() => this.pump(false), 0);
  }

  resetScreen() {
    // Output still queued for drawing belongs to the screen being reset.
    this.schedPane?.drop();
    this._kitty.restart();
    this.write(RIS);
    this._hasOutput = false;
    this._held = [];
    this._heldGraphics = [];
    this._lastSeq = null;
  }

  lastSeq() { return this._lastSeq; }

  // A size the pseudo-terminal now has, in write order.
  applySize(size) {
    this.term.write('', () => {
      this._pty = size;
      clearTimeout(this._answerTimer);
      this._answerTimer = null;
      this.placeGrid();
    });
  }

  // ---- owner and observer ----

  setMode(mode, effCols, effRows) {
    if (this.readOnly) mode = 'observer';
    const eff = effCols > 0 && effRows > 0 ? { cols: effCols, rows: effRows } : null;
    if (this._adopting) {
      const own = this.store?.ownership?.(this.rid, this.sidStr)?.ownerViewId;
      const mine = this.store?.myViewId?.(this.rid, this.sidStr);
      if (mode === 'observer' && !(own && own !== mine)) return;
      this.endAdopt();
    }
    const hasClass = this.el.classList.contains('observer');
    if (mode === this._mode && JSON.stringify(eff) === JSON.stringify(this._eff) && hasClass === (mode === 'observer')) return;
    this._mode = mode;
    this._eff = eff;
    if (mode === 'observer') {
      this._rzWant = null;
      this.el.classList.add('observer');
      this._box = null;
      this.placeGrid();
      requestAnimationFrame(() => { this.el.scrollTop = this.el.scrollHeight; this.el.scrollLeft = 0; });
    } else {
      this.el.classList.remove('observer');
      this.startFit(false);
    }
  }

  adopt() {
    if (this.readOnly) return;
    this._mode = 'owner';
    this._eff = null;
    this.el.classList.remove('observer');
    this._adopting = true;
    clearTimeout(this._adoptTimer);
    this._adoptTimer = setTimeout(() => {
      this.endAdopt();
      const o = this.store?.ownership?.(this.rid, this.sidStr);
      if (o) this.setMode(o.isOwner ? 'owner' : 'observer', o.effCols, o.effRows);
    }, ADOPT_MS);
    this.startFit(true);
  }

  endAdopt() {
    this._adopting = false;
    clearTimeout(this._adoptTimer);
    this._adoptTimer = null;
  }

  isAdopting() { return this._adopting; }
  needsInitialFit() { return this._mode === 'owner' && !this._everFit; }
  refit() { this.startFit(false); }
  setReadOnly(on) {
    this.readOnly = !!on;
    this.term.options.disableStdin = !this.takesKeys();
    if (this.readOnly) this.setMode('observer', this._eff?.cols, this._eff?.rows);
  }
  isReadOnly() { return this.readOnly; }

  startFit(force) {
    if (this._disposed || this.readOnly || this._mode !== 'owner') return;
    this._pendCols = -1;
    this._pendRows = -1;
    if (force) this._rzForce = true;
    if (this._fitRaf) cancelAnimationFrame(this._fitRaf);
    let n = 0;
    const step = () => {
      this._fitRaf = null;
      if (this._disposed) return;
      this.settle();
      if (++n < SETTLE_FRAMES && this.el.isConnected) this._fitRaf = requestAnimationFrame(step);
    };
    step();
  }

  settle() {
    let proposal = null;
    try {
      proposal = this.fit?.proposeDimensions() ?? null;
    } catch {
      proposal = null;
    }
    const pending = this._pendCols < 0 ? null : { cols: this._pendCols, rows: this._pendRows };
    const grid = this._box ?? { cols: this.term.cols, rows: this.term.rows };
    const d = fitDecision(this._mode, proposal, pending, grid, this._rzForce);
    if (!d.settled) return;
    this._pendCols = d.cols;
    this._pendRows = d.rows;
    this._box = { cols: d.cols, rows: d.rows };
    if (d.fit) this.placeGrid();
    if (d.send) {
      this._everFit = true;
      const force = this._rzForce;
      this._rzForce = false;
      this._rzWant = { cols: d.cols, rows: d.rows };
      this.pump(force);
    }
  }

  pump(force) {
    clearTimeout(this._rzTimer);
    this._rzTimer = null;
    if (this._disposed) return;
    if (this._holdingAttach != null) {
      if (force) this._rzForce = true;
      return;
    }
    const now = performance.now();
    const g = resizeGate(now, this._rzRound, this._rzOutAt, this._rzWant, this._rzSent, force || this._rzForce);
    if (g.send) {
      this._rzForce = false;
      const want = this._rzWant;
      this._rzSent = want;
      this._rzRound = now;
      this._rzAsked = want;
      clearTimeout(this._answerTimer);
      this._answerTimer = setTimeout(() => {
        this._answerTimer = null;
        this._pty = want;
        this.placeGrid();
      }, RESIZE_ANSWER_MS);
      this.conn.sendResize({ session_id: this.sidStr, cols: want.cols, rows: want.rows,
        view_id: this.store?.myViewId?.(this.rid, this.sidStr) ?? null });
      return;
    }
    if (g.wake != null) {
      this._rzTimer = setTimeout(() => this.pump(false), g.wake);
      return;
    }
    this._rzWant = null;
  }

  placeGrid() {
    let size = null;
    if (this._mode === 'owner' && this._box) {
      size = this._pty
        ? { cols: Math.max(this._box.cols, this._pty.cols), rows: Math.max(this._box.rows, this._pty.rows) }
        : this._box;
    } else if (this._mode === 'observer') size = this._pty ?? this._eff;
    if (size && (size.cols !== this.term.cols || size.rows !== this.term.rows)) this.term.resize(size.cols, size.rows);
  }

  // ---- links ----

  wrapLinkProvider(provider) {
    const wrap = (l) => ({
      range: l.range,
      text: l.text,
      decorations: l.decorations,
      activate: (e, text) => {
        const p = this._press;
        if (e?.button === 2 || (p && (p.drag || this.movedSince(p, e)))) return;
        if (p) p.done = true;
        l.activate(e, text);
      },
      hover: (e, text) => {
        this._overLink = true;
        l.hover?.(e, text);
      },
      leave: (e, text) => {
        this._overLink = false;
        l.leave?.(e, text);
      },
      dispose: () => l.dispose?.(),
    });
    return { provideLinks: (y, cb) => provider.provideLinks(y, (links) => cb(links?.map(wrap))) };
  }

  // Web addresses a program broke over several rows of its own.
  longAddressProvider() {
    const scan = (y) => longAddressesOnRow((r) => this.inkRowAt(r), y);
    return {
      provideLinks: (y, cb) => {
        const found = scan(y - 1);
        if (!found.length) return cb(undefined);
        return cb(found.map((a) => ({
          range: { start: a.start, end: a.end },
          text: a.url,
          decorations: { underline: true, pointerCursor: true },
          activate: () => {
            // Only while the same address still stands where it was.
            const now = scan(a.start.y - 1).find((b) => b.url === a.url && b.start.x === a.start.x && b.start.y === a.start.y);
            if (now) openExternal(now.url);
          },
        })));
      },
    };
  }

  // A buffer row as the address scanner reads it.
  inkRowAt(y) {
    const line = this.term.buffer.active.getLine(y);
    if (!line) return null;
    const cells = [];
    const inks = [];
    let cell;
    for (let x = 0; x < this.term.cols; x++) {
      cell = line.getCell(x, cell);
      if (!cell) {
        cells.push(' ');
        inks.push(null);
        continue;
      }
      cells.push(cell.getWidth() === 0 || cell.isInvisible() ? '' : cell.getChars() || ' ');
      inks.push(cell.isFgDefault() ? null : `${cell.getFgColorMode()}:${cell.getFgColor()}`);
    }
    return { cells, inks, wrapped: line.isWrapped };
  }

  selectionKey() {
    try {
      const p = this.term.getSelectionPosition();
      return p ? `${p.start.x},${p.start.y},${p.end.x},${p.end.y}` : '';
    } catch {
      return 'some';
    }
  }

  movedSince(p, e) {
    if (!e || typeof e.clientX !== 'number') return false;
    return Math.abs(e.clientX - p.x) > CLICK_SLOP || Math.abs(e.clientY - p.y) > CLICK_SLOP || this.selectionKey() !== p.sel;
  }

  // The link under the pointer, asked of the wrapped providers in order.
  linkAtPointer(e) {
    const screen = this.el.querySelector('.xterm-screen');
    if (!screen) return null;
    const r = screen.getBoundingClientRect();
    const cs = cellSize(this.term, r.width, r.height);
    const col = Math.floor((e.clientX - r.left) / cs.width);
    const row = Math.floor((e.clientY - r.top) / cs.height);
    if (col < 0 || row < 0 || col >= this.term.cols || row >= this.term.rows) return null;
    const x = col + 1;
    const y = this.term.buffer.active.viewportY + row + 1;
    const cols = this.term.cols;
    const at = (pos) => pos.y * cols + pos.x;
    let found = null;
    for (const p of this._linkProviders) {
      if (found) break;
      p.provideLinks(y, (links) => {
        found ??= links?.find((l) => at(l.range.start) <= y * cols + x && y * cols + x <= at(l.range.end)) ?? null;
      });
    }
    return found;
  }

  linkPress(e) {
    this._press = null;
    if (e.button === 2) return;
    const link = this.linkAtPointer(e);
    if (!link) return;
    this._press = { link, button: e.button, x: e.clientX, y: e.clientY, sel: this.selectionKey(), done: false, drag: false };
  }

  // The emulator opens a link on release only when it sees the mouse itself;
  // when it did not (the program takes the mouse), the view opens it.
  linkRelease(e) {
    const p = this._press;
    if (!p || p.released) return;
    p.released = true;
    p.drag = this.movedSince(p, e);
    setTimeout(() => {
      if (this._press === p) this._press = null;
      if (p.done || p.drag || e.button !== p.button || this._disposed) return;
      p.link.activate(e, p.link.text);
    }, 0);
  }

  // ---- input ----

  onInput(s) {
    const kind = leftButtonReport(s);
    if (kind && (this._linkClick || (kind === 'press' && (this._overLink || this._press)))) {
      this._linkClick = kind !== 'release';
      return;
    }
    this._lastSel = '';
    if (!this.takesKeys()) return;
    this.conn.sendStdin(this.sid16, s);
  }

  sessionType() {
    return this.store?.session?.(this.rid, this.sidStr)?.session_type ?? '';
  }

  onKey(e) {
    if (e.type === 'keypress' && this._claimedKeypress) {
      this._claimedKeypress = false;
      return false;
    }
    const down = e.type === 'keydown';
    const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
    const type = this.sessionType();
    if (e.key === 'Enter' && e.shiftKey && plain && this.opts.shiftEnterNewline) {
      if (down && this.takesKeys()) this.conn.sendStdin(this.sid16, type === 'codex' ? '\x1b\r' : '\n');
      return false;
    }
    if (e.key === 'Enter' && e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey && type === 'claude') {
      if (down && this.takesKeys()) this.conn.sendStdin(this.sid16, '\x1b[13;5u');
      return false;
    }
    if (isPasteChord(e)) return false;
    if (isCopyChord(e)) {
      if (down) {
        if (!isMac()) e.preventDefault?.();
        this.copySelection();
      }
      return false;
    }
    if (e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey && letterOf(e) === 'c') {
      if (ctrlCCopies && (type === 'claude' || type === 'codex')) {
        if (down) {
          const text = this.term.getSelection() || this._lastSel;
          this.term.clearSelection();
          if (text) writeClipboard(text);
          else globalThis.document?.dispatchEvent(new CustomEvent('brisel:nothing-to-copy'));
          this._claimedKeypress = true;
        }
        return false;
      }
      if (down) console.debug('brisel: ctrl+c stays an interrupt — not an agent session');
    }
    if (e.shiftKey && plain && ['PageUp', 'PageDown', 'Home', 'End'].includes(e.key)
      && this.term.buffer.active.type !== 'alternate') {
      if (down) {
        if (e.key === 'PageUp') this.term.scrollPages(-1);
        else if (e.key === 'PageDown') this.term.scrollPages(1);
        else if (e.key === 'Home') this.term.scrollToTop();
        else this.term.scrollToBottom();
      }
      return false;
    }
    return true;
  }

  copySelection() {
    const text = this.term.getSelection() || this._lastSel;
    if (!text) {
      globalThis.document?.dispatchEvent(new CustomEvent('brisel:nothing-to-copy'));
      return;
    }
    writeClipboard(text);
  }

  lookedAt() {
    if (this.readOnly || !this.store || !this.rid || !this.nextId) return;
    if (this.store.session(this.rid, this.sidStr)?.unread) {
      this.conn.sendControl({ op: 'seen', id: this.nextId(), session_id: this.sidStr });
    }
  }

  pasteText(text) { if (text) this.term.paste(text); }
  typeText(text) { if (text && this.takesKeys()) this.conn.sendStdin(this.sid16, text); }
  focus() { this.term.focus(); }
  reparented() { this.term.refresh(0, this.term.rows - 1); }

  syncTheme() {
    const mode = effectiveTermTheme();
    this.term.options.theme = termTheme(mode);
    this.term.options.minimumContrastRatio = minimumContrast(mode);
  }

  setCursorVisible(v) {
    if (v === this._cursorVisible) return;
    this._cursorVisible = v;
    this.term.options.cursorBlink = v;
    this.el.classList.toggle('cursor-hidden', !v);
    cursorRecheck();
    this.write(v ? CURSOR_SHOW : CURSOR_HIDE);
  }

  atEnd() {
    const b = this.term.buffer.active;
    return b.viewportY >= b.baseY;
  }
  toEnd() { this.term.scrollToBottom(); }

  checkAtEnd() {
    if (!this.inputOff) return;
    const now = this.atEnd();
    if (now === this._atEnd) return;
    this._atEnd = now;
    this.el.dispatchEvent(new CustomEvent('brisel:atend', { bubbles: true, detail: { atEnd: now } }));
  }

  // The program's own progress (OSC 9;4): 0 hides the bar, 1 is normal,
  // 2 an error, 3 busy without a measure (shown full), 4 paused.
  showProgress(state, value) {
    const look = { value: state === 3 ? 100 : value, tone: PROGRESS_TONE[state] };
    if (!this.progressBar) {
      this.progressBar = progress({ ...look, className: 'term-progress' });
      this.el.append(this.progressBar);
    } else setProgress(this.progressBar, look);
    this.progressBar.hidden = state === 0;
    this.progressBar.dataset.state = String(state);
  }

  find(query, how) {
    if (!this.search) return false;
    const mode = effectiveTermTheme();
    const o = { decorations: findMarks[mode], incremental: how === 'query' };
    try {
      return how === 'prev' ? this.search.findPrevious(query, o) : this.search.findNext(query, o);
    } catch (e) {
      console.warn('find failed', e);
      return false;
    }
  }
  onFind(fn) { this._findListener = fn; }
  clearFind() {
    this._findListener = null;
    this.search?.clearDecorations();
  }

  // ---- leaving ----

  armDetachWait(attachId) {
    if (!this.store || !this.rid || !this.nextId) return;
    const stop = () => {
      this.conn.removeEventListener('json', onJson);
      clearTimeout(timer);
      this._detachWait = null;
    };
    const onJson = (e) => {
      const j = e.detail;
      if (j?.id !== attachId) return;
      if (j.op === 'attached' && typeof j.view_id === 'string') {
        this.conn.sendControl({ op: 'detach', id: this.nextId(), session_id: this.sidStr, view_id: j.view_id });
        this.store.forgetViewId?.(this.rid, this.sidStr);
      }
      if (j.op === 'attached' || j.op === 'error') stop();
    };
    const timer = setTimeout(stop, DETACH_WAIT_MS);
    this.conn.addEventListener('json', onJson);
    this._detachWait = stop;
  }

  detach() {
    if (!this.store || !this.rid || !this.nextId) return;
    const viewId = this.store.myViewId(this.rid, this.sidStr);
    if (viewId) {
      this.conn.sendControl({ op: 'detach', id: this.nextId(), session_id: this.sidStr, view_id: viewId });
      this.store.forgetViewId(this.rid, this.sidStr);
    } else if (this._holdingAttach != null) {
      this.armDetachWait(this._holdingAttach);
    }
  }

  dispose() {
    if (this._disposed) return;
    this.detach();
    this._disposed = true;
    for (const off of this.offs) off();
    this.offs = [];
    this.ro?.disconnect();
    clearTimeout(this._rzTimer);
    clearTimeout(this._answerTimer);
    clearTimeout(this._adoptTimer);
    if (this._fitRaf) cancelAnimationFrame(this._fitRaf);
    cursorBlur(this.el);
    this.schedPane?.dispose();
    this._gl?.budget.remove(this._gl.id);
    this._kittyLayer.dispose();
    this.term.dispose();
  }
}

// ESC [ ? 2 5 anywhere in the bytes: the program shows or hides the cursor.
function containsCursorToggle(payload) {
  const b = payload;
  for (let i = 0; i + 4 < b.length; i++) {
    if (b[i] === 0x1b && b[i + 1] === 0x5b && b[i + 2] === 0x3f && b[i + 3] === 0x32 && b[i + 4] === 0x35) return true;
  }
  return false;
}
