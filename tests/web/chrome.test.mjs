import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chromeLabels, productTitle, editionWord, packOf, shownEdition, brandEdition } from '../../web/js/core/chrome.js';
import { readConfig } from '../../web/js/env.js';
import { isMac, isLinux } from '../../web/js/core/platform.js';

test('window titles and instance labels', () => {
  const cases = [
    [['ondo', 2, 'Lab'], { title: 'Lab · Brisel Tamo #2', instance: '#2' }],
    [['web', 0], { title: 'Brisel Tamo · Web', instance: '' }],
    [['vey', -1, ''], { title: 'Brisel Tamo Vey', instance: '' }],
    [['lurn', 'x', 'Hub'], { title: 'Hub · Brisel Tamo · Lurn', instance: '' }],
  ];
  for (const [args, want] of cases) assert.deepEqual(chromeLabels(...args), want, args.join());
  assert.equal(productTitle('vey', 'v1.7.0'), 'Brisel Tamo Vey 1.7.0');
  assert.equal(productTitle(undefined, undefined), 'Brisel Tamo');
  assert.deepEqual(['ondo', 'vey', 'lurn', 'web'].map(editionWord), ['Sarn', 'Vey', 'Lurn', 'Web']);
  assert.deepEqual(['ondo', 'vey', 'lurn', 'web'].map(brandEdition), ['sarn', 'vey', 'lurn', undefined]);
});

test('the pack follows the transport; only a claimed vey changes what ondo shows', () => {
  const cases = [
    [undefined, 'web', 'web'],
    [{ transport: 'ipc', edition: 'lurn' }, 'ondo', 'ondo'],
    [{ transport: 'ipc', edition: 'vey' }, 'ondo', 'vey'],
    [{ transport: 'socket', edition: 'lurn' }, 'lurn', 'lurn'],
    [{ edition: 'vey' }, 'web', 'web'],
  ];
  for (const [raw, pack, shown] of cases) {
    const cfg = readConfig(raw);
    assert.equal(packOf(cfg), pack);
    assert.equal(shownEdition(packOf(cfg), cfg.edition), shown);
  }
});

test('platform checks', () => {
  assert.equal(isMac({ platform: 'MacIntel' }), true);
  assert.equal(isMac({ platform: '', userAgent: 'Mozilla (iPad; CPU OS like Mac OS X)' }), false);
  assert.equal(isLinux({ platform: 'Linux x86_64', userAgent: 'X11' }), true);
  assert.equal(isLinux({ platform: 'Linux armv8l', userAgent: 'Android 14' }), false);
});
