// Live reload while developing: with "brisel.devreload" at "1" the page
// polls the build's stamp next to it and reloads when a new build lands.
export const POLL_MS = 1000;

export function startDevReload({ storage = globalThis.localStorage, fetchFn = globalThis.fetch, reload = () => globalThis.location.reload(),
  log = console.log, setTimer = setTimeout, now = Date.now } = {}) {
  try {
    if (storage?.getItem('brisel.devreload') !== '1') return null;
  } catch {
    return null;
  }
  log(`[devreload] active (poll ${POLL_MS}ms). Disable: localStorage.removeItem('brisel.devreload')`);
  let last = null;
  let stopped = false;
  const poll = async () => {
    if (stopped) return;
    try {
      const r = await fetchFn(`devreload.stamp?_devreload=${now()}`, { cache: 'no-store' });
      if (r.ok) {
        const stamp = (await r.text()).trim();
        if (last != null && stamp !== last) {
          log(`[devreload] reload (build ${stamp})`);
          reload();
          return;
        }
        last = stamp;
      }
    } catch {
      // a stamp that cannot be read is skipped
    }
    setTimer(poll, POLL_MS);
  };
  poll();
  return { stop: () => { stopped = true; } };
}

if (globalThis.document) startDevReload();
