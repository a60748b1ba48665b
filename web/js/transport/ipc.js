// The in-process transport: page commands of the desktop shell (or of the
// test shell, which offers the same global interface).
import { Channel } from './channel.js';

export const RETRY_MS = 500;

export function shellBridge() {
  return globalThis.__BRISEL_SHELL__ || null;
}

export function invoke(cmd, args = {}) {
  const shell = shellBridge();
  if (!shell) throw new Error(`brisel: invoke(${cmd}) was called outside the desktop app`);
  return shell.invoke(cmd, args);
}

// kind, runner and role of a leg, from the address the page would use for a
// WebSocket leg; only its path and query are read.
export function legParams(url, origin = 'http://localhost') {
  let u;
  try {
    u = new URL(url, origin);
  } catch {
    return { kind: String(url).includes('control') ? 'control' : 'ws', runner: '', role: 'full' };
  }
  return {
    kind: u.pathname.includes('control') ? 'control' : 'ws',
    runner: u.searchParams.get('runner') ?? '',
    role: u.searchParams.get('role') ?? 'full',
  };
}

// One leg: opened with brisel_open, frames up with brisel_send in order,
// frames down through a shell channel. Once open it reports no "close".
export class IpcChannel extends Channel {
  constructor(url) {
    super();
    this.url = url;
    this.connId = null;
    this.stopped = false;
    this.retry = null;
    this.pending = Promise.resolve();
    this.buffered = 0;
    this.opening = false;
    this.onPageHide = null;
  }

  async connect() {
    clearTimeout(this.retry);
    this.retry = null;
    const shell = shellBridge();
    if (!shell) {
      console.error('brisel: the in-process transport was selected outside the desktop app');
      return;
    }
    if (this.opening || this.connId != null) return;
    this.opening = true;
    const { kind, runner, role } = legParams(this.url, globalThis.location?.origin);
    // The hub may send its first frames before the open is answered: they
    // wait for the answer and go out after "open".
    let early = [];
    let conn = null;
    const onFrame = shell.channel((bytes) => {
      if (early) early.push(bytes);
      else if (this.connId === conn) this.dispatchEvent(new CustomEvent('message', { detail: bytes }));
    });
    try {
      conn = await shell.invoke('brisel_open', { kind, runner, role, onFrame });
    } catch (e) {
      this.opening = false;
      console.error('brisel: ipc open failed', e);
      this.dispatchEvent(new Event('close'));
      if (!this.stopped) this.retry = setTimeout(() => this.connect(), RETRY_MS);
      return;
    }
    this.opening = false;
    const held = early;
    early = null;
    if (this.stopped) {
      // Stopped while the leg was opening: close it at once, report nothing.
      Promise.resolve().then(() => shell.invoke('brisel_close', { conn })).catch(() => {});
      return;
    }
    this.connId = conn;
    if (typeof globalThis.addEventListener === 'function') {
      this.onPageHide = () => this.stop();
      globalThis.addEventListener('pagehide', this.onPageHide);
    }
    console.info('brisel: ipc connected', kind, runner || '(control)');
    this.dispatchEvent(new Event('open'));
    for (const bytes of held) {
      if (this.connId !== conn) break;
      this.dispatchEvent(new CustomEvent('message', { detail: bytes }));
    }
  }

  send(bytes) {
    if (this.connId == null) return;
    const conn = this.connId;
    const n = bytes.length;
    this.buffered += n;
    const data = Array.from(bytes);
    this.pending = this.pending
      .then(() => invoke('brisel_send', { conn, data }))
      .catch((e) => console.warn('brisel: ipc send failed', e))
      .finally(() => { this.buffered -= n; });
  }

  stop() {
    this.stopped = true;
    clearTimeout(this.retry);
    this.retry = null;
    if (this.onPageHide) globalThis.removeEventListener?.('pagehide', this.onPageHide);
    this.onPageHide = null;
    const conn = this.connId;
    this.connId = null;
    if (conn != null) {
      try {
        Promise.resolve(invoke('brisel_close', { conn })).catch(() => {});
      } catch {
        // outside the shell there is nothing to close
      }
    }
  }

  resume() {
    this.stopped = false;
    this.connect();
  }

  reconnectNow() {
    if (this.connId == null && !this.stopped) this.connect();
  }

  get bufferedAmount() { return this.buffered; }

  isOpen() { return this.connId != null; }
}
