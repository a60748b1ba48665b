import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeLogs } from '../../web/js/core/attachlog.js';
import { installCtrlTrace } from '../../web/js/core/ctrl-trace.js';

const storage = (values) => ({ getItem: (k) => values[k] ?? null });

test('attach and upload logs: each switch read once at load, silent when off', () => {
  const lines = [];
  const cases = [
    [{ 'brisel.attachlog': '1' }, ['attach']],
    [{ 'brisel.uploadlog': '1' }, ['upload']],
    [{ 'brisel.attachlog': 'yes', 'brisel.uploadlog': '0' }, []],
  ];
  for (const [values, want] of cases) {
    lines.length = 0;
    const logs = makeLogs({ storage: storage(values), now: () => 1250.4, start: 1000, log: (...a) => lines.push(a) });
    values['brisel.attachlog'] = '0';
    logs.attachLog('attach sent', { id: 7 });
    logs.uploadLog('chunk', { n: 1 });
    assert.deepEqual(lines.map((l) => /^%c\[(\w+) 250ms\] /.exec(l[0])?.[1]), want, JSON.stringify(values));
  }
  const broken = makeLogs({ storage: { getItem() { throw new Error('denied'); } }, log: () => assert.fail('logged') });
  broken.attachLog('x');
  assert.equal(broken.attachLogOn(), false);
});

test('the key trace: keys, presses and focus while on; repeats skipped; nothing when off', () => {
  const win = new EventTarget();
  const doc = new EventTarget();
  Object.assign(doc, { hasFocus: () => true, activeElement: { tagName: 'IFRAME' }, visibilityState: 'hidden' });
  win.document = doc;
  let on = true;
  const lines = [];
  const stop = installCtrlTrace(win, { isOn: () => on, write: (l) => lines.push(l) });
  const fire = (target, type, props = {}) => target.dispatchEvent(Object.assign(new Event(type), props));
  fire(win, 'keydown', { key: 'Control', ctrlKey: true });
  fire(win, 'keydown', { key: 'Control', ctrlKey: true, repeat: true });
  fire(win, 'keydown', { key: 'c', ctrlKey: true });
  fire(win, 'pointerdown', { metaKey: true });
  fire(win, 'blur');
  fire(doc, 'visibilitychange');
  on = false;
  fire(win, 'keyup', { key: 'Control' });
  stop();
  on = true;
  fire(win, 'click');
  const strip = ({ t, ...rest }) => (assert.equal(typeof t, 'number'), rest);
  assert.deepEqual(lines.map(strip), [
    { type: 'keydown', trusted: false, ctrlKey: true, metaKey: false, key: 'Control' },
    { type: 'keydown', trusted: false, ctrlKey: true, metaKey: false },
    { type: 'pointerdown', trusted: false, ctrlKey: false, metaKey: true },
    { type: 'blur', hasFocus: true, inFrame: true },
    { type: 'visibilitychange', visibility: 'hidden' },
  ]);
});

test('live reload: off without its switch; reloads once the build stamp changes, skipping unreadable stamps', async () => {
  const { startDevReload, POLL_MS } = await import('../../web/js/devreload.js');
  const logs = [];
  assert.equal(startDevReload({ storage: { getItem: () => null }, log: (m) => logs.push(m) }), null);
  assert.deepEqual(logs, []);
  const stamps = ['1700000000000', null, '1700000000000\n', '1700000009999'];
  const timers = [];
  let reloads = 0;
  startDevReload({
    storage: { getItem: (k) => (k === 'brisel.devreload' ? '1' : null) },
    fetchFn: async (url, opts) => {
      assert.match(url, /^devreload\.stamp\?_devreload=\d+$/);
      assert.equal(opts.cache, 'no-store');
      const s = stamps.shift();
      if (s == null) throw new Error('offline');
      return { ok: true, text: async () => s };
    },
    reload: () => { reloads++; },
    log: (m) => logs.push(m),
    setTimer: (fn, ms) => timers.push([fn, ms]),
  });
  const step = async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setImmediate(r));
  };
  await step();
  for (let i = 0; i < 3; i++) {
    assert.equal(timers.at(-1)[1], POLL_MS);
    timers.at(-1)[0]();
    await step();
  }
  assert.equal(reloads, 1);
  assert.equal(timers.length, 3, 'no poll after the reload');
  assert.deepEqual(logs, ["[devreload] active (poll 1000ms). Disable: localStorage.removeItem('brisel.devreload')",
    '[devreload] reload (build 1700000009999)']);
});
