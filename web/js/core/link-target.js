// Which addresses in terminal output may open outside the page, and how
// names taken from output are made safe to show.

const MAIL_FIELDS = new Set(['to', 'cc', 'bcc', 'subject', 'body']);

// {kind: 'open', url} for web addresses and plain mail addresses; anything
// else (another scheme, a mail address that would attach or add fields the
// user did not see, text that is no address) is {kind: 'none'}.
export function linkTarget(address) {
  let u;
  try {
    u = new URL(String(address));
  } catch {
    return { kind: 'none' };
  }
  if (u.protocol === 'http:' || u.protocol === 'https:') {
    if (!u.hostname) return { kind: 'none' };
    return { kind: 'open', url: u.href };
  }
  if (u.protocol === 'mailto:') {
    for (const name of u.searchParams.keys()) {
      if (!MAIL_FIELDS.has(name.toLowerCase())) return { kind: 'none' };
    }
    return { kind: 'open', url: u.href };
  }
  return { kind: 'none' };
}

// Control characters and the marks that turn text around or break lines.
const CONTROLS = /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069\u2028\u2029]/g;

export function withoutControls(text) {
  return String(text ?? '').replace(CONTROLS, '');
}

export const SHOWN_NAME = 60;

export function shownName(name) {
  const s = [...withoutControls(name)];
  return s.length > SHOWN_NAME ? `${s.slice(0, SHOWN_NAME).join('')}…` : s.join('');
}
