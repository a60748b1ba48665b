// The waiting count, handed to every attention sink the page's modules and
// its edition pack contributed.
import { contributions } from './registry.js';

// {anyUnread, count: sessions that wait and are not muted, loud: those of
// them that are not quiet}.
export function attentionState(runners) {
  let count = 0;
  let loud = 0;
  for (const r of runners) {
    for (const s of r.sessions.values()) {
      if (!s.unread || s.muted) continue;
      count++;
      if (!s.unread_quiet) loud++;
    }
  }
  return { anyUnread: count > 0, count, loud };
}

export function tellAttentionSinks(state, sinks = contributions('attention')) {
  for (const sink of sinks) {
    try {
      sink.update(state);
    } catch (e) {
      console.warn('attention sink failed', e);
    }
  }
}
