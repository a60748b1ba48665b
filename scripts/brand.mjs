#!/usr/bin/env node
// Draws the brand artwork the page ships under web/vendor/brisel-ui/brand/:
// the mark on either ground and in one colour, the flat and stacked
// lock-ups (plain and per edition) and the edition tiles. The files are
// kept in the repository; a test checks they are what this script draws.
//   node scripts/brand.mjs          write the files
import { writeFileSync, mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const BRAND_DIR = fileURLToPath(new URL('../web/vendor/brisel-ui/brand/', import.meta.url));

const NAME = 'Brisel Tamo';
// Colours of the two grounds; the edition colours match the page's tokens.
const GROUND = {
  dark: { tile: '#0f2a30', mark: '#7ad8f8', dots: '#a3e5fb', text: '#e8f1f3' },
  light: { tile: '#e3f3f5', mark: '#00697a', dots: '#23808f', text: '#0f2a30' },
};
const EDITION = {
  sarn: { word: 'Sarn', tile: '#0f2a30', mark: '#7ad8f8', dots: '#a3e5fb', line: '#00697a', onLight: '#00697a' },
  vey: { word: 'Vey', tile: '#2a1f0f', mark: '#e5b35a', dots: '#f2cf8a', line: '#8f6a23', onLight: '#8f6a23' },
  lurn: { word: 'Lurn', tile: '#1c1530', mark: '#b083f0', dots: '#d3b8fa', line: '#5e3f9c', onLight: '#5e3f9c' },
};
const FONT = "font-family=\"'Segoe UI',Inter,system-ui,sans-serif\"";
// Text is given a fixed length, so the artwork keeps its layout whatever
// font the viewer falls back to.
const EM_PER_CHAR = 0.56;

const svg = (w, h, label, body) =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${w} ${h}" role="img" aria-label="${label}">${body}</svg>\n`;

// The mark's shapes in its 32-unit box: a tile, a prompt chevron and two
// dots for the waiting cursor.
function markShapes(c, dx = 0, dy = 0) {
  const t = (x, y) => `${x + dx} ${y + dy}`;
  const tile = c.tile ? `<rect x="${2 + dx}" y="${2 + dy}" width="28" height="28" rx="7" fill="${c.tile}"/>` : '';
  return (
    tile +
    `<path d="M${t(9, 11)}l6 5-6 5" fill="none" stroke="${c.mark}" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/>` +
    `<circle cx="${20 + dx}" cy="${21 + dy}" r="2" fill="${c.dots}"/>` +
    `<circle cx="${25 + dx}" cy="${21 + dy}" r="2" fill="${c.dots}" opacity="0.6"/>`
  );
}

const textWidth = (s, size) => Math.round(s.length * size * EM_PER_CHAR);

function text(x, y, size, fill, s, anchor = 'start', weight = 600) {
  const len = textWidth(s, size);
  return `<text x="${x}" y="${y}" ${FONT} font-size="${size}" font-weight="${weight}" fill="${fill}" text-anchor="${anchor}" textLength="${len}" lengthAdjust="spacingAndGlyphs">${s}</text>`;
}
// An edition's mark keeps its own tile on either ground.
const editionMark = (e) => ({ tile: e.tile, mark: e.mark, dots: e.dots });

// Mark, name and (for an edition) the edition word in its colour, in a row.
function lockup(ground, edition) {
  const g = GROUND[ground];
  const e = edition && EDITION[edition];
  const markColours = e ? editionMark(e) : g;
  let x = 40;
  let body = markShapes(markColours) + text(x, 22, 18, g.text, NAME);
  x += textWidth(NAME, 18);
  if (e) {
    x += 6;
    body += text(x, 22, 18, ground === 'dark' ? e.mark : e.onLight, e.word, 'start', 400);
    x += textWidth(e.word, 18);
  }
  return svg(x + 2, 32, e ? `${NAME} ${e.word}` : NAME, body);
}

// The mark above the name, centred.
function stacked(ground, edition) {
  const g = GROUND[ground];
  const e = edition && EDITION[edition];
  const markColours = e ? editionMark(e) : g;
  const w = Math.max(textWidth(NAME, 16), 48) + 8;
  const mid = Math.round(w / 2);
  let body = markShapes(markColours, mid - 16, 0) + text(mid, 50, 16, g.text, NAME, 'middle');
  let h = 58;
  if (e) {
    body += text(mid, 68, 12, ground === 'dark' ? e.mark : e.onLight, e.word.toUpperCase(), 'middle', 500);
    h = 74;
  }
  return svg(w, h, e ? `${NAME} ${e.word}` : NAME, body);
}

// An edition's square tile: the mark in the edition's colours over a line
// in its accent colour.
function tile(edition) {
  const e = EDITION[edition];
  const body =
    `<rect x="0.5" y="0.5" width="63" height="63" rx="14" fill="${e.tile}" stroke="#ffffff1a"/>` +
    `<g transform="translate(8 6) scale(1.5)">${markShapes({ ...editionMark(e), tile: null })}</g>` +
    `<rect x="16" y="52" width="32" height="3" rx="1.5" fill="${e.line}"/>`;
  return svg(64, 64, `${NAME} ${e.word}`, body);
}

// Every file of the brand folder with its content.
export function brandFiles() {
  const files = {};
  for (const ground of ['dark', 'light']) {
    files[`mark-on-${ground}.svg`] = svg(32, 32, NAME, markShapes(GROUND[ground]));
    files[`lockup-on-${ground}.svg`] = lockup(ground);
    files[`lockup-stacked-on-${ground}.svg`] = stacked(ground);
    for (const edition of Object.keys(EDITION)) {
      files[`lockup-${edition}-on-${ground}.svg`] = lockup(ground, edition);
      // The first edition has the flat lock-ups only.
      if (edition !== 'sarn') files[`lockup-stacked-${edition}-on-${ground}.svg`] = stacked(ground, edition);
    }
  }
  files['mark-mono.svg'] = svg(32, 32, NAME, markShapes({ mark: '#000', dots: '#000' }));
  for (const edition of Object.keys(EDITION)) files[`tile-${edition}.svg`] = tile(edition);
  return files;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  mkdirSync(BRAND_DIR, { recursive: true });
  for (const [name, content] of Object.entries(brandFiles())) writeFileSync(path.join(BRAND_DIR, name), content);
}
