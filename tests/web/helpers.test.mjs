import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  typeAcronym, stripVerbatimPrefix, underRoot, pathKey, baseName, shortSid, shortenPath, homePath, formatBytes,
  formatEta, etaSeconds, parseTarget, bareHost,
} from '../../web/js/format.js';
import { isLoopbackUrl, pageAskOffer } from '../../web/js/core/page-ask.js';
import { createDevGesture, isDevMode, setDevMode, onDevModeChange } from '../../web/js/core/devmode.js';

test('paths: verbatim prefixes, roots, keys and shortened forms', () => {
  assert.equal(stripVerbatimPrefix('\\\\?\\UNC\\srv\\share\\x'), '\\\\srv\\share\\x');
  assert.equal(stripVerbatimPrefix('\\\\?\\C:\\w'), 'C:\\w');
  assert.equal(underRoot('c:\\Work\\x', 'C:\\work'), true);
  assert.equal(underRoot('/home/a/bc', '/home/a/b'), false);
  assert.equal(underRoot('/home/a/b/c', '/home/a/b/'), true);
  assert.equal(underRoot('/Home/a', '/home'), false, 'case counts outside Windows');
  assert.equal(pathKey('\\\\?\\C:\\w\\x\\'), 'C:/w/x');
  assert.deepEqual(['/a/b/', 'C:\\x\\y', ''].map(baseName), ['b', 'y', '']);
  assert.equal(shortSid('0001-0203-0405-0607-08090a0b0c0d0e0f'), '0c0d0e0f');
  const cases = [
    ['C:\\Users\\dev\\src\\app\\web', 'C:\\Users\\dev', '~\\...\\app\\web'],
    ['C:\\Users\\dev\\src\\app', 'C:\\Users\\dev', '~\\src\\app'],
    ['/home/u/work/site/assets/img', '/home/u', '~/.../assets/img'],
    ['/home/other/x/y/z', '/home/u', '~/.../y/z'],
    ['/srv/data', '/home/u', 'srv/data'],
  ];
  for (const [cwd, home, want] of cases) assert.equal(shortenPath(cwd, home), want, cwd);
  assert.equal(homePath('/home/u/a/b/c/d', '/home/u'), '~/a/b/c/d');
  assert.deepEqual(['claude', 'codex', 'aider', 'shell', 'ssh-screen', ''].map(typeAcronym), ['CLD', 'CDX', 'AID', 'SH', 'SSH', '']);
});

test('sizes and times', () => {
  const bytes = [[1536, '1.5 kB'], [0, '0 B'], [150 * 1048576, '150 MB'], [-1, '—'], [Infinity, '—'], [1023, '1023 B']];
  for (const [n, want] of bytes) assert.equal(formatBytes(n), want);
  const eta = [[3, 'a moment'], [62, '1 min'], [100, '1.5 min'], [700, '12 min'], [12, '10 s'], [-1, ''], [NaN, '']];
  for (const [s, want] of eta) assert.equal(formatEta(s), want, String(s));
  assert.equal(etaSeconds([{ t: 0, bytes: 0 }], 100), undefined);
  assert.equal(etaSeconds([{ t: 0, bytes: 0 }, { t: 1000, bytes: 100 }], 100), 0);
  assert.equal(etaSeconds([{ t: 0, bytes: 0 }, { t: 6000, bytes: 10 }, { t: 8000, bytes: 30 }], 130), 10, 'rate over the last 5 s');
  assert.equal(etaSeconds([{ t: 0, bytes: 5 }, { t: 1000, bytes: 5 }], 100), undefined);
});

test('targets', () => {
  const cases = [
    ['me@[::1]:2222', { user: 'me', host: '[::1]', port: '2222' }],
    ['@host', { user: '', host: 'host', port: '' }],
    ['  box.lan:22 ', { user: '', host: 'box.lan', port: '22' }],
    ['a@b@c', { user: 'a@b', host: 'c', port: '' }],
    ['fe80::1', { user: '', host: 'fe80::1', port: '' }],
    ['me@', undefined],
    ['', undefined],
  ];
  for (const [raw, want] of cases) assert.deepEqual(parseTarget(raw), want, raw);
  assert.equal(bareHost('[::1]'), '::1');
});

test('loop-back addresses are refused to sessions on other machines', () => {
  const cases = [
    ['http://127.0.0.1.:8080/', true], ['http://localhost/x', true], ['http://[::1]:3000/', true],
    ['http://[::ffff:7f00:1]/', true], ['http://ip6-loopback/', true], ['http://10.0.0.1/', false],
    ['http://example.com/', false], ['not a url', false],
  ];
  for (const [url, want] of cases) assert.equal(isLoopbackUrl(url), want, url);
  assert.equal(pageAskOffer('http://127.0.0.1.:8080/', true), 'open');
  assert.equal(pageAskOffer('http://127.0.0.1.:8080/', false), 'deny');
  assert.equal(pageAskOffer('https://example.com/', false), 'open');
});

test('developer mode: the switch and its gesture', () => {
  const clock = { t: 0 };
  let toggles = 0;
  const g = createDevGesture({ onToggle: () => toggles++, now: () => clock.t });
  const click = (ctrlKey = true, shiftKey = true) => g.click({ ctrlKey, shiftKey });
  for (let i = 0; i < 9; i++) { click(); clock.t += 100; }
  clock.t += 4000;
  click();
  assert.equal(toggles, 0, 'a pause over 3 s starts over');
  for (let i = 0; i < 9; i++) { click(); clock.t += 2900; }
  assert.equal(toggles, 1);
  for (let i = 0; i < 5; i++) click();
  click(true, false);
  for (let i = 0; i < 5; i++) click();
  assert.equal(toggles, 1, 'a plain click resets the count');
  const m = new Map();
  const storage = { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => m.set(k, v), removeItem: (k) => m.delete(k) };
  const heard = [];
  const off = onDevModeChange((on) => heard.push(on));
  setDevMode(true, storage);
  assert.equal(isDevMode(storage), true);
  setDevMode(false, storage);
  assert.equal(m.has('brisel.devmode'), false);
  off();
  assert.deepEqual(heard, [true, false]);
});
