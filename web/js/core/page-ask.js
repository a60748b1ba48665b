// Addresses an agent asks the page to open: one on the user's own machine is
// refused when the asking session runs elsewhere.
const LOOPBACK_NAMES = new Set(['localhost', 'localhost.localdomain', 'ip6-localhost', 'ip6-loopback']);

export function isLoopbackUrl(url) {
  let host;
  try {
    host = new URL(url).hostname.toLowerCase().replace(/\.+$/, '');
  } catch {
    return false;
  }
  if (LOOPBACK_NAMES.has(host)) return true;
  if (/^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host)) return true;
  if (host === '[::1]') return true;
  return /^\[(::ffff:|::)7f[0-9a-f]{2}:[0-9a-f]{1,4}\]$/.test(host);
}

export function pageAskOffer(url, here) {
  return !here && isLoopbackUrl(url) ? 'deny' : 'open';
}
