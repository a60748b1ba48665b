// Opens an address from the page outside it: with the desktop shell's
// opener, or in a new browser tab when the page runs in a browser.
import { shellBridge, invoke } from '../transport/ipc.js';
import { linkTarget } from './link-target.js';

export async function openExternal(address) {
  const t = linkTarget(address);
  if (t.kind !== 'open') {
    console.log('brisel: a link of this kind is not opened');
    return false;
  }
  if (shellBridge()) {
    try {
      await invoke('plugin:opener|open_url', { url: t.url });
      return true;
    } catch (e) {
      console.warn(`brisel: the address could not be opened: ${t.url}`, String(e?.message ?? e));
      return false;
    }
  }
  globalThis.open?.(t.url, '_blank', 'noopener,noreferrer');
  return true;
}
