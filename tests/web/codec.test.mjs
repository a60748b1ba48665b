import { test } from 'node:test';
import assert from 'node:assert/strict';
import { OP, encodeJson, decodeJson, opcodeOf } from '../../web/js/brisel.js';
import { legParams } from '../../web/js/transport/ipc.js';

test('a JSON frame is its tag then the UTF-8 text, and reads back', () => {
  const f = encodeJson(OP.ControlHello, { op: 'hello', name: 'Žluťoučký' });
  assert.equal(f[0], 16);
  assert.equal(new TextDecoder().decode(f.subarray(1)), '{"op":"hello","name":"Žluťoučký"}');
  assert.deepEqual(decodeJson(f), { op: 16, json: { op: 'hello', name: 'Žluťoučký' } });
  assert.deepEqual(decodeJson(f.buffer).json.op, 'hello');
});

test('opcodeOf reads the tag, nothing for an empty frame', () => {
  assert.equal(opcodeOf(new Uint8Array([17, 1])), 17);
  assert.equal(opcodeOf(new Uint8Array([])), undefined);
});

test('leg parameters from the leg address', () => {
  const cases = [
    ['/control', { kind: 'control', runner: '', role: 'full' }],
    ['ws://localhost/ws?runner=local', { kind: 'ws', runner: 'local', role: 'full' }],
    ['/ws?runner=a%20b&role=view_only', { kind: 'ws', runner: 'a b', role: 'view_only' }],
    ['/ws', { kind: 'ws', runner: '', role: 'full' }],
    ['http://[bad', { kind: 'ws', runner: '', role: 'full' }],
  ];
  for (const [url, want] of cases) assert.deepEqual(legParams(url), want, url);
});
