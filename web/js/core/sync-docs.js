// The synchronisation state of the per-user documents the hub keeps: what
// was last sent or confirmed (the merge base), what waits to be sent, the
// first put not yet seen again, and the hub's version as last heard.

export const SYNC_RECORD_MAX = 240 * 1024;

const fresh = () => ({
  version: null, lastSent: '', pending: null, unconfirmed: null, noBase: false, at: null, after: null,
  owner: null, tentative: false, quiet: false, putBeforeDrop: false,
});
const sameOwner = (a, b) => !!a && !!b && a.hub === b.hub && a.user === b.user;
const isVersion = (v) => Number.isSafeInteger(v) && v >= 0;

export class SyncDocs {
  constructor(io) {
    this.io = io;
    this.docs = new Map();
    this.suppress = 0;
  }

  st(name) {
    if (!this.docs.has(name)) this.docs.set(name, fresh());
    return this.docs.get(name);
  }

  versionOf(name) { return this.docs.get(name)?.version ?? null; }
  lastSentOf(name) { return this.docs.get(name)?.lastSent ?? ''; }
  pendingOf(name) { return this.docs.get(name)?.pending ?? null; }

  unsaved() {
    for (const s of this.docs.values()) if (s.pending != null || s.unconfirmed) return true;
    return false;
  }

  suppressed(fn) {
    this.suppress++;
    try {
      return fn();
    } finally {
      this.suppress--;
    }
  }

  // Sends a changed document, or keeps it until a version and a channel are
  // known. Answers what happened: "suppressed", "pending", "same", "too_big"
  // or "sent".
  push(name, text) {
    if (this.suppress) return 'suppressed';
    const s = this.st(name);
    if (s.version == null || !this.io.canSend()) {
      s.pending = text;
      this.io.onBase?.(name);
      return 'pending';
    }
    if (text === s.lastSent) {
      s.pending = null;
      return 'same';
    }
    if (this.io.fits && !this.io.fits(name, text)) return 'too_big';
    const first = !s.unconfirmed;
    if (first) s.unconfirmed = { base: s.lastSent, first: text, at: s.version };
    s.lastSent = text;
    s.pending = null;
    this.io.send({ op: 'put_workspace', name, base_version: s.version, workspace: text }, first);
    this.io.onBase?.(name);
    return 'sent';
  }

  classify(name, version, body, showsAlready = () => false) {
    const s = this.st(name);
    if (s.version != null && version <= s.version) return 'stale';
    const u = s.unconfirmed;
    if (body !== '' && (body === s.lastSent || body === u?.first
      || (u && body === u.base && u.at != null && version <= u.at + 1))) return 'echo';
    if (body !== '' && showsAlready(body)) return 'same';
    if (body === '') return 'seed';
    return 'apply';
  }

  // A hub text that reads as equal to one of this page's own texts is
  // replaced by that text, so formatting does not defeat the echo test.
  asOwn(name, body, same) {
    const s = this.st(name);
    if (body === '' || body == null) return body;
    if (s.lastSent && same(body, s.lastSent)) return s.lastSent;
    if (s.unconfirmed && same(body, s.unconfirmed.first)) return s.unconfirmed.first;
    return body;
  }

  raceBase(name, version) {
    const u = this.docs.get(name)?.unconfirmed;
    return u && u.at != null && version === u.at + 1 ? u.base : null;
  }

  mergeBase(name, version) {
    const s = this.st(name);
    if (s.noBase) return null;
    if (s.unconfirmed) return this.raceBase(name, version);
    if (s.after != null && version <= s.after) return null;
    return s.pending != null ? s.lastSent : null;
  }

  markVersion(name, version) {
    const s = this.st(name);
    s.version = version;
    s.at = version;
    s.noBase = false;
  }

  markEcho(name, version, text) {
    const s = this.st(name);
    this.markVersion(name, version);
    if (text !== s.lastSent && s.unconfirmed) {
      // an earlier text of ours came back while later changes went out
      s.pending = s.lastSent;
      s.lastSent = text;
    }
    s.unconfirmed = null;
    s.putBeforeDrop = false;
    s.quiet = false;
    this.sendPending(name);
  }

  markSame(name, version, text) {
    const s = this.st(name);
    this.markVersion(name, version);
    Object.assign(s, { lastSent: text, pending: null, unconfirmed: null, putBeforeDrop: false, quiet: false });
  }

  markSeed(name, version) {
    const s = this.st(name);
    this.markVersion(name, version);
    Object.assign(s, { lastSent: '', unconfirmed: null, putBeforeDrop: false, quiet: false });
  }

  markApplied(name, version, text, lost = false) {
    const s = this.st(name);
    const dropped = s.putBeforeDrop && !s.quiet;
    this.markVersion(name, version);
    Object.assign(s, { lastSent: text, pending: null, unconfirmed: null, putBeforeDrop: false, quiet: false });
    if (dropped || lost) this.io.onLost?.(name, { dropped, lost });
  }

  sendPending(name) {
    const s = this.st(name);
    if (s.pending != null) return this.push(name, s.pending);
    return null;
  }

  // Whose document this is; a different owner forgets the sync state.
  own(name, owner) {
    const s = this.st(name);
    const changed = !!s.owner && !sameOwner(s.owner, owner);
    if (changed) {
      Object.assign(s, { lastSent: '', unconfirmed: null, noBase: true, after: null, quiet: false, putBeforeDrop: false });
      s.version = null;
      this.io.onBase?.(name);
    }
    s.owner = { hub: owner.hub, user: owner.user };
    s.tentative = false;
    return changed;
  }

  // The sync record kept beside the local copy, or null when none fits.
  record(name, text) {
    const s = this.docs.get(name);
    if (!s?.owner || !s.owner.user) return null;
    const at = s.version ?? s.at;
    if (!isVersion(at)) return null;
    const rec = { owner: { ...s.owner }, at, base: s.lastSent === text ? null : s.lastSent,
      sent: s.unconfirmed ? { ...s.unconfirmed } : null };
    const size = new TextEncoder().encode(`${text}${rec.base ?? ''}${rec.sent?.base ?? ''}${rec.sent?.first ?? ''}`).length;
    return size <= SYNC_RECORD_MAX ? rec : null;
  }

  restore(name, record, text) {
    const s = fresh();
    this.docs.set(name, s);
    const ok = record && typeof record === 'object' && record.owner && typeof record.owner.hub === 'string'
      && typeof record.owner.user === 'string' && record.owner.user !== '' && isVersion(record.at)
      && (record.base == null || typeof record.base === 'string')
      && (record.sent == null || (typeof record.sent.base === 'string' && typeof record.sent.first === 'string'
        && (record.sent.at == null || isVersion(record.sent.at))));
    if (!ok) {
      s.noBase = true;
      return false;
    }
    Object.assign(s, { owner: { ...record.owner }, tentative: true, at: record.at, after: record.at,
      lastSent: record.base ?? text, unconfirmed: record.sent ? { ...record.sent } : null, quiet: !!record.sent });
    if (s.lastSent !== text) s.pending = text;
    return true;
  }

  // The document is left: nothing pending or unconfirmed and no merge base.
  drop(name) {
    const names = name ? [name] : [...this.docs.keys()];
    for (const n of names) {
      const owner = this.docs.get(n)?.owner ?? null;
      this.docs.set(n, { ...fresh(), owner, noBase: true });
      this.io.onBase?.(n);
    }
  }

  // The control channel dropped: versions are learnt again; pending and
  // unconfirmed changes stay.
  clear() {
    for (const s of this.docs.values()) {
      if (s.unconfirmed && !s.quiet) s.putBeforeDrop = true;
      s.version = null;
    }
  }
}
