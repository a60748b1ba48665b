// Request ids and the waiters of the page's requests on runner links. Every
// waiter settles on its reply, its time limit or the loss of its link.
import { t } from './i18n.js';

export const RUNNER_ASKS_MAX = 32;
export const UPLOAD_WAIT_MS = 60_000;
export const START_WAIT_MS = 120_000;
const TWO32 = 2 ** 32;
const MINTED_MAX = 4096;

export function requestTag(clientTab) {
  let h = 0;
  for (const ch of String(clientTab)) h = (Math.imul(h, 31) + ch.charCodeAt(0)) >>> 0;
  return (h % 1048576) * TWO32;
}

// Refusal text of an error reply: its code's catalogue text with its string
// parameters, else its message.
export function errorText(reply) {
  const msg = typeof reply?.message === 'string' ? reply.message : '';
  const code = reply?.code;
  if (typeof code !== 'string' || !/^[a-z_]+$/.test(code)) return msg;
  const params = {};
  if (reply.params && typeof reply.params === 'object') {
    for (const [k, v] of Object.entries(reply.params)) if (typeof v === 'string') params[k] = v;
  }
  return t(`runnerError.${code}`, params, msg);
}

export class Requests {
  constructor({ clientTab, setTimer = setTimeout, clearTimer = clearTimeout } = {}) {
    this.tag = requestTag(clientTab ?? Math.random().toString(36));
    this.n = 0;
    this.minted = new Set();
    // Called as plain functions: a browser's timer functions refuse another `this`.
    this.setTimer = (fn, ms) => setTimer(fn, ms);
    this.clearTimer = (id) => clearTimer(id);
    this.asks = new Map();      // rid:id -> {resolve, timer}
    this.uploads = new Map();   // rid:id -> {resolve, reject, timer}
    this.starts = new Map();    // rid#id -> {onSpawned, onError, respawnOf, timer}
  }

  nextId() {
    const id = this.tag + ++this.n;
    this.minted.add(id);
    if (this.minted.size > MINTED_MAX) this.minted.delete(this.minted.values().next().value);
    return id;
  }

  // Only ids this page minted are its own: a tag shared with another tab is
  // not enough.
  isMine(id) {
    return typeof id === 'number' && Math.floor(id / TWO32) * TWO32 === this.tag && this.minted.has(id);
  }

  // The reply of one ask, or null when the link is not open, the link goes
  // or the time runs out.
  ask(rid, conn, request, waitMs) {
    if (!conn?.isOpen()) return Promise.resolve(null);
    const id = this.nextId();
    const key = `${rid}:${id}`;
    return new Promise((resolve) => {
      const timer = this.setTimer(() => {
        if (this.asks.get(key)?.resolve === resolve) this.asks.delete(key);
        resolve(null);
      }, waitMs);
      this.asks.set(key, { resolve, timer });
      while (this.asks.size > RUNNER_ASKS_MAX) {
        // the oldest loses its waiter; its promise resolves null at its time limit
        this.asks.delete(this.asks.keys().next().value);
      }
      conn.sendControl({ ...request, id });
    });
  }

  awaitReply(rid, conn, request, timeout = UPLOAD_WAIT_MS) {
    if (!conn?.isOpen()) return Promise.reject(new Error('runner not connected'));
    const id = this.nextId();
    const key = `${rid}:${id}`;
    return new Promise((resolve, reject) => {
      const timer = this.setTimer(() => {
        this.uploads.delete(key);
        reject(new Error('no reply from the runner'));
      }, timeout);
      this.uploads.set(key, { resolve, reject, timer });
      conn.sendControl({ ...request, id });
    });
  }

  // A request answered by "spawned": the start settles on it, on an error
  // reply, on link loss or after its time limit.
  start(rid, conn, request, { onSpawned, onError, respawnOf } = {}, timeout = START_WAIT_MS) {
    if (!conn?.isOpen()) {
      onError?.(t('common.connectionLost', null, 'connection lost'));
      return null;
    }
    const id = this.nextId();
    const key = `${rid}#${id}`;
    const timer = this.setTimer(() => {
      if (!this.starts.delete(key)) return;
      onError?.(t('statusBar.noAnswer', null, 'no answer from the machine'));
    }, timeout);
    this.starts.set(key, { onSpawned, onError, respawnOf, timer });
    conn.sendControl({ ...request, id });
    return id;
  }

  // Hands a reply to its waiter; true when a waiter took it.
  settle(rid, j) {
    if (!j || typeof j.op !== 'string') return false;
    const key = `${rid}:${j.id}`;
    const ask = this.asks.get(key);
    if (ask && ['ok', 'error', 'quote_inserted', 'file_located'].includes(j.op)) {
      this.asks.delete(key);
      this.clearTimer(ask.timer);
      ask.resolve(j);
      return true;
    }
    const up = this.uploads.get(key);
    if (up && ['upload_ready', 'upload_done', 'ok', 'error'].includes(j.op)) {
      this.uploads.delete(key);
      this.clearTimer(up.timer);
      if (j.op === 'error') up.reject(new Error(errorText(j) || 'failed'));
      else up.resolve(j);
      return true;
    }
    const skey = `${rid}#${j.id}`;
    const st = this.starts.get(skey);
    if (st && (j.op === 'ok' || j.op === 'spawned' || j.op === 'error')) {
      this.starts.delete(skey);
      this.clearTimer(st.timer);
      if (j.op === 'spawned') st.onSpawned?.(j.session_id);
      else if (j.op === 'error') st.onError?.(errorText(j) || t('common.spawnFailed', null, 'spawn failed'), j.code);
      return true;
    }
    return false;
  }

  hasStart(rid, id) { return this.starts.has(`${rid}#${id}`); }

  // The link of a runner went: every waiter on it settles now.
  linkLost(rid) {
    for (const [key, a] of this.asks) {
      if (!key.startsWith(`${rid}:`)) continue;
      this.asks.delete(key);
      this.clearTimer(a.timer);
      a.resolve(null);
    }
    for (const [key, u] of this.uploads) {
      if (!key.startsWith(`${rid}:`)) continue;
      this.uploads.delete(key);
      this.clearTimer(u.timer);
      u.reject(new Error('connection lost'));
    }
    for (const [key, s] of this.starts) {
      if (!key.startsWith(`${rid}#`)) continue;
      this.starts.delete(key);
      this.clearTimer(s.timer);
      s.onError?.(t('common.connectionLost', null, 'connection lost'));
    }
  }
}
