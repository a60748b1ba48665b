import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { brandFiles, BRAND_DIR } from '../../scripts/brand.mjs';

const files = brandFiles();

test('the brand folder holds exactly what the drawing script makes', () => {
  assert.deepEqual(readdirSync(BRAND_DIR).sort(), Object.keys(files).sort());
  for (const [name, content] of Object.entries(files)) {
    assert.equal(readFileSync(path.join(BRAND_DIR, name), 'utf8'), content, `${name} is out of date: run node scripts/brand.mjs`);
  }
});

test('every piece of the artwork lies inside its picture and names the product', () => {
  for (const [name, content] of Object.entries(files)) {
    const [, w, h] = /viewBox="0 0 (\d+) (\d+)"/.exec(content).map(Number);
    assert.match(content, /aria-label="Brisel Tamo[^"]*"/, name);
    for (const m of content.matchAll(/<text x="(\d+)" y="(\d+)"[^>]*font-size="(\d+)"[^>]*text-anchor="(\w+)" textLength="(\d+)"/g)) {
      const [x, y, size, anchor, len] = [Number(m[1]), Number(m[2]), Number(m[3]), m[4], Number(m[5])];
      const left = anchor === 'middle' ? x - len / 2 : x;
      assert.ok(left >= 0 && left + len <= w, `${name}: text runs out sideways`);
      assert.ok(y - size * 0.8 >= 0 && y + size * 0.25 <= h, `${name}: text runs out vertically`);
    }
    for (const m of content.matchAll(/<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)"/g)) {
      const [x, y, rw, rh] = m.slice(1).map(Number);
      assert.ok(x >= 0 && y >= 0 && x + rw <= w && y + rh <= h, `${name}: a shape runs out`);
    }
  }
});

test('the edition word beside the name: from 28 px, from 20 px where asked for, never for sarn or no edition', async () => {
  const { editionWordShown } = await import('../../web/vendor/brisel-ui/markup.js');
  const cases = [['vey', 27, false, false], ['vey', 28, false, true], ['lurn', 19, true, false], ['lurn', 20, true, true],
    ['sarn', 64, true, false], [null, 64, true, false], ['', 64, false, false]];
  for (const [edition, size, ask, want] of cases) assert.equal(editionWordShown(edition, size, ask), want, `${edition} ${size} ${ask}`);
});
