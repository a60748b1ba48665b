// The in-process transport: page commands of the desktop shell (or of the
// test shell, which offers the same global interface).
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

// One leg: open with brisel_open, frames up with brisel_send in order, frames
// down through a shell channel.
export class IpcChannel extends EventTarget {
  constructor(url) {
    super();
    this.url = url;
    this.connId = null;
    this.stopped = false;
    this.retry = null;
    this.pending = Promise.resolve();
    this.buffered = 0;
  }

  async connect() {
    clearTimeout(this.retry);
    const shell = shellBridge();
    if (!shell) {
      console.error('brisel: the in-process transport was selected outside the desktop app');
      return;
    }
    const { kind, runner, role } = legParams(this.url, globalThis.location?.origin);
    const onFrame = shell.channel((bytes) => {
      this.dispatchEvent(new CustomEvent('message', { detail: bytes }));
    });
    try {
      this.connId = await shell.invoke('brisel_open', { kind, runner, role, onFrame });
      console.info('brisel: ipc connected', kind, runner || '(control)');
      this.dispatchEvent(new Event('open'));
    } catch (e) {
      console.error('brisel: ipc open failed', e);
      this.dispatchEvent(new Event('close'));
      if (!this.stopped) this.retry = setTimeout(() => this.connect(), 500);
    }
  }

  send(bytes) {
    if (this.connId == null) return;
    const conn = this.connId;
    this.buffered += bytes.length;
    const data = Array.from(bytes);
    this.pending = this.pending
      .then(() => invoke('brisel_send', { conn, data }))
      .catch((e) => console.warn('brisel: ipc send failed', e))
      .finally(() => { this.buffered -= bytes.length; });
  }

  stop() {
    this.stopped = true;
    clearTimeout(this.retry);
    const conn = this.connId;
    this.connId = null;
    if (conn != null) invoke('brisel_close', { conn }).catch(() => {});
  }

  isOpen() { return this.connId != null; }
}
