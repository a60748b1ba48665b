// Listening to the desktop shell's events. Outside the shell, or where the
// shell offers no events, it does nothing.
import { shellBridge } from '../transport/ipc.js';

export function listenShell(name, cb, shell = shellBridge()) {
  if (!shell || typeof shell.listen !== 'function') return () => {};
  let stopped = false;
  let undo = null;
  Promise.resolve()
    .then(() => shell.listen(name, (payload) => { if (!stopped) cb(payload); }))
    .then((u) => {
      undo = typeof u === 'function' ? u : null;
      if (stopped && undo) undo();
    })
    .catch(() => {});
  return () => {
    if (stopped) return;
    stopped = true;
    if (undo) undo();
  };
}
