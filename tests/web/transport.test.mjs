import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { OP, encodeStream, encodeJson } from '../../web/js/brisel.js';
import { IpcChannel, legParams } from '../../web/js/transport/ipc.js';
import { SocketChannel } from '../../web/js/transport/socket.js';
import { Channel, nextBackoff } from '../../web/js/transport/channel.js';
import { provide } from '../../web/js/core/registry.js';
import { WsConn } from '../../web/js/ws.js';

const quiet = () => {
  for (const k of ['info', 'warn', 'error']) mock.method(console, k, () => {});
};

// A stand-in for the desktop shell's page bridge; brisel_open answers when told.
function fakeShell() {
  const calls = [];
  const opens = [];
  const sinks = new Map();
  let next = 1;
  const shell = {
    calls,
    opens,
    sinks,
    channel(fn) { const id = next++; sinks.set(id, fn); return { __channel: id }; },
    invoke(cmd, args) {
      calls.push([cmd, args]);
      if (cmd === 'brisel_open') return new Promise((resolve, reject) => opens.push({ resolve, reject, args }));
      return Promise.resolve(null);
    },
  };
  return shell;
}

const flush = () => new Promise((r) => setImmediate(r));

beforeEach(() => {
  quiet();
  mock.timers.enable({ apis: ['setTimeout'] });
});
afterEach(() => {
  mock.timers.reset();
  mock.restoreAll();
  delete globalThis.__BRISEL_SHELL__;
});

test('leg parameters from the leg address', () => {
  const cases = [
    ['/control', { kind: 'control', runner: '', role: 'full' }],
    ['/control?runner=x', { kind: 'control', runner: 'x', role: 'full' }],
    ['ws://localhost/ws?runner=local', { kind: 'ws', runner: 'local', role: 'full' }],
    ['/ws?runner=a%20b&role=view_only', { kind: 'ws', runner: 'a b', role: 'view_only' }],
    ['/ws', { kind: 'ws', runner: '', role: 'full' }],
    ['http://[bad', { kind: 'ws', runner: '', role: 'full' }],
  ];
  for (const [url, want] of cases) assert.deepEqual(legParams(url), want, url);
});

test('in-process leg: open, ordered sends, frames down, stop closes', async () => {
  const shell = fakeShell();
  globalThis.__BRISEL_SHELL__ = shell;
  const ch = new IpcChannel('ws://h/ws?runner=local');
  const seen = [];
  ch.addEventListener('open', () => seen.push('open'));
  ch.addEventListener('message', (e) => seen.push(Array.from(new Uint8Array(e.detail))));
  ch.connect();
  assert.equal(shell.opens.length, 1);
  assert.deepEqual(shell.opens[0].args.kind, 'ws');
  assert.equal(shell.opens[0].args.runner, 'local');
  ch.send(new Uint8Array([1]));  // dropped: not open yet
  shell.opens[0].resolve(7);
  await flush();
  assert.deepEqual(seen, ['open']);
  assert.equal(ch.isOpen(), true);
  ch.send(new Uint8Array([3, 1]));
  ch.send(new Uint8Array([3, 2, 2]));
  assert.equal(ch.bufferedAmount, 5);
  await flush();
  assert.deepEqual(shell.calls.filter(([c]) => c === 'brisel_send').map(([, a]) => a),
    [{ conn: 7, data: [3, 1] }, { conn: 7, data: [3, 2, 2] }]);
  assert.equal(ch.bufferedAmount, 0);
  shell.sinks.get(shell.opens[0].args.onFrame.__channel)(new Uint8Array([0, 9]).buffer);
  assert.deepEqual(seen.at(-1), [0, 9]);
  ch.stop();
  assert.equal(ch.isOpen(), false);
  assert.deepEqual(shell.calls.at(-1), ['brisel_close', { conn: 7 }]);
});

test('in-process leg: stop while the open is under way closes the leg when it opens', async () => {
  const shell = fakeShell();
  globalThis.__BRISEL_SHELL__ = shell;
  const ch = new IpcChannel('/control');
  let opened = 0;
  ch.addEventListener('open', () => opened++);
  ch.connect();
  ch.stop();
  shell.opens[0].resolve(11);
  await flush();
  await flush();
  assert.equal(opened, 0);
  assert.equal(ch.isOpen(), false);
  assert.deepEqual(shell.calls.at(-1), ['brisel_close', { conn: 11 }]);
  // Frames that still arrive on its channel are not reported.
  let frames = 0;
  ch.addEventListener('message', () => frames++);
  shell.sinks.get(shell.opens[0].args.onFrame.__channel)(new Uint8Array([17]).buffer);
  assert.equal(frames, 0);
});

test('in-process leg: frames sent before the open is answered follow "open" in order', async () => {
  const shell = fakeShell();
  globalThis.__BRISEL_SHELL__ = shell;
  const ch = new IpcChannel('/control');
  const seen = [];
  ch.addEventListener('open', () => seen.push('open'));
  ch.addEventListener('message', (e) => seen.push(new Uint8Array(e.detail)[1]));
  ch.connect();
  const sink = shell.sinks.get(shell.opens[0].args.onFrame.__channel);
  sink(new Uint8Array([17, 1]).buffer);
  sink(new Uint8Array([17, 2]).buffer);
  shell.opens[0].resolve(4);
  await flush();
  sink(new Uint8Array([17, 3]).buffer);
  assert.deepEqual(seen, ['open', 1, 2, 3]);
});

test('in-process leg: a failed open retries after 500 ms; stop cancels the retry', async () => {
  const shell = fakeShell();
  globalThis.__BRISEL_SHELL__ = shell;
  const ch = new IpcChannel('/control');
  let closes = 0;
  ch.addEventListener('close', () => closes++);
  ch.connect();
  shell.opens[0].reject('the hub is not running');
  await flush();
  assert.equal(closes, 1);
  mock.timers.tick(499);
  assert.equal(shell.opens.length, 1);
  mock.timers.tick(1);
  assert.equal(shell.opens.length, 2);
  shell.opens[1].reject('again');
  await flush();
  ch.stop();
  mock.timers.tick(5000);
  assert.equal(shell.opens.length, 2);
  // A failed send is logged and later sends still go.
  ch.stopped = false;
  ch.connect();
  shell.opens[2].resolve(3);
  await flush();
  shell.invoke = (cmd, args) => {
    shell.calls.push([cmd, args]);
    return args.data[0] === 1 ? Promise.reject(new Error('gone')) : Promise.resolve(null);
  };
  ch.send(new Uint8Array([1]));
  ch.send(new Uint8Array([2]));
  await flush();
  assert.deepEqual(shell.calls.slice(-2).map(([, a]) => a.data), [[1], [2]]);
  assert.equal(ch.bufferedAmount, 0);
});

class FakeSocket {
  static all = [];
  constructor(url, proto) {
    this.url = url;
    this.proto = proto;
    this.readyState = 0;
    this.sent = [];
    FakeSocket.all.push(this);
  }
  open() { this.readyState = 1; this.onopen?.(); }
  fail(code, reason = '') { this.readyState = 3; this.onclose?.({ code, reason }); }
  send(b) { this.sent.push(b); }
  close() { this.readyState = 3; }
}

test('socket leg: role change reconnects at once; failed attempts back off with jitter', () => {
  FakeSocket.all = [];
  const random = { v: 0 };
  const ch = new SocketChannel('wss://hub/ws?runner=a', { WebSocketImpl: FakeSocket, random: () => random.v });
  const closes = [];
  ch.addEventListener('close', (e) => closes.push(e.detail.code));
  ch.connect();
  assert.equal(FakeSocket.all[0].proto, 'brisel.v1');
  FakeSocket.all[0].open();
  ch.backoffMs = 4000;
  FakeSocket.all[0].fail(4409);
  assert.equal(FakeSocket.all.length, 2, 'reconnects without a delay');
  assert.equal(ch.backoffMs, 500);
  // Three failed attempts: waits within 250-500, 500-1000 and 1000-2000 ms.
  const windows = [[250, 500], [500, 1000], [1000, 2000]];
  for (const [lo, hi] of windows) {
    for (const [r, wait] of [[0, lo], [0.999999, hi]]) {
      random.v = r;
      const saved = ch.backoffMs;
      const n = FakeSocket.all.length;
      FakeSocket.all.at(-1).fail(1006);
      mock.timers.tick(Math.ceil(wait) - 1);
      assert.equal(FakeSocket.all.length, n, `no retry before ${wait} ms`);
      mock.timers.tick(1);
      assert.equal(FakeSocket.all.length, n + 1, `retry by ${wait} ms`);
      if (r === 0) ch.backoffMs = saved;  // measure both ends of one window
    }
  }
  assert.equal(nextBackoff(4000), 5000);
  assert.equal(nextBackoff(5000), 5000);
  // A send while closed is dropped; stop ends the retries.
  ch.send(new Uint8Array([1]));
  assert.equal(FakeSocket.all.at(-1).sent.length, 0);
  FakeSocket.all.at(-1).fail(1006);
  ch.stop();
  mock.timers.tick(10000);
  assert.equal(closes.at(-1), 1006);
  const n = FakeSocket.all.length;
  mock.timers.tick(10000);
  assert.equal(FakeSocket.all.length, n);
});

test('the channel base is abstract', () => {
  assert.throws(() => new Channel().connect(), /Channel.connect\(\) is abstract/);
  assert.equal(new Channel().bufferedAmount, 0);
  assert.equal(new Channel().isOpen(), false);
});

test('WsConn decodes frames by tag and drops what does not decode', () => {
  assert.throws(() => new WsConn('/control'), /no transport capability registered/);
  let ch = null;
  provide('transport', (url) => {
    ch = new Channel();
    ch.url = url;
    ch.sent = [];
    ch.send = (b) => ch.sent.push(b);
    return ch;
  });
  const conn = new WsConn('/ws?runner=local');
  assert.equal(ch.url, '/ws?runner=local');
  const got = [];
  for (const ev of ['stdout', 'graphics', 'json']) conn.addEventListener(ev, (e) => got.push([ev, e.detail]));
  const sid = new Uint8Array(16).fill(7);
  const deliver = (bytes) => ch.dispatchEvent(new CustomEvent('message', { detail: bytes.buffer }));
  deliver(encodeStream(OP.Stdout, sid, 3n, 'a'));
  deliver(encodeStream(OP.Graphics, sid, 4n, 'b'));
  deliver(encodeJson(OP.Event, { ev: 'title', title: 't' }));
  deliver(encodeJson(OP.Control, null));
  deliver(encodeJson(OP.ControlEvent, { ev: 'snapshot' }));
  deliver(new Uint8Array([]));
  deliver(new Uint8Array([OP.Stdout, 1, 2]));
  deliver(new Uint8Array([OP.Control, 123]));
  deliver(encodeJson(7, { op: 'x' }));
  assert.deepEqual(got.map(([ev, d]) => [ev, d.seq ?? d.ev]), [['stdout', 3n], ['graphics', 4n], ['json', 'title'], ['json', 'snapshot']]);
  assert.equal(console.warn.mock.calls.filter((c) => c.arguments[0] === 'brisel: dropped undecodable frame').length, 2);
  conn.sendStdin(sid, 'x');
  conn.sendControlHello();
  assert.equal(ch.sent[0][0], OP.Stdin);
  assert.deepEqual(Array.from(ch.sent[0].subarray(17, 25)), [0, 0, 0, 0, 0, 0, 0, 0]);
  assert.equal(new TextDecoder().decode(ch.sent[1]), '\x10{"op":"hello"}');
});
