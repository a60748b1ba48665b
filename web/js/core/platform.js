// Where the page runs.
export const isShellApp = () => !!globalThis.__BRISEL_SHELL__;

function platformText(nav = globalThis.navigator) {
  return nav?.userAgentData?.platform || nav?.platform || nav?.userAgent || '';
}

export function isMac(nav = globalThis.navigator) {
  const p = platformText(nav);
  return /Mac/.test(p) && !/iPhone|iPad|iPod/.test(p);
}

export function isLinux(nav = globalThis.navigator) {
  return /Linux/.test(platformText(nav)) && !/Android/.test(nav?.userAgent ?? '');
}
