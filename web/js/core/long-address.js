// Web addresses that a program broke over several rows itself (hard line
// ends, often indented), which the emulator's own wrapping does not join.
//
// A row record: {cells: one string per column ('' for the second half of a
// wide character or an invisible cell, ' ' for an empty one), wrapped (the
// emulator soft-wrapped into this row), inks: per column null for the
// default colour, else a text naming the colour}.

export const ROWS = 8;     // the first row and at most 7 continuation rows
export const INDENT = 8;   // a continuation row starts at most this far in

const OUTSIDE = new Set([...' \t"\'!*(){}|\\^<>`']);
const NOT_LAST = new Set([...':,.?~[]']);
const QUOTE_BAR = '\u258e';

const isDrawing = (ch) => {
  const c = ch.codePointAt(0);
  return c >= 0x2500 && c <= 0x259f;
};
// A character that may stand inside an address.
export const isInside = (ch) => ch !== '' && !/\s/u.test(ch) && !OUTSIDE.has(ch) && !isDrawing(ch);

const inkAt = (row, x) => row.inks?.[x] ?? null;
const lastCol = (row) => row.cells.length - 1;

// Blank cells at the start, and a quote bar with the blanks after it.
function indentOf(row) {
  const c = row.cells;
  let x = 0;
  while (x < c.length && c[x] === ' ') x++;
  if (c[x] === QUOTE_BAR && c[x + 1] === ' ') {
    x++;
    while (x < c.length && c[x] === ' ') x++;
  }
  return x;
}

// The address that runs to the end of row `row`, as {from, text, ink}, or null.
function tailAddress(row) {
  const c = row.cells;
  const end = lastCol(row);
  if (end < 0 || c[end] === ' ') return null;
  // The run of inside characters that reaches the row's end.
  let from = end + 1;
  while (from > 0 && (c[from - 1] === '' || isInside(c[from - 1]))) from--;
  let text = '';
  const colOf = [];
  for (let x = from; x <= end; x++) {
    if (c[x] === '') continue;
    colOf.push(...Array.from({ length: c[x].length }, () => x));
    text += c[x];
  }
  const m = /(https?|HTTPS?):\/\//.exec(text);
  if (!m) return null;
  const rest = text.slice(m.index + m[0].length);
  if (!/^[^/?#]+[/?#]/.test(rest)) return null;
  const start = colOf[m.index];
  const ink = inkAt(row, start);
  for (let x = start; x <= end; x++) if (c[x] !== '' && inkAt(row, x) !== ink) return null;
  return { from: start, text: text.slice(m.index), ink };
}

// True when the address on row `row` only carries on text of the row above.
function continuesAbove(row, above, addr) {
  if (!above) return false;
  for (let x = indentOf(row); x < addr.from; x++) {
    const ch = row.cells[x];
    if (ch === '') continue;
    if (!isInside(ch) || inkAt(row, x) !== addr.ink) return false;
  }
  let x = lastCol(above);
  if (above.cells[x] === '') x--;
  const ch = above.cells[x];
  return x >= 0 && ch !== undefined && isInside(ch) && inkAt(above, x) === addr.ink;
}

// The address starting on row r, or null.
function addressFrom(read, r) {
  const first = read(r);
  if (!first) return null;
  const head = tailAddress(first);
  if (!head || continuesAbove(first, r > 0 ? read(r - 1) : null, head)) return null;
  const width = lastCol(first);
  const spans = [{ y: r, from: head.from, to: width }];
  const pieces = [{ y: r, text: head.text, cols: [] }];
  for (let k = 1; ; k++) {
    const row = read(r + k);
    if (!row) break;
    const indent = indentOf(row);
    if (indent > INDENT) break;
    if (row.wrapped && indent === 0) return null;
    let x = indent;
    let text = '';
    const cols = [];
    while (x < row.cells.length) {
      const ch = row.cells[x];
      if (ch !== '' && (!isInside(ch) || inkAt(row, x) !== head.ink)) break;
      for (let i = 0; i < ch.length; i++) cols.push(x);
      text += ch;
      x++;
    }
    if (!text) break;
    if (k >= ROWS) return null;
    spans.push({ y: r + k, from: indent, to: x - 1 });
    pieces.push({ y: r + k, text, cols });
    if (x - 1 < width) break;
  }
  // Characters that may not end an address are cut, which may shorten the
  // address by whole rows.
  let cut = 0;
  const whole = pieces.map((p) => p.text).join('');
  while (cut < whole.length && NOT_LAST.has(whole[whole.length - 1 - cut])) cut++;
  while (cut > 0) {
    const p = pieces.at(-1);
    const take = Math.min(cut, p.text.length);
    p.text = p.text.slice(0, p.text.length - take);
    cut -= take;
    if (!p.text) {
      pieces.pop();
      spans.pop();
    } else if (p.cols.length) {
      spans.at(-1).to = p.cols[p.text.length - 1];
    } else {
      spans.at(-1).to = width - (head.text.length - p.text.length);
    }
  }
  if (pieces.length < 2) return null;
  // A wide character's span covers both halves.
  for (const s of spans) {
    const row = read(s.y);
    if (row.cells[s.to + 1] === '' && s.to + 1 <= lastCol(row)) s.to++;
  }
  const last = spans.at(-1);
  return {
    url: pieces.map((p) => p.text).join(''),
    start: { x: spans[0].from + 1, y: r + 1 },
    end: { x: last.to + 1, y: last.y + 1 },
    spans,
    ink: head.ink,
  };
}

// The multi-row addresses that cover row y (0-based); `read` gives the row
// record of a buffer row or null. Each row is read once.
export function longAddressesOnRow(read, y) {
  const seen = new Map();
  const once = (n) => {
    if (!seen.has(n)) seen.set(n, n < 0 ? null : read(n));
    return seen.get(n);
  };
  const out = [];
  for (let r = Math.max(0, y - (ROWS - 1)); r <= y; r++) {
    const a = addressFrom(once, r);
    if (a && a.end.y - 1 >= y) out.push(a);
  }
  return out;
}
