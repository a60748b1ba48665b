import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  OP, HEADER_LEN, FRAME_MAX, UPLOAD_CHUNK_MAX, encodeJson, decodeJson, opcodeOf, encodeStream, decodeStream,
  encodeUpload, parseJson, stringifyJson, bytesToUuid, uuidToBytes, b64ToBytes, hexToBytes, toHex,
} from '../../web/js/brisel.js';

const sid = Uint8Array.from({ length: 16 }, (_, i) => i);

test('a JSON frame is its tag then the UTF-8 text, and reads back', () => {
  const f = encodeJson(OP.ControlHello, { op: 'hello', name: 'Žluťoučký' });
  assert.equal(f[0], 16);
  assert.equal(new TextDecoder().decode(f.subarray(1)), '{"op":"hello","name":"Žluťoučký"}');
  assert.deepEqual(decodeJson(f), { op: 16, json: { op: 'hello', name: 'Žluťoučký' } });
  assert.deepEqual(decodeJson(f.buffer).json.op, 'hello');
  assert.equal(decodeJson(new TextEncoder().encode('\x02null')).json, null);
});

test('opcodeOf reads the tag, nothing for an empty frame', () => {
  assert.equal(opcodeOf(new Uint8Array([17, 1])), 17);
  assert.equal(opcodeOf(new Uint8Array([])), undefined);
});

test('stream frames: header layout, exact 64-bit numbers, the 25-byte edge', () => {
  const cases = [
    [0n, 'hi'],
    [1n, ''],
    [2n ** 53n + 1n, 'x'],
    [2n ** 64n - 1n, new Uint8Array([0, 255])],
  ];
  for (const [seq, payload] of cases) {
    const f = encodeStream(OP.Stdout, sid, seq, payload);
    const body = typeof payload === 'string' ? new TextEncoder().encode(payload) : payload;
    assert.equal(f.length, HEADER_LEN + body.length);
    const d = decodeStream(f);
    assert.equal(d.op, OP.Stdout);
    assert.deepEqual(Array.from(d.sid), Array.from(sid));
    assert.equal(d.seq, seq, `seq ${seq}`);
    assert.deepEqual(Array.from(d.payload), Array.from(body));
  }
  // Big-endian on the wire.
  const f = encodeStream(OP.Stdin, sid, 0x0102030405060708n, '');
  assert.equal(toHex(f.subarray(17, 25)), '0102030405060708');
  assert.equal(decodeStream(new Uint8Array(25)).payload.length, 0);
  assert.throws(() => decodeStream(new Uint8Array(24)), /brisel: short frame/);
  assert.throws(() => encodeStream(OP.Stdout, sid, -1n, ''), RangeError);
  assert.throws(() => encodeStream(OP.Stdout, sid, 2n ** 64n, ''), RangeError);
  assert.throws(() => encodeStream(OP.Stdout, new Uint8Array(15), 0n, ''), RangeError);
  assert.equal(encodeUpload(sid, 3n, new Uint8Array(UPLOAD_CHUNK_MAX)).length, FRAME_MAX);
  assert.equal(encodeUpload(sid, 3n, '')[0], OP.UploadChunk);
});

test('JSON numbers beyond 2^53 read and write exactly; other text is untouched', () => {
  const cases = [
    ['{"next_seq":1152921504606846979}', { next_seq: 1152921504606846979n }],
    ['[18446744073709551615,-9223372036854775808]', [18446744073709551615n, -9223372036854775808n]],
    ['{"a":"1152921504606846979","b":9007199254740991}', { a: '1152921504606846979', b: 9007199254740991 }],
    ['{"s":"x\\"1234567890123456789","n":12345678901234567.5}', { s: 'x"1234567890123456789', n: 12345678901234567.5 }],
    ['{"#u64#":"#u64#1","n":1234567890123456789}', { '#u64#': '#u64#1', n: 1234567890123456789n }],
    ['null', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseJson(text), want, text);
  assert.equal(stringifyJson({ since_seq: 2n ** 63n + 1n, a: [1, undefined, 'x'], skip: undefined }),
    '{"since_seq":9223372036854775809,"a":[1,null,"x"]}');
});

test('ids and byte texts', () => {
  const u = '00010203-0405-0607-0809-0a0b0c0d0e0f';
  assert.equal(bytesToUuid(sid), u);
  assert.deepEqual(Array.from(uuidToBytes(u)), Array.from(sid));
  assert.deepEqual(Array.from(uuidToBytes(u.toUpperCase())), Array.from(sid));
  assert.throws(() => uuidToBytes('0001'), /not a UUID/);
  assert.deepEqual(Array.from(b64ToBytes('aGkNCg==')), [104, 105, 13, 10]);
  assert.deepEqual(Array.from(hexToBytes('00ff10')), [0, 255, 16]);
  assert.throws(() => hexToBytes('0g'), /not hex/);
});

// The C++ side's own frames, written and read by the runner's and the hub's code.
const tool = process.env.WEB_FRAME_TOOL;
const noTool = tool ? false : 'WEB_FRAME_TOOL is not set (the ctest run sets it)';

function runTool(mode, input) {
  const r = spawnSync(tool, [mode], { input, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim().split('\n');
}

test('frames the runner and the hub write decode as the page expects', { skip: noTool }, () => {
  const frames = Object.fromEntries(runTool('emit').map((l) => l.split(' ')).map(([n, h]) => [n, hexToBytes(h)]));
  const out = decodeStream(frames.stdout_big_seq);
  assert.equal(out.op, OP.Stdout);
  assert.equal(bytesToUuid(out.sid), '00010203-0405-0607-0809-0a0b0c0d0e0f');
  assert.equal(out.seq, 2n ** 63n + 5n);
  assert.equal(new TextDecoder().decode(out.payload), 'hi\r\n');

  const gfx = decodeStream(frames.graphics_empty);
  assert.equal(frames.graphics_empty.length, HEADER_LEN);
  assert.deepEqual([gfx.op, gfx.seq, gfx.payload.length], [OP.Graphics, 2n ** 64n - 1n, 0]);

  assert.equal(frames.stdout_max.length, FRAME_MAX);
  assert.equal(decodeStream(frames.stdout_max).payload.length, UPLOAD_CHUNK_MAX);

  const att = decodeJson(frames.attached);
  assert.equal(att.op, OP.Control);
  assert.equal(att.json.op, 'attached');
  assert.equal(att.json.id, 123 * 2 ** 32 + 9);
  assert.equal(att.json.next_seq, 2n ** 60n + 3n);
  assert.equal(att.json.base_seq, 2n ** 60n);
  assert.deepEqual(att.json.effective_size, { cols: 100, rows: 30 });
  assert.deepEqual(Array.from(b64ToBytes(att.json.snapshot_b64)), [104, 105, 13, 10]);

  const err = decodeJson(frames.error).json;
  assert.deepEqual([err.op, err.id, err.code], ['error', 42, 'session_gone']);

  const pres = decodeJson(frames.presence);
  assert.equal(pres.op, OP.Event);
  assert.equal(pres.json.ev, 'presence');
  assert.equal(pres.json.views[0].is_size_owner, true);

  const ren = decodeJson(frames.hub_renamed);
  assert.equal(ren.op, OP.ControlEvent);
  assert.deepEqual(ren.json, { ev: 'hub_renamed', hub: { name: 'Žluťoučký kůň', name_default: 'host', name_custom: true, renamable: true } });
});

test('frames the page writes read on the C++ side as meant', { skip: noTool }, () => {
  const view = '20212223-2425-2627-2829-2a2b2c2d2e2f';
  const big = 2n ** 60n + 4n;
  const frames = [
    encodeStream(OP.Stdin, sid, 0n, 'echo hi\r'),
    encodeJson(OP.Resize, { session_id: bytesToUuid(sid), cols: 120, rows: 40, view_id: view }),
    encodeJson(OP.Resize, { session_id: bytesToUuid(sid), cols: 80, rows: 24, view_id: null }),
    encodeUpload(sid, 2n ** 53n + 1n, new Uint8Array([1, 2, 3])),
    encodeJson(OP.Control, { op: 'attach', id: 5 * 2 ** 32 + 1, session_id: bytesToUuid(sid), since_seq: big,
      label: 'web', kind: 'browser', access: 'rw', client_tab: 'tab', client_load: 2 }),
    encodeJson(OP.Control, { op: 'attach', id: 7, session_id: bytesToUuid(sid), since_seq: null,
      label: 'web', kind: 'browser', access: 'ro', client_tab: 'tab', client_load: 1 }),
    encodeJson(OP.Control, { op: 'detach', id: 8, session_id: bytesToUuid(sid), view_id: view }),
    encodeJson(OP.Control, { op: 'list', id: 9 }),
    new Uint8Array([OP.UploadChunk, ...new Uint8Array(23)]),
  ];
  const lines = runTool('decode', frames.map((f) => `${toHex(f)}\n`).join(''));
  assert.deepEqual(lines, [
    `input ${bytesToUuid(sid)} ${toHex(new TextEncoder().encode('echo hi\r'))}`,
    `resize ${bytesToUuid(sid)} 120 40 ${view}`,
    `resize ${bytesToUuid(sid)} 80 24 -`,
    `upload ${bytesToUuid(sid)} ${2n ** 53n + 1n} 010203`,
    `request attach ${5 * 2 ** 32 + 1} ${big} 2`,
    'request attach 7 - 1',
    'request detach 8',
    'request list 9',
    'ignored 5 24',
  ]);
});
