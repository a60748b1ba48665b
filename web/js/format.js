// Paths, sizes, times and targets as the page shows them.
const ACRONYMS = { claude: 'CLD', codex: 'CDX', aider: 'AID', shell: 'SH' };

export function typeAcronym(type) {
  if (!type) return '';
  const t = String(type);
  if (Object.hasOwn(ACRONYMS, t)) return ACRONYMS[t];
  return t.replace(/[^A-Za-z0-9]/g, '').slice(0, 3).toUpperCase();
}

export function stripVerbatimPrefix(p) {
  const s = String(p ?? '');
  if (/^\\\\\?\\UNC\\/i.test(s)) return `\\\\${s.slice(8)}`;
  if (s.startsWith('\\\\?\\')) return s.slice(4);
  return s;
}

const windowsShaped = (p) => /^[A-Za-z]:/.test(p) || p.includes('\\');

export function underRoot(path, root) {
  let p = stripVerbatimPrefix(path);
  let r = stripVerbatimPrefix(root);
  if (p === r) return true;
  if (windowsShaped(r)) {
    p = p.toLowerCase();
    r = r.toLowerCase();
  }
  r = r.replace(/[\\/]+$/, '');
  if (p === r) return true;
  return p.startsWith(`${r}/`) || p.startsWith(`${r}\\`);
}

export function pathKey(p) {
  return stripVerbatimPrefix(p).replace(/\\/g, '/').replace(/\/+$/, '');
}

export function baseName(cwd) {
  const parts = String(cwd ?? '').replace(/[\\/]+$/, '').split(/[\\/]/);
  return parts.at(-1) ?? '';
}

export function shortSid(sid) {
  return String(sid ?? '').replace(/-/g, '').slice(-8);
}

const segs = (p) => String(p).replace(/[\\/]+$/, '').split(/[\\/]+/).filter(Boolean);
const winShape = (p) => /^[A-Za-z]:/.test(p) ? 'drive' : /^\\\\[^\\]/.test(p) ? 'unc' : null;

export function pathSegments(cwd, home) {
  const path = String(cwd ?? '');
  const parts = segs(path);
  if (home) {
    const h = segs(home);
    const shape = winShape(path);
    const homeShape = winShape(String(home));
    let under = false;
    if (shape || homeShape) {
      under = shape === homeShape && h.length >= 2 && h.length <= parts.length
        && h.every((x, i) => x.toLowerCase() === parts[i].toLowerCase());
    } else {
      under = path.startsWith('/') && String(home).startsWith('/') && h.length <= parts.length
        && h.every((x, i) => x === parts[i]);
    }
    if (under) return ['~', ...parts.slice(h.length)];
  }
  const backslash = path.includes('\\');
  if (!backslash && parts.length >= 2 && (parts[0] === 'home' || parts[0] === 'Users')) return ['~', ...parts.slice(2)];
  if (backslash && parts.length >= 3 && parts[1].toLowerCase() === 'users') return ['~', ...parts.slice(3)];
  return parts;
}

export function shortenPath(cwd, home, keepTail = 2) {
  const keep = Math.max(1, keepTail);
  const path = String(cwd ?? '');
  const sep = path.includes('\\') && !path.includes('/') ? '\\' : '/';
  const parts = pathSegments(path, home);
  if (parts.length <= keep + 1) return parts.join(sep);
  return [parts[0], '...', ...parts.slice(-keep)].join(sep);
}

export function homePath(cwd, home) {
  return shortenPath(cwd, home, Infinity);
}

export function formatBytes(n) {
  if (typeof n !== 'number' || !Number.isFinite(n) || n < 0) return '—';
  const units = ['B', 'kB', 'MB', 'GB'];
  let v = n;
  let u = 0;
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u++;
  }
  const text = u === 0 ? String(Math.round(v)) : v < 100 ? String(Math.round(v * 10) / 10) : String(Math.round(v));
  return `${text} ${units[u]}`;
}

export function formatEta(sec) {
  if (typeof sec !== 'number' || !Number.isFinite(sec) || sec < 0) return '';
  if (sec < 5) return 'a moment';
  if (sec < 60) return `${Math.round(sec / 5) * 5} s`;
  const min = Math.round(sec / 30) / 2;
  return `${min < 10 ? String(Math.round(min * 10) / 10) : String(Math.round(min))} min`;
}

export function etaSeconds(samples, total, windowMs = 5000) {
  if (!total || !Array.isArray(samples) || samples.length < 2) return undefined;
  const last = samples.at(-1);
  if (last.bytes >= total) return 0;
  const first = samples.find((s) => last.t - s.t <= windowMs) ?? samples[0];
  const dt = last.t - first.t;
  const db = last.bytes - first.bytes;
  if (dt <= 0 || db <= 0) return undefined;
  return (total - last.bytes) / (db / (dt / 1000));
}

export function parseTarget(raw) {
  const s = String(raw ?? '').trim();
  if (!s) return undefined;
  const at = s.lastIndexOf('@');
  const user = at > 0 ? s.slice(0, at) : '';
  let host = at >= 0 ? s.slice(at + 1) : s;
  let port = '';
  const bracket = /^(\[[^\]]*\]):(\d+)$/.exec(host);
  if (bracket) {
    host = bracket[1];
    port = bracket[2];
  } else {
    const m = /^([^:]*):(\d+)$/.exec(host);
    if (m) {
      host = m[1];
      port = m[2];
    }
  }
  if (!host) return undefined;
  return { user, host, port };
}

export function bareHost(host) {
  return String(host ?? '').replace(/^\[(.*)\]$/, '$1');
}
