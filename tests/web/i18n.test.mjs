import { test } from 'node:test';
import assert from 'node:assert/strict';
import { initLocale, setLocale, getLocale, availableLocales, t, tn, tv, tNodes, fmtPercent, CATALOGS } from '../../web/js/core/i18n.js';

const stored = (v) => ({ getItem: (k) => (k === 'brisel.locale' ? v : null) });
const NBSP = '\u00a0';

test('the language comes from storage; anything else reads as English', () => {
  const cases = [['cs', 'cs'], ['en', 'en'], ['de', 'en'], [null, 'en']];
  for (const [v, want] of cases) assert.equal(initLocale(stored(v)), want);
  assert.equal(initLocale({ getItem: () => { throw new Error('denied'); } }), 'en');
  assert.deepEqual(availableLocales(), ['en', 'cs']);
  setLocale('de');
  assert.equal(getLocale(), 'en');
});

test('lookups: Czech falls back key by key, missing keys show as themselves or the fallback', () => {
  initLocale(stored('cs'));
  assert.equal(t('common.cancel'), 'Zrušit');
  assert.equal(t('settings.updates.age.soft.title'), 'This copy of Brisel Tamo is over 6 months old');
  assert.equal(t('no.such.key'), 'no.such.key');
  assert.equal(t('no.such.key', null, ''), '');
  assert.equal(t('common.folderIcon'), 'common.folderIcon', 'a sub-object is no text');
  assert.equal(t('common.percent', { n: 5 }), `5${NBSP}%`);
  assert.equal(fmtPercent(12.5), `12,5${NBSP}%`);
  initLocale(stored('en'));
  assert.equal(t('common.percent', { n: 5 }), '5%');
  assert.equal(fmtPercent(12.5), '12.5%');
  assert.equal(t('kit.sessionRow.lastActivity', {}), 'Last activity: {time}');
  assert.equal(t('runnerError.name_too_long', { max: 0 }), 'The name can have at most 0 characters.');
  assert.equal(t('runnerError.file_missing', { path: '{path}' }), '{path} does not exist.', 'one pass only');
  assert.deepEqual(tv('settings.developer.languageNames'), { en: 'English', cs: 'Čeština' });
  assert.equal(tv('common.cancel', (v) => typeof v === 'object'), undefined);
});

test('plural forms follow the language rules', () => {
  initLocale(stored('en'));
  assert.equal(tn('machine.summary.agents', 1), `1${NBSP}agent`);
  assert.equal(tn('machine.summary.agents', 2), `2${NBSP}agents`);
  assert.equal(tn('notify.waitingCount', 1), `1${NBSP}waiting`);
  assert.equal(tn('no.such', 2, null, { one: 'one', other: '{count} x{y}' }), '2 x{y}');
  assert.equal(tn('no.such', 2), 'no.such');
  initLocale(stored('cs'));
  const cases = [[1, 'agent'], [3, 'agenti'], [5, 'agentů'], [1.5, 'agenta']];
  for (const [n, word] of cases) assert.equal(tn('machine.summary.agents', n), `${n}${NBSP}${word}`);
  assert.equal(tn('notify.waitingCount', 1), `1${NBSP}čeká`, 'Czech has only few and other here');
  initLocale(stored('en'));
});

test('tNodes turns host-like parameters into host-name elements', () => {
  initLocale(stored('en'));
  const host = (name) => ({ host: name });
  assert.deepEqual(tNodes('depot.block.offline', { runner: 'a.b.c' }, undefined, host),
    ['Machine ', { host: 'a.b.c' }, ' is not connected.']);
  assert.deepEqual(tNodes('depot.block.offline', { runner: '' }, undefined, host), ['Machine  is not connected.']);
  assert.deepEqual(tNodes('runnerError.file_missing', { path: 'p' }, undefined, host), ['p does not exist.']);
  assert.deepEqual(tNodes('kit.sessionRow.lastActivity', null, undefined, host), ['Last activity: {time}']);
});

test('every Czech key exists in English', () => {
  const keys = (o, p = '') => Object.entries(o).flatMap(([k, v]) => {
    const key = p ? `${p}.${k}` : k;
    const plural = v && typeof v === 'object' && Object.keys(v).every((c) => ['one', 'few', 'many', 'other'].includes(c));
    return v && typeof v === 'object' && !Array.isArray(v) && !plural ? keys(v, key) : [key];
  });
  const en = new Set(keys(CATALOGS.en));
  assert.deepEqual(keys(CATALOGS.cs).filter((k) => !en.has(k)), []);
});
