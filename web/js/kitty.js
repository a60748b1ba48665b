// Pictures of the kitty graphics protocol in its placeholder form, handled in
// front of the emulator: the stream filter takes the graphics commands out of
// the output, keeps the transmitted pictures and hides the placeholder cells;
// the replay reads the picture frames a machine sends on attach; the layer
// draws the pictures over the placeholder cells.

export const SEQUENCE_MAX = 4 * 1024 * 1024 + 512;
export const PIXELS_MAX = 64 * 1024 * 1024;
export const PLACEHOLDER = 0x10eeee;

const ESC = 0x1b;
const BEL = 0x07;
const CAN = 0x18;
const SUB = 0x1a;
const HIDE = [ESC, 0x5b, 0x38, 0x6d]; // ESC [ 8 m
const REVEAL = [ESC, 0x5b, 0x32, 0x38, 0x6d]; // ESC [ 28 m

// The row and column marks of the protocol, in its order: a mark's index is its number.
const DIACRITIC_RANGES = ('0305 030D 030E 0310 0312 033D-033F 0346 034A-034C 0350-0352 0357 035B 0363-036F 0483-0487 0592-0595 '
  + '0597-0599 059C-05A1 05A8 05A9 05AB 05AC 05AF 05C4 0610-0617 0657-065B 065D 065E 06D6-06DC 06DF-06E2 06E4 06E7 06E8 06EB 06EC '
  + '0730 0732 0733 0735 0736 073A 073D 073F-0741 0743 0745 0747 0749 074A 07EB-07F1 07F3 0816-0819 081B-0823 0825-0827 0829-082D '
  + '0951 0953 0954 0F82 0F83 0F86 0F87 135D-135F 17DD 193A 1A17 1A75-1A7C 1B6B 1B6D-1B73 1CD0-1CD2 1CDA 1CDB 1CE0 1DC0 1DC1 '
  + '1DC3-1DC9 1DCB 1DCC 1DD1-1DE6 1DFE 20D0 20D1 20D4-20D7 20DB 20DC 20E1 20E7 20E9 20F0 2CEF-2CF1 2DE0-2DFF A66F A67C A67D A6F0 '
  + 'A6F1 A8E0-A8F1 AAB0 AAB2 AAB3 AAB7 AAB8 AABE AABF AAC1 FE20-FE26 10A0F 10A38 1D185-1D189 1D1AA-1D1AD 1D242-1D244').split(' ');
export const DIACRITICS = DIACRITIC_RANGES.flatMap((r) => {
  const [a, b = a] = r.split('-').map((x) => Number.parseInt(x, 16));
  return Array.from({ length: b - a + 1 }, (_, i) => a + i);
});
const DIACRITIC_INDEX = new Map(DIACRITICS.map((cp, i) => [cp, i]));
export const diacriticNumber = (cp) => DIACRITIC_INDEX.get(cp);

// FNV-1a over the characters of a Latin-1 text.
function fnv(h, text) {
  let x = h;
  for (let i = 0; i < text.length; i++) {
    x ^= text.charCodeAt(i) & 0xff;
    x = Math.imul(x, 16777619) >>> 0;
  }
  return x >>> 0;
}
const FNV_BASIS = 2166136261;

const latin1 = (bytes) => {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return s;
};
const whole = (v) => (/^[0-9]+$/.test(v ?? '') ? Number(v) : null);

function closeBitmap(rec) {
  try {
    rec?.bitmap?.close?.();
  } catch { /* already closed */ }
}

// The output filter and the pictures of one view.
export class KittyStream {
  // onFinished (id, record): where a finished transmission goes (the stream keeps it by default).
  constructor({ pictures = new Map(), onFinished } = {}) {
    this.pictures = pictures;
    this.placed = false;
    this.onChange = null;
    this._finished = onFinished ?? ((id, rec) => this._keep(id, rec, true));
    this._changed = new Set();
    this._changedAll = false;
    this._lastTouched = null;
    this.restart();
  }

  restart() {
    this._state = 0;
    this._bel = false;
    this._buf = new Uint8Array(256);
    this._len = 0;
    this._tooLong = false;
    this._hidden = false;
    this._carry = null;
    this._transfer = null;
    this._transferId = 0;
  }

  newAttach() {
    this._changed.clear();
    this._changedAll = false;
  }

  _changedNow() {
    this.onChange?.();
  }

  // Bytes for the emulator: the graphics commands taken out, placeholder
  // cells between "concealed" and "revealed".
  filter(input) {
    let chunk = input;
    if (this._carry) {
      chunk = new Uint8Array(this._carry.length + input.length);
      chunk.set(this._carry);
      chunk.set(input, this._carry.length);
      this._carry = null;
    }
    if (this._state === 0 && !this._hidden && fastPath(chunk)) {
      const open = openString(chunk);
      if (open) {
        this._state = 5;
        this._bel = open === 0x5d;
      }
      return chunk;
    }
    const out = new Uint8Array(chunk.length * 3 + 16);
    let o = 0;
    const put = (b) => { out[o++] = b; };
    const putAll = (bs) => { for (const b of bs) out[o++] = b; };
    const reveal = () => {
      if (this._hidden) {
        putAll(REVEAL);
        this._hidden = false;
      }
    };
    for (let i = 0; i < chunk.length; i++) {
      const b = chunk[i];
      switch (this._state) {
        case 0: {
          if (b === ESC) {
            reveal();
            this._state = 1;
          } else if (b >= 0xc0 && b <= 0xf7) {
            const need = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
            if (i + need >= chunk.length && [...chunk.subarray(i + 1)].every((c) => (c & 0xc0) === 0x80)) {
              this._carry = chunk.slice(i);
              return out.subarray(0, o);
            }
            let ok = true;
            let cp = b & (need === 3 ? 0x07 : need === 2 ? 0x0f : 0x1f);
            for (let k = 1; k <= need; k++) {
              const c = chunk[i + k];
              if (c === undefined || (c & 0xc0) !== 0x80) {
                ok = false;
                break;
              }
              cp = (cp << 6) | (c & 0x3f);
            }
            if (!ok) {
              reveal();
              put(b);
              break;
            }
            if (cp === PLACEHOLDER) {
              if (!this._hidden) putAll(HIDE);
              this._hidden = true;
              this.placed = true;
            } else if (!DIACRITIC_INDEX.has(cp)) reveal();
            putAll(chunk.subarray(i, i + need + 1));
            i += need;
          } else {
            if (b < 0x80) reveal();
            put(b);
          }
          break;
        }
        case 1:
          if (b === 0x5f) this._state = 2;
          else {
            put(ESC);
            if (b === ESC) break;
            put(b);
            if (b === 0x5d || b === 0x50 || b === 0x58 || b === 0x5e) {
              this._state = 5;
              this._bel = b === 0x5d;
            } else this._state = 0;
          }
          break;
        case 2:
          if (b === 0x47) {
            this._state = 3;
            this._len = 0;
            this._tooLong = false;
          } else {
            put(ESC);
            put(0x5f);
            if (b === ESC) this._state = 1;
            else {
              put(b);
              this._state = b === CAN || b === SUB ? 0 : 5;
              this._bel = false;
            }
          }
          break;
        case 3:
          if (b === ESC) this._state = 4;
          else if (b === CAN || b === SUB) this._state = 0;
          else this._collect(b);
          break;
        case 4:
          if (b === 0x5c) {
            this._state = 0;
            if (this._tooLong) this._transfer = null;
            else this.command(latin1(this._buf.subarray(0, this._len)));
            if (this._buf.length > 65536) this._buf = new Uint8Array(256);
          } else {
            this._state = 1;
            i--;
          }
          break;
        case 5:
          if (b === ESC) this._state = 6;
          else {
            put(b);
            if ((b === BEL && this._bel) || b === CAN || b === SUB) this._state = 0;
          }
          break;
        default: // 6
          if (b === 0x5c) {
            put(ESC);
            put(0x5c);
            this._state = 0;
          } else {
            this._state = 1;
            i--;
          }
      }
    }
    return out.subarray(0, o);
  }

  _collect(b) {
    if (this._len >= SEQUENCE_MAX) {
      this._tooLong = true;
      return;
    }
    if (this._len === this._buf.length) {
      const next = new Uint8Array(Math.min(this._buf.length * 2, SEQUENCE_MAX));
      next.set(this._buf);
      this._buf = next;
    }
    this._buf[this._len++] = b;
  }

  // One graphics command: "key=value,...;payload".
  command(text) {
    const semi = text.indexOf(';');
    const head = semi < 0 ? text : text.slice(0, semi);
    const payload = semi < 0 ? '' : text.slice(semi + 1);
    const keys = {};
    for (const pair of head.split(',')) if (pair[1] === '=') keys[pair[0]] = pair.slice(2);
    const more = keys.m === '1';
    if (keys.a === undefined && keys.i === undefined && keys.t === undefined && this._transfer) {
      const t = this._transfer;
      t.data.push(payload);
      t.bytes += payload.length;
      t.print = fnv(t.print, text);
      if (t.bytes > SEQUENCE_MAX) this._transfer = null;
      else if (!more) this._finish();
      return;
    }
    const action = keys.a ?? 't';
    if (action === 't' || action === 'T') {
      this._transfer = null;
      const id = whole(keys.i);
      if ((keys.t !== undefined && keys.t !== 'd') || !id) return;
      const rec = {
        format: whole(keys.f) ?? 32, width: whole(keys.s) ?? 0, height: whole(keys.v) ?? 0, cols: whole(keys.c) ?? 0, rows: whole(keys.r) ?? 0,
        data: [payload], bytes: payload.length, print: fnv(FNV_BASIS, text),
      };
      this._transfer = rec;
      this._transferId = id;
      if (!more) this._finish();
    } else if (action === 'p') {
      const rec = this.pictures.get(whole(keys.i));
      if (!rec || keys.U !== '1') return;
      if (whole(keys.c) != null) rec.cols = whole(keys.c);
      if (whole(keys.r) != null) rec.rows = whole(keys.r);
      this._changedNow();
    } else if (action === 'd') {
      const d = keys.d ?? 'a';
      const id = whole(keys.i);
      if (d === 'I' && id) this._remove(id);
      if (d === 'a' || d === 'A') for (const k of [...this.pictures.keys()]) this._remove(k);
      if ((d === 'i' || d === 'I') && id) this._changed.add(id);
      if (d === 'a' || d === 'A') this._changedAll = true;
      this._changedNow();
    }
  }

  _remove(id) {
    closeBitmap(this.pictures.get(id));
    this.pictures.delete(id);
  }

  _finish() {
    const rec = this._transfer;
    const id = this._transferId;
    this._transfer = null;
    this._finished(id, rec);
  }

  _keep(id, rec, mark) {
    if (mark) this._changed.add(id);
    this._remove(id);
    this.pictures.set(id, rec);
    this._lastTouched = null;
    this.trim();
    this._changedNow();
  }

  // A transmission replayed by the machine: kept unless this attach changed
  // that id (or everything), or the same picture is already held.
  takeAgain(id, rec) {
    if (this._changedAll || this._changed.has(id)) return false;
    if (this.pictures.get(id)?.print === rec.print) return false;
    this._keep(id, rec, false);
    return true;
  }

  touch(id) {
    if (this._lastTouched === id || !this.pictures.has(id)) return;
    const rec = this.pictures.get(id);
    this.pictures.delete(id);
    this.pictures.set(id, rec);
    this._lastTouched = id;
  }

  // The least recently used pictures go while all of them weigh more than the limit.
  trim() {
    let total = 0;
    for (const r of this.pictures.values()) total += r.bytes;
    for (const [id, r] of this.pictures) {
      if (total <= PIXELS_MAX) break;
      total -= r.bytes;
      this._remove(id);
    }
  }
}

// Nothing in the chunk can be a graphics command or a placeholder.
function fastPath(chunk) {
  const n = chunk.length;
  if (n && chunk[n - 1] === ESC) return false;
  for (let i = 0; i < n; i++) {
    const b = chunk[i];
    if (b === 0xf4 || (b === ESC && chunk[i + 1] === 0x5f)) return false;
  }
  return true;
}

// The opener of a string sequence the chunk leaves unterminated, or 0.
function openString(chunk) {
  for (let i = chunk.length - 2; i >= 0; i--) {
    if (chunk[i] !== ESC) continue;
    const k = chunk[i + 1];
    if (k !== 0x5d && k !== 0x50 && k !== 0x58 && k !== 0x5e) continue;
    for (let j = i + 2; j < chunk.length; j++) {
      const b = chunk[j];
      if ((b === BEL && k === 0x5d) || b === CAN || b === SUB || b === ESC) return 0;
    }
    return k;
  }
  return 0;
}

// The picture frames of an attach: their finished transmissions go to the view's stream.
export class KittyReplay {
  constructor(stream) {
    this.stream = stream;
    this.restart();
  }

  restart() {
    this._parser = new KittyStream({ onFinished: (id, rec) => this.stream.takeAgain(id, rec) });
  }

  feed(bytes) {
    this._parser.filter(bytes);
  }
}

// A placeholder cell: {id, row, col}, or null. colour: {mode "rgb" or
// "palette", value} or null; prev: the result of the cell on the left.
export function placeOf(text, colour, prev) {
  const cps = [...String(text ?? '')].map((c) => c.codePointAt(0));
  if (cps[0] !== PLACEHOLDER || !colour) return null;
  if (colour.mode !== 'rgb' && !(colour.mode === 'palette' && colour.value !== 0)) return null;
  const value = colour.value & 0xffffff;
  const mark = (k) => (cps[k] === undefined ? undefined : DIACRITIC_INDEX.get(cps[k]));
  const row = mark(1);
  const col = mark(2);
  const top = mark(3);
  const cont = !!prev && (prev.id & 0xffffff) === value && (row === undefined || (row === prev.row && (col === undefined || col === prev.col + 1)));
  const id = (((top ?? (cont ? prev.id >>> 24 : 0)) << 24) | value) >>> 0;
  const same = !!prev && id === prev.id;
  return {
    id,
    row: row ?? (same ? prev.row : 0),
    col: col ?? (same && (row === undefined || row === prev.row) ? prev.col + 1 : 0),
  };
}

// The placeholder runs of one row: neighbours of one picture and row whose columns follow.
export function runsOf(cells) {
  const runs = [];
  let prev = null;
  let run = null;
  cells.forEach((cell, x) => {
    const p = placeOf(cell.text, cell.colour, prev);
    if (p && run && run.id === p.id && run.row === p.row && run.col + run.n === p.col && run.x + run.n === x) run.n++;
    else if (p) {
      run = { x, n: 1, id: p.id, row: p.row, col: p.col };
      runs.push(run);
    } else run = null;
    prev = p;
  });
  return runs;
}

function base64Bytes(chunks) {
  const bin = atob(chunks.join(''));
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

async function decode(rec) {
  const bytes = base64Bytes(rec.data);
  if (rec.format === 100) {
    crypto.subtle?.digest('SHA-256', bytes).then((d) => {
      rec.sha256 = [...new Uint8Array(d)].map((x) => x.toString(16).padStart(2, '0')).join('');
    }, () => {});
    return createImageBitmap(new Blob([bytes], { type: 'image/png' }));
  }
  const { width: w, height: h } = rec;
  if (!(w > 0 && h > 0) || w * h * 4 > PIXELS_MAX) throw new Error('raw picture size');
  const rgba = new Uint8ClampedArray(w * h * 4);
  if (rec.format === 32) rgba.set(bytes.subarray(0, rgba.length));
  else for (let p = 0, q = 0; p < w * h && q + 2 < bytes.length; p++, q += 3) rgba.set([bytes[q], bytes[q + 1], bytes[q + 2], 255], p * 4);
  return createImageBitmap(new ImageData(rgba, w, h));
}

// The canvas over the emulator's screen that draws the pictures on their
// placeholder cells.
export class KittyLayer {
  constructor(term, stream) {
    this.term = term;
    this.stream = stream;
    this.canvas = null;
    this._drew = false;
    this._frame = 0;
    this._gone = false;
    this._subs = [term.onRender(() => this.paint()), term.onResize(() => this.soon())];
    stream.onChange = () => this.soon();
  }

  soon() {
    if (this._frame || this._gone) return;
    this._frame = requestAnimationFrame(() => {
      this._frame = 0;
      this.paint();
    });
  }

  _ensureCanvas() {
    const screen = this.term.element?.querySelector('.xterm-screen');
    if (!screen) return null;
    if (!this.canvas || this.canvas.parentNode !== screen) {
      this.canvas = document.createElement('canvas');
      this.canvas.className = 'kitty-layer';
      Object.assign(this.canvas.style, { position: 'absolute', left: '0', top: '0', pointerEvents: 'none', zIndex: '2' });
      screen.append(this.canvas);
    }
    return screen;
  }

  paint() {
    if (this._gone) return;
    const s = this.stream;
    if (!s.pictures.size && !s.placed && !this._drew) return;
    const screen = this._ensureCanvas();
    if (!screen) return;
    const dpr = globalThis.devicePixelRatio || 1;
    const cssW = screen.clientWidth;
    const cssH = screen.clientHeight;
    const c = this.canvas;
    c.style.width = `${cssW}px`;
    c.style.height = `${cssH}px`;
    c.width = Math.round(cssW * dpr);
    c.height = Math.round(cssH * dpr);
    const g = c.getContext('2d');
    if (!g) return;
    g.clearRect(0, 0, c.width, c.height);
    this._drew = true;
    const cw = cssW / this.term.cols;
    const ch = cssH / this.term.rows;
    const theme = this.term.options.theme ?? {};
    const buf = this.term.buffer.active;
    const cell = buf.getNullCell?.();
    const r = (v) => Math.round(v * dpr);
    for (let y = 0; y < this.term.rows; y++) {
      const line = buf.getLine(buf.viewportY + y);
      if (!line || !line.translateToString(true).includes('\u{10EEEE}')) continue;
      const cells = [];
      for (let x = 0; x < this.term.cols; x++) {
        const at = line.getCell(x, cell);
        const colour = !at ? null : at.isFgRGB() ? { mode: 'rgb', value: at.getFgColor() }
          : at.isFgPalette() ? { mode: 'palette', value: at.getFgColor() } : null;
        cells.push({ text: at?.getChars() ?? '', colour });
      }
      for (const run of runsOf(cells)) {
        g.save();
        g.beginPath();
        g.rect(r(run.x * cw), r(y * ch), r(run.n * cw), r(ch));
        g.clip();
        g.fillStyle = theme.background ?? '#000';
        g.fillRect(r(run.x * cw), r(y * ch), r(run.n * cw), r(ch));
        const rec = s.pictures.get(run.id);
        if (rec) {
          s.touch(run.id);
          if (rec.bitmap === undefined && !rec.broken) this._decode(run.id, rec);
        }
        if (rec?.bitmap && rec.cols > 0 && rec.rows > 0) {
          g.drawImage(rec.bitmap, r((run.x - run.col) * cw), r((y - run.row) * ch), r(rec.cols * cw), r(rec.rows * ch));
        } else if (run.row === 0 && run.col === 0) {
          g.fillStyle = theme.foreground ?? '#ccc';
          g.font = `${r(ch * 0.7)}px ${this.term.options.fontFamily ?? 'monospace'}`;
          g.textBaseline = 'middle';
          g.fillText('[image]', r(run.x * cw), r((y + 0.5) * ch));
        }
        g.restore();
      }
    }
  }

  _decode(id, rec) {
    rec.bitmap = null;
    decode(rec).then((bitmap) => {
      if (this._gone || this.stream.pictures.get(id) !== rec) {
        bitmap.close?.();
        return;
      }
      rec.bitmap = bitmap;
      rec.bytes = bitmap.width * bitmap.height * 4;
      rec.data = [];
      this.stream.trim();
      this.soon();
    }, () => {
      rec.broken = true;
      rec.data = [];
      rec.bytes = 0;
      this.soon();
    });
  }

  dispose() {
    this._gone = true;
    if (this._frame) cancelAnimationFrame(this._frame);
    for (const d of this._subs) d.dispose();
    this.canvas?.remove();
    for (const rec of this.stream.pictures.values()) closeBitmap(rec);
  }
}
