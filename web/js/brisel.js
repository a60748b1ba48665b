// The page's frame codec: one binary frame per message, a tag byte first.
// Stream frames carry a 16-byte id and a 64-bit big-endian number before the
// payload; JSON frames carry the UTF-8 text of one JSON value.
export const OP = Object.freeze({
  Stdout: 0, Stdin: 1, Event: 2, Control: 3, Resize: 4, UploadChunk: 5, Graphics: 6,
  ControlHello: 16, ControlEvent: 17,
});
export const HEADER_LEN = 25;
// 65,535 less the 16 bytes of a sealed frame's tag: the same bound everywhere.
export const FRAME_MAX = 65519;
export const UPLOAD_CHUNK_MAX = FRAME_MAX - HEADER_LEN;
export const CLOSE_ROLE_CHANGED = 4409;

const enc = new TextEncoder();
const dec = new TextDecoder();
const U64_MAX = (1n << 64n) - 1n;

export function asBytes(buf) {
  if (buf instanceof Uint8Array) return buf;
  if (ArrayBuffer.isView(buf)) return new Uint8Array(buf.buffer, buf.byteOffset, buf.byteLength);
  return new Uint8Array(buf);
}

// A sequence number as an exact unsigned 64-bit value.
export function toU64(seq) {
  const v = typeof seq === 'bigint' ? seq : BigInt(seq ?? 0);
  if (v < 0n || v > U64_MAX) throw new RangeError(`brisel: sequence number out of range: ${v}`);
  return v;
}

export function encodeStream(op, sid16, seq, payload) {
  const body = payload == null ? new Uint8Array(0) : typeof payload === 'string' ? enc.encode(payload) : asBytes(payload);
  const sid = asBytes(sid16);
  if (sid.length !== 16) throw new RangeError('brisel: a stream id has 16 bytes');
  const out = new Uint8Array(HEADER_LEN + body.length);
  out[0] = op;
  out.set(sid, 1);
  new DataView(out.buffer).setBigUint64(17, toU64(seq), false);
  out.set(body, HEADER_LEN);
  return out;
}

export function encodeUpload(uploadId, seq, bytes) {
  return encodeStream(OP.UploadChunk, uploadId, seq, bytes);
}

export function decodeStream(buf) {
  const b = asBytes(buf);
  if (b.length < HEADER_LEN) throw new Error('brisel: short frame');
  const seq = new DataView(b.buffer, b.byteOffset, b.byteLength).getBigUint64(17, false);
  return { op: b[0], sid: b.subarray(1, 17), seq, payload: b.subarray(HEADER_LEN) };
}

// JSON text with BigInt values written as exact integers.
export function stringifyJson(v) {
  if (typeof v === 'bigint') return v.toString();
  if (v === null || typeof v !== 'object') {
    const s = JSON.stringify(v);
    return s === undefined ? 'null' : s;
  }
  if (typeof v.toJSON === 'function') return stringifyJson(v.toJSON());
  if (Array.isArray(v)) {
    return `[${v.map((x) => (x === undefined || typeof x === 'function' ? 'null' : stringifyJson(x))).join(',')}]`;
  }
  const parts = [];
  for (const k of Object.keys(v)) {
    const x = v[k];
    if (x === undefined || typeof x === 'function' || typeof x === 'symbol') continue;
    parts.push(`${JSON.stringify(k)}:${stringifyJson(x)}`);
  }
  return `{${parts.join(',')}}`;
}

// JSON.parse, except that integers beyond 2^53 read as exact BigInts (the
// sequence numbers of attach replies). Texts without a 16-digit run take the
// plain path.
export function parseJson(text) {
  if (!/\d{16}/.test(text)) return JSON.parse(text);
  let marker = '#u64#';
  while (text.includes(marker)) marker += '#';
  let out = '';
  let last = 0;
  let found = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 34) { // a string: skip to its closing quote
      for (i++; i < text.length; i++) {
        const d = text.charCodeAt(i);
        if (d === 92) i++;
        else if (d === 34) break;
      }
      continue;
    }
    if (c === 45 || (c >= 48 && c <= 57)) {
      let j = i + 1;
      while (j < text.length && /[0-9.eE+-]/.test(text[j])) j++;
      const tok = text.slice(i, j);
      if (/^-?\d{16,}$/.test(tok) && !Number.isSafeInteger(Number(tok))) {
        out += `${text.slice(last, i)}"${marker}${tok}"`;
        last = j;
        found = true;
      }
      i = j - 1;
    }
  }
  if (!found) return JSON.parse(text);
  out += text.slice(last);
  return JSON.parse(out, (_k, v) => (typeof v === 'string' && v.startsWith(marker) ? BigInt(v.slice(marker.length)) : v));
}

export function encodeJson(op, obj) {
  const body = enc.encode(stringifyJson(obj));
  const out = new Uint8Array(body.length + 1);
  out[0] = op;
  out.set(body, 1);
  return out;
}

export function decodeJson(buf) {
  const b = asBytes(buf);
  return { op: b[0], json: parseJson(dec.decode(b.subarray(1))) };
}

export function opcodeOf(buf) {
  const b = asBytes(buf);
  return b.length ? b[0] : undefined;
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

export function toHex(bytes) {
  let s = '';
  for (const x of asBytes(bytes)) s += HEX[x];
  return s;
}

export function hexToBytes(h) {
  const s = String(h);
  if (s.length % 2 || /[^0-9a-fA-F]/.test(s)) throw new Error('brisel: not hex text');
  const out = new Uint8Array(s.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(s.substr(i * 2, 2), 16);
  return out;
}

export function bytesToUuid(b) {
  const h = toHex(asBytes(b).subarray(0, 16));
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20, 32)}`;
}

export function uuidToBytes(u) {
  const h = String(u).replace(/-/g, '');
  if (h.length !== 32) throw new Error('brisel: not a UUID');
  return hexToBytes(h);
}

export function b64ToBytes(s) {
  const bin = atob(String(s));
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}
