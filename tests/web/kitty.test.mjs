// Pictures in the kitty placeholder form: the output filter, the commands,
// the replay on attach, and which cells belong to which picture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { KittyStream, KittyReplay, placeOf, runsOf, DIACRITICS, diacriticNumber, PIXELS_MAX } from '../../web/js/kitty.js';

const enc = (s) => new TextEncoder().encode(s);
const dec = (b) => new TextDecoder().decode(b);
const cmd = (s) => `\x1b_G${s}\x1b\\`;
const P = '\u{10EEEE}';
const mark = (n) => String.fromCodePoint(DIACRITICS[n]);
const HIDE = '\x1b[8m';
const REVEAL = '\x1b[28m';
// Runs the chunks through one stream; the text the emulator gets.
const run = (s, ...chunks) => chunks.map((c) => dec(s.filter(enc(c)))).join('');

test('the diacritics table: 297 marks in the protocol\'s order', () => {
  assert.equal(DIACRITICS.length, 297);
  assert.deepEqual([DIACRITICS[0], DIACRITICS[1], DIACRITICS[2], DIACRITICS.at(-1)], [0x305, 0x30d, 0x30e, 0x1d244]);
  assert.equal(new Set(DIACRITICS).size, 297);
  assert.equal(diacriticNumber(0x30d), 1);
});

test('the filter: plain output untouched, commands taken out, placeholder cells hidden', () => {
  const s = new KittyStream();
  const plain = enc('hello \x1b[1mworld\x1b[0m');
  assert.equal(s.filter(plain), plain, 'no copy when nothing can be a picture');
  assert.equal(run(s, `a${cmd('a=T,f=100,i=7,c=2,r=1;QUJD')}b`), 'ab');
  assert.deepEqual([...s.pictures.keys()], [7]);
  assert.deepEqual(s.pictures.get(7).data, ['QUJD']);
  // a command split over two frames, a placeholder split between frames
  const t = new KittyStream();
  const text = cmd('a=t,i=3,f=32,s=1,v=1;AAAA');
  assert.equal(run(t, text.slice(0, 9), text.slice(9)), '');
  assert.ok(t.pictures.has(3));
  const pe = enc(`x${P}${mark(0)}y`);
  const out = dec(Uint8Array.from([...t.filter(pe.subarray(0, 3)), ...t.filter(pe.subarray(3))]));
  assert.equal(out, `x${HIDE}${P}${mark(0)}${REVEAL}y`, 'text after the cells is shown again');
  assert.equal(t.placed, true);
  // other string sequences pass through, even with an ESC _ of their own or split
  const u = new KittyStream();
  assert.equal(run(u, '\x1b]0;ti', 'tle\x07z'), '\x1b]0;title\x07z');
  assert.equal(run(u, '\x1b_Xother\x1b\\'), '\x1b_Xother\x1b\\');
  assert.equal(run(u, `${cmd('a=t,i=1').slice(0, 6)}\x18after`), 'after', 'CAN abandons a command');
});

test('commands: chunks, media, ids, placement and deletion', () => {
  const s = new KittyStream();
  run(s, cmd('a=t,i=5,m=1;QU'), cmd('m=1;JD'), cmd('m=0;RA'));
  assert.deepEqual(s.pictures.get(5).data, ['QU', 'JD', 'RA']);
  assert.equal(s.pictures.get(5).bytes, 6);
  run(s, cmd('a=t,t=f,i=6;eA'), cmd('a=t,i=0;eA'), cmd('a=t,i=x;eA'));
  assert.deepEqual([...s.pictures.keys()], [5], 'another medium or a bad id is ignored');
  run(s, cmd('a=p,i=5,c=4,r=2'));
  assert.equal(s.pictures.get(5).cols, 0, 'a placement without U=1 changes nothing');
  run(s, cmd('a=p,U=1,i=5,c=4,r=2'));
  assert.deepEqual([s.pictures.get(5).cols, s.pictures.get(5).rows], [4, 2]);
  run(s, cmd('a=t,i=8;eA'), cmd('a=d,d=i,i=5'));
  assert.deepEqual([...s.pictures.keys()], [5, 8], 'd=i keeps the picture');
  run(s, cmd('a=d,d=I,i=5'));
  assert.deepEqual([...s.pictures.keys()], [8]);
  run(s, cmd('a=d'));
  assert.equal(s.pictures.size, 0, 'd defaults to all');
});

test('replay on attach: this attach\'s own pictures win, the same picture is not taken twice', () => {
  const s = new KittyStream();
  const r = new KittyReplay(s);
  run(s, cmd('a=t,i=1;QUFB'));
  s.newAttach();
  const before = s.pictures.get(1);
  r.feed(enc(cmd('a=t,i=1;QUFB')));
  assert.equal(s.pictures.get(1), before, 'the same fingerprint is not taken again');
  r.feed(enc(`${cmd('a=t,i=2,m=1;QkJ')}${cmd('m=0;C')}`));
  assert.deepEqual(s.pictures.get(2).data, ['QkJ', 'C'], 'a replayed picture the view lacks is taken');
  run(s, cmd('a=d,d=i,i=7'));
  r.feed(enc(cmd('a=t,i=7;Nw')));
  assert.equal(s.pictures.has(7), false, 'a picture this attach deleted is not brought back');
  run(s, cmd('a=t,i=3;bmV3'));
  r.feed(enc(cmd('a=t,i=3;b2xk')));
  assert.deepEqual(s.pictures.get(3).data, ['bmV3'], 'a picture sent since the attach began wins');
  s.newAttach();
  r.restart();
  r.feed(enc(cmd('a=t,i=3;b2xk')));
  assert.deepEqual(s.pictures.get(3).data, ['b2xk'], 'the next attach takes it');
});

test('the least recently used pictures go over the limit', () => {
  const s = new KittyStream();
  for (const id of [1, 2, 3]) run(s, cmd(`a=t,i=${id};AA`));
  for (const id of [1, 2, 3]) s.pictures.get(id).bytes = PIXELS_MAX / 2 - 1;
  s.touch(1);
  s.trim();
  assert.deepEqual([...s.pictures.keys()], [3, 1], 'the oldest untouched goes first');
});

test('placeholder cells: ids, rows and columns, runs', () => {
  const rgb = (v) => ({ mode: 'rgb', value: v });
  assert.equal(placeOf(`${P}`, { mode: 'palette', value: 0 }, null), null, 'palette 0 is no picture');
  assert.equal(placeOf('x', rgb(5), null), null);
  assert.deepEqual(placeOf(`${P}${mark(2)}${mark(3)}${mark(1)}`, rgb(0x10203), null), { id: 0x01010203, row: 2, col: 3 });
  const first = placeOf(`${P}${mark(0)}${mark(0)}${mark(4)}`, rgb(9), null);
  assert.deepEqual(placeOf(P, rgb(9), first), { id: (4 << 24 | 9) >>> 0, row: 0, col: 1 }, 'a bare cell continues the one on its left');
  assert.deepEqual(placeOf(`${P}${mark(1)}`, rgb(9), first), { id: 9, row: 1, col: 0 }, 'another row starts over');
  const cells = [{ text: P, colour: rgb(7) }, { text: P, colour: rgb(7) }, { text: 'a', colour: null }, { text: `${P}${mark(1)}${mark(5)}`, colour: rgb(7) },
    { text: P, colour: rgb(8) }];
  assert.deepEqual(runsOf(cells), [{ x: 0, n: 2, id: 7, row: 0, col: 0 }, { x: 3, n: 1, id: 7, row: 1, col: 5 }, { x: 4, n: 1, id: 8, row: 0, col: 0 }]);
});
