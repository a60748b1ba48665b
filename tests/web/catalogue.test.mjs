// Every text the page's modules look up is in the English catalogue, in the
// form the lookup needs, and the English written at a call agrees with it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EN } from '../../web/js/core/i18n/en.js';
import { textCalls } from './text-calls.mjs';

const at = (key) => key.split('.').reduce((o, p) => (o && typeof o === 'object' ? o[p] : undefined), EN);
const calls = textCalls();
const where = (c) => `${c.file}:${c.line} ${c.fn}('${c.key ?? c.keyText}')`;

test('the scan finds the look-ups of the page', () => {
  // A scanner that found nothing would make the checks below pass vacuously.
  assert.ok(calls.length > 200, `only ${calls.length} look-ups found`);
  assert.ok(calls.some((c) => c.file === 'dashboard.js' && c.key === 'machine.summary.agents' && c.fn === 'tn'));
  assert.ok(calls.filter((c) => c.fallback !== undefined).length > 150);
});

test('every key a module names is in English, as a text or a plural', () => {
  const wrong = [];
  for (const c of calls) {
    if (c.key == null) continue;
    const v = at(c.key);
    const ok = c.fn === 'tn' ? v && typeof v === 'object' && typeof v.other === 'string' : typeof v === 'string';
    if (!ok) wrong.push(`${where(c)}: ${v === undefined ? 'missing' : 'not a ' + (c.fn === 'tn' ? 'plural' : 'text')}`);
  }
  assert.deepEqual(wrong, []);
});

test('the English written at a call is the catalogue\'s', () => {
  const differ = [];
  for (const c of calls) {
    if (c.key == null || c.fallback === undefined) continue;
    const v = at(c.key);
    if (JSON.stringify(v) !== JSON.stringify(c.fallback)) differ.push(`${where(c)}: ${JSON.stringify(c.fallback)} vs ${JSON.stringify(v)}`);
  }
  assert.deepEqual(differ, []);
});

test('a key built at the call names a family the catalogue has', () => {
  const missing = [];
  for (const c of calls) {
    if (c.key != null) continue;
    const m = /^`([\w.]+)\.\$\{[^}]+\}`$/.exec(c.keyText);
    if (!m) continue;
    const family = at(m[1]);
    if (!family || typeof family !== 'object' || !Object.keys(family).length) missing.push(`${where(c)}: ${m[1]}`);
  }
  assert.deepEqual(missing, []);
});

test('the UI kit\'s English tables are in the catalogue entry by entry', async () => {
  const { KIT_TABLES } = await import('../../web/js/core/kit-labels.js');
  for (const [key, table] of KIT_TABLES) assert.deepEqual(at(key), { ...table }, key);
});
