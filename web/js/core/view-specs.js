// What the view strip draws for each view: its name, kind and colour, the
// state of the direct view's session, and a free view's panes as a small
// tile tree with each filled pane's state, number and unread mark.
import { displayState } from './session-state.js';

// The state a pane shows: the session's display state, or "unknown".
export function cellState(s) {
  return s ? displayState(s) : 'unknown';
}

export function paneLook(ref, look) {
  const s = look.session(ref.rid, ref.sid);
  const alert = !!s && !!look.isUnread(ref.rid, ref.sid);
  return { state: cellState(s), alert, seen: !alert };
}

export function tileOf(node, look, counter = { n: 0 }) {
  if (node?.kind === 'split') return { [node.dir === 'col' ? 'col' : 'row']: [tileOf(node.a, look, counter), tileOf(node.b, look, counter)] };
  if (!node?.sess) return { filled: false };
  return { filled: true, ...paneLook(node.sess, look), num: ++counter.n };
}

const anyAlert = (tile) => (tile.row ?? tile.col ?? []).some(anyAlert) || tile.alert === true;

export function viewSpecs(vs, look) {
  return vs.workspaces.map((w, i) => {
    const spec = { id: w.id, name: w.name, kind: look.isEphemeral?.(w.kind) ? 'settings' : w.kind, colour: w.color ?? null,
      selected: i === vs.activeWs };
    if (w.kind === 'direct') {
      spec.pin = 'start';
      if (vs.directSess) Object.assign(spec, paneLook(vs.directSess, look));
      else spec.empty = true;
    } else if (spec.kind === 'settings') spec.pin = 'end';
    else if (w.kind === 'free' && w.root) {
      spec.tile = tileOf(w.root, look);
      spec.alert = anyAlert(spec.tile);
    }
    return spec;
  });
}
