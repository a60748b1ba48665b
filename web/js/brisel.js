// The page's frame codec: one binary frame per message, a tag byte first.
export const OP = Object.freeze({
  Stdout: 0, Stdin: 1, Event: 2, Control: 3, Resize: 4, UploadChunk: 5, Graphics: 6,
  ControlHello: 16, ControlEvent: 17,
});
export const HEADER_LEN = 25;
export const FRAME_MAX = 65519;

const enc = new TextEncoder();
const dec = new TextDecoder();

export function encodeJson(op, obj) {
  const body = enc.encode(JSON.stringify(obj));
  const out = new Uint8Array(body.length + 1);
  out[0] = op;
  out.set(body, 1);
  return out;
}

export function decodeJson(buf) {
  const b = buf instanceof Uint8Array ? buf : new Uint8Array(buf);
  return { op: b[0], json: JSON.parse(dec.decode(b.subarray(1))) };
}

export function opcodeOf(buf) {
  const b = buf instanceof Uint8Array ? buf : new Uint8Array(buf);
  return b.length ? b[0] : undefined;
}
