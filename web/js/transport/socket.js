// The WebSocket transport of the networked editions: subprotocol brisel.v1,
// binary frames as array buffers, jittered doubling backoff.
import { CLOSE_ROLE_CHANGED } from '../brisel.js';
import { Channel, RECONNECT_START_MS, RECONNECT_CAP_MS, nextBackoff, tlsHandshakeFailed } from './channel.js';

export class SocketChannel extends Channel {
  constructor(url, { WebSocketImpl = globalThis.WebSocket, random = Math.random } = {}) {
    super();
    this.url = url;
    this.ws = null;
    this.backoffMs = RECONNECT_START_MS;
    this.retry = null;
    this.stopped = false;
    this.WebSocketImpl = WebSocketImpl;
    this.random = random;
  }

  connect() {
    clearTimeout(this.retry);
    this.retry = null;
    let opened = false;
    const ws = new this.WebSocketImpl(this.url, 'brisel.v1');
    ws.binaryType = 'arraybuffer';
    this.ws = ws;
    ws.onopen = () => {
      opened = true;
      this.backoffMs = RECONNECT_START_MS;
      console.info('brisel: ws connected', this.url);
      this.dispatchEvent(new Event('open'));
    };
    ws.onerror = () => {
      console.warn('brisel: ws error — connection failed (see the Network panel for the cause)', this.url);
    };
    ws.onmessage = (e) => this.dispatchEvent(new CustomEvent('message', { detail: e.data }));
    ws.onclose = (e) => {
      if (this.ws === ws) this.ws = null;
      this.dispatchEvent(new CustomEvent('close', { detail: { code: e.code, reason: e.reason } }));
      if (this.stopped) return;
      if (opened && e.code === CLOSE_ROLE_CHANGED) {
        this.backoffMs = RECONNECT_START_MS;
        console.info('brisel: ws closed, the role changed — reconnecting now');
        this.connect();
        return;
      }
      if (!opened) {
        let line = `brisel: ws failed to connect (code ${e.code}`;
        if (e.reason) line += `, reason: ${e.reason}`;
        line += ')';
        if (String(this.url).startsWith('wss:')) {
          line += ' — if the gateway restarted with a new self-signed cert, open the https URL and re-accept it';
        }
        console.warn(line);
        if (e.code === 1015) tlsHandshakeFailed(this.url);
      }
      const delay = Math.min(this.backoffMs, RECONNECT_CAP_MS) * (0.5 + this.random() * 0.5);
      this.backoffMs = nextBackoff(this.backoffMs);
      console.info(`brisel: ws closed, reconnecting in ~${Math.round(delay)}ms`);
      this.retry = setTimeout(() => this.connect(), delay);
    };
  }

  stop() {
    this.stopped = true;
    clearTimeout(this.retry);
    this.retry = null;
    const ws = this.ws;
    this.ws = null;
    if (ws) {
      ws.onopen = ws.onclose = ws.onerror = ws.onmessage = null;
      try { ws.close(); } catch { /* already gone */ }
    }
  }

  resume() {
    this.stopped = false;
    this.backoffMs = RECONNECT_START_MS;
    this.connect();
  }

  reconnectNow() {
    const s = this.ws?.readyState;
    if (s === 0 || s === 1) return;
    this.backoffMs = RECONNECT_START_MS;
    this.connect();
  }

  send(bytes) {
    if (this.ws?.readyState === 1) this.ws.send(bytes);
  }

  get bufferedAmount() { return this.ws?.bufferedAmount ?? 0; }

  isOpen() { return this.ws?.readyState === 1; }
}
