// Drives the kit's animation clock from the store: beat while something
// moves (a connecting runner, a working session, an unread one) or while a
// held element is shown.
import { displayState } from './session-state.js';

export const BEAT_CHECK_MS = 30_000;

export function anyMoving(store) {
  for (const r of store.runners.values()) {
    if (r.status === 'connecting') return true;
    for (const s of r.sessions.values()) {
      const d = displayState(s);
      if (d === 'working' || d === 'compacting') return true;
      if (s.unread && !s.muted) return true;
    }
  }
  return false;
}

export function driveHeartbeatFrom(store, apply, onBeat, { setTimer = setInterval } = {}) {
  const held = new Map();   // el -> still
  let last = null;
  const shown = (el) => {
    if (!el?.isConnected) return false;
    for (let e = el; e; e = e.parentElement) if (e.hidden) return false;
    return true;
  };
  const check = () => {
    for (const [el, still] of [...held]) {
      let keep = false;
      try {
        keep = shown(el) && (!still || still());
      } catch {
        keep = false;
      }
      if (!keep) held.delete(el);
    }
    const want = held.size > 0 || anyMoving(store);
    if (want !== last) {
      last = want;
      apply(want);
    }
  };
  store.addEventListener('change', check);
  onBeat?.(() => { if (held.size) check(); });
  setTimer(check, BEAT_CHECK_MS);
  check();
  return {
    beatWhileShown(el, still) {
      held.set(el, still);
      check();
    },
    // Drawn again and again while busy, a button is still held once.
    beatWhileBusy(root) {
      for (const el of root.querySelectorAll(".bt-btn[aria-busy='true']")) {
        if (!held.has(el)) held.set(el, () => el.getAttribute('aria-busy') === 'true');
      }
      check();
    },
    check,
  };
}
