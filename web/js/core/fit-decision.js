// The pure rules of fitting a terminal and pacing its resize frames.
export const RESIZE_QUIET_MS = 120;
export const RESIZE_SILENT_MS = 200;
export const RESIZE_CAP_MS = 600;
export const RESIZE_ANSWER_MS = 2000;

const sameSize = (a, b) => !!a && !!b && a.cols === b.cols && a.rows === b.rows;

// What one settle step of the fit does with the fit add-on's proposal.
export function fitDecision(mode, proposal, pending, grid, force) {
  if (mode !== 'owner' || !proposal || !(proposal.cols > 0) || !(proposal.rows > 0)) return { settled: false };
  if (!force && sameSize(proposal, pending)) return { settled: false };
  const fit = !sameSize(proposal, grid);
  return { settled: true, fit, send: fit || !!force, cols: proposal.cols, rows: proposal.rows };
}

// When the round of a resize sent at `sentAt` ends: soon after the
// program's redraw went quiet, a little later without output, never late.
export function resizeRoundDone(sentAt, lastOutAt) {
  const quiet = lastOutAt != null && lastOutAt >= sentAt ? lastOutAt + RESIZE_QUIET_MS : sentAt + RESIZE_SILENT_MS;
  return Math.min(sentAt + RESIZE_CAP_MS, quiet);
}

// {send, wake}: whether to send the wanted size now, or in how many ms to look again.
export function resizeGate(now, round, lastOutAt, want, sent, force) {
  if (!want) return { send: false, wake: null };
  if (force) return { send: true, wake: null };
  if (round != null) {
    const end = resizeRoundDone(round, lastOutAt);
    if (now < end) return { send: false, wake: Math.max(1, end - now) };
  }
  return { send: !sameSize(want, sent), wake: null };
}
