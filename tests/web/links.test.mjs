import { test } from 'node:test';
import assert from 'node:assert/strict';
import { linkTarget, withoutControls, shownName } from '../../web/js/core/link-target.js';
import { longAddressesOnRow } from '../../web/js/core/long-address.js';

test('which addresses open outside the page', () => {
  const cases = [
    ['https://example.org/a?b=1#c', 'https://example.org/a?b=1#c'],
    ['HTTP://Example.org', 'http://example.org/'],
    ['mailto:dev@example.org', 'mailto:dev@example.org'],
    ['mailto:dev@example.org?Subject=hi&body=x&cc=a@b.c&BCC=d@e.f&to=g@h.i', 'mailto:dev@example.org?Subject=hi&body=x&cc=a@b.c&BCC=d@e.f&to=g@h.i'],
    ['mailto:dev@example.org?attach=/etc/passwd', null],
    ['mailto:dev@example.org?subject=a&x-header=1', null],
    ['file:///etc/passwd', null],
    ['javascript:alert(1)', null],
    ['ftp://example.org/x', null],
    ['not an address', null],
    ['https://', null],
  ];
  for (const [address, url] of cases) {
    assert.deepEqual(linkTarget(address), url ? { kind: 'open', url } : { kind: 'none' }, address);
  }
});

test('names from output lose their controls and are cut for showing', () => {
  assert.equal(withoutControls('a\u202eb\u0007c\u2028d\u200fe\u2067f'), 'abcdef');
  assert.equal(shownName('x'.repeat(60)), 'x'.repeat(60));
  assert.equal(shownName(`${'y'.repeat(61)}`), `${'y'.repeat(60)}…`);
  assert.equal(shownName('😀'.repeat(61)), `${'😀'.repeat(60)}…`, 'counted in characters, not code units');
});

// A screen of rows, each given as its text (padded with blanks to the width)
// and an optional colour for every cell; `wrapped` marks soft-wrapped rows.
function screen(width, rows) {
  const recs = rows.map((r) => {
    const o = typeof r === 'string' ? { text: r } : r;
    const cells = [...o.text.padEnd(width, ' ')].slice(0, width);
    const inks = cells.map((_, x) => (o.inks ? o.inks[x] ?? null : o.ink ?? null));
    return { cells, inks, wrapped: !!o.wrapped };
  });
  return (y) => recs[y] ?? null;
}

test('an address broken over full rows is one link on each of its rows', () => {
  const url = `https://example.org/${'a'.repeat(35)}/${'b'.repeat(40)}/${'c'.repeat(40)}/end`;
  // 60 columns; the address starts after "see: " on the first row.
  const text = `see: ${url}`;
  const rows = [text.slice(0, 60), text.slice(60, 120), text.slice(120), '$ '];
  const read = screen(60, rows);
  for (const y of [0, 1, 2]) {
    const found = longAddressesOnRow(read, y);
    assert.equal(found.length, 1, `row ${y}`);
    assert.equal(found[0].url, url);
    assert.deepEqual(found[0].start, { x: 6, y: 1 });
    assert.deepEqual(found[0].end, { x: text.length - 120, y: 3 });
    assert.deepEqual(found[0].spans, [{ y: 0, from: 5, to: 59 }, { y: 1, from: 0, to: 59 }, { y: 2, from: 0, to: text.length - 121 }]);
  }
  assert.deepEqual(longAddressesOnRow(read, 3), []);

  // Continuation rows may be indented up to 8 columns; a trailing full stop
  // is no part of the address.
  const indented = screen(40, [
    '  x https://example.org/docs/0123456789a',
    '        bcdefghij/klmnopqrstuvwxyz012345',
    '        6789tail.',
  ]);
  const [a] = longAddressesOnRow(indented, 2);
  assert.equal(a.url, 'https://example.org/docs/0123456789abcdefghij/klmnopqrstuvwxyz0123456789tail');
  assert.deepEqual(a.spans.at(-1), { y: 2, from: 8, to: 15 });
});

test('rows that do not join into an address', () => {
  const url = 'https://example.org/path/that/is/long/enough/to/fill/rows/and/more';
  const cases = [
    // a table: the row is not filled to its last column
    ['not filled', screen(40, [`| ${url.slice(0, 30)}  |`, `| ${url.slice(30)} |`])],
    // a continuation indented by 9 columns ends it at the first row
    ['indent 9', screen(30, [url.slice(0, 30), `         ${url.slice(30)}`])],
    // the emulator wrapped the row itself: the one-row links see it whole
    ['soft-wrapped', screen(30, [url.slice(0, 30), { text: url.slice(30), wrapped: true }])],
    // another colour on the next row is other text
    ['other ink', screen(30, [{ text: url.slice(0, 30), ink: 'p:4' }, { text: url.slice(30), ink: 'p:2' }])],
    // no host followed by a path on the first row
    ['host only', screen(20, ['go https://example.o', 'rg/x'])],
    // text above fills its row with an inside character of the same ink
    ['continues above', screen(30, ['x'.repeat(30), url.slice(0, 30), url.slice(30, 50)])],
    // a box-drawing character is never part of an address
    ['drawing', screen(30, [url.slice(0, 30), `│${url.slice(30)}`])],
  ];
  for (const [what, read] of cases) {
    for (let y = 0; y < 3; y++) assert.deepEqual(longAddressesOnRow(read, y), [], `${what}, row ${y}`);
  }
});

test('an address over more than eight rows is no link at all', () => {
  const width = 20;
  const url = `https://e.org/${'x'.repeat(width * 9)}`;
  const rows = [];
  for (let i = 0; i < url.length; i += width) rows.push(url.slice(i, i + width));
  assert.ok(rows.length > 8);
  assert.deepEqual(longAddressesOnRow(screen(width, rows), 3), []);
  // Eight rows in all, the last partly filled, is still one.
  const fits = `https://e.org/${'x'.repeat(width * 7 - 4)}`;
  const eight = [];
  for (let i = 0; i < fits.length; i += width) eight.push(fits.slice(i, i + width));
  assert.equal(eight.length, 8);
  assert.equal(longAddressesOnRow(screen(width, eight), 7)[0]?.url, fits);
});
