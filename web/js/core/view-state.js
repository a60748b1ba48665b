// The view state of the page: the direct view, the free views of the active
// set in strip order, which one is on screen, and the focused pane.
import { VIEW_COLOURS } from '../../vendor/brisel-ui/markup.js';

export const DIRECT_VIEW = Object.freeze({ id: 'direct', name: 'Main', kind: 'direct', fixed: true, color: 'var(--view-direct)' });

export function createViewState() {
  const vs = {
    wsPid: 1,
    workspaces: [{ ...DIRECT_VIEW }],
    activeWs: 0,
    directSess: null,
    focusedPaneId: null,
    directFace: 'terminal',
    drag: null,
  };
  vs.nextPid = () => `p${vs.wsPid++}`;
  vs.leaf = (sess) => ({ id: vs.nextPid(), kind: 'leaf', sess: sess ?? null });
  vs.splitOf = (dir, a, b) => ({ id: vs.nextPid(), kind: 'split', dir, a, b, ra: 0.5 });
  vs.active = () => vs.workspaces[vs.activeWs] ?? vs.workspaces[0];
  vs.freeViews = () => vs.workspaces.filter((w) => w.kind === 'free');
  // Ids are raised past every number that ends an id in the views.
  vs.raisePid = (views) => {
    const walk = (n) => {
      if (!n) return;
      const m = /(\d+)$/.exec(String(n.id ?? ''));
      if (m) vs.wsPid = Math.max(vs.wsPid, Number(m[1]) + 1);
      if (n.kind === 'split') {
        walk(n.a);
        walk(n.b);
      }
    };
    for (const v of views) {
      const m = /(\d+)$/.exec(String(v.id ?? ''));
      if (m) vs.wsPid = Math.max(vs.wsPid, Number(m[1]) + 1);
      walk(v.root);
    }
  };
  return vs;
}

export const viewColour = (n) => VIEW_COLOURS[n % VIEW_COLOURS.length];
