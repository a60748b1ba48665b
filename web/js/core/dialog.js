// Modal dialogs on a stack: titled, closed by Escape or the backdrop only when
// allowed, focus given back when they close.
import { t } from './i18n.js';
import { modal } from '../../vendor/brisel-ui/markup.js';
import { hydrate } from '../../vendor/brisel-ui/ui.js';

export const DIALOG_CLOSED = 'brisel:dialog-closed';
const stack = [];
let titleSeq = 0;

export const isInFront = (el) => stack.at(-1)?.el === el;

export function openDialog(opts = {}) {
  const { element, title, body, actions = [], className, role = 'dialog', wide = false, escape = false, backdrop = false,
    mustDecide = false, onDismiss, onClose, focus } = opts;
  const decide = () => (typeof mustDecide === 'function' ? !!mustDecide() : !!mustDecide);
  const back = document.activeElement;
  const hold = !backdrop || decide();
  const el = element ?? modal({ title, titleId: `brisel-dialog-title-${++titleSeq}`, body, actions, className, role, hold, wide });
  if (element) {
    el.classList.add('bt-modal');
    if (wide) el.classList.add('bt-modal--wide');
    if (className) el.classList.add(className);
    el.setAttribute('role', role);
    el.toggleAttribute('data-bt-modal-hold', hold);
    hydrate(el);
  }
  const inner = el.querySelector('.bt-modal__inner') ?? document.createElement('div');
  let closed = false;
  const close = (dismissed = false) => {
    if (closed) return;
    closed = true;
    const i = stack.findIndex((d) => d.el === el);
    if (i >= 0) stack.splice(i, 1);
    el.close?.();
    el.remove();
    back?.focus?.({ preventScroll: true });
    if (dismissed) onDismiss?.();
    onClose?.();
    document.dispatchEvent(new CustomEvent(DIALOG_CLOSED));
  };
  el.addEventListener('cancel', (e) => {
    e.preventDefault();
    if (escape && !decide()) close(true);
  });
  // the kit closes it on a press outside; a dialog that must be decided swallows that press
  el.addEventListener('pointerdown', (e) => {
    if (e.target === el && decide()) {
      e.preventDefault();
      e.stopPropagation();
    }
  });
  el.addEventListener('close', () => {
    // closed from outside (the kit, the system): dismissed, unless it must be decided, when it shows again
    if (closed) return;
    if (decide()) el.showModal?.();
    else close(true);
  });
  document.body.append(el);
  el.showModal?.();
  stack.push({ el });
  (focus ?? el.querySelector('button, [autofocus], input'))?.focus?.();
  return { el, inner, close: () => close(false) };
}

export function openConfirm({ title, message, confirmText = t('common.ok'), cancelText = t('common.cancel'), danger = false,
  focusCancel = danger, onConfirm, onCancel, detail, confirmWith } = {}) {
  const body = document.createElement('div');
  const p = document.createElement('p');
  p.textContent = message ?? '';
  body.append(p);
  if (detail) {
    const d = document.createElement('p');
    d.className = 'bt-modal__detail';
    d.textContent = detail;
    body.append(d);
  }
  const cancel = Object.assign(document.createElement('button'), { type: 'button', className: 'bt-btn', textContent: cancelText });
  const ok = Object.assign(document.createElement('button'), {
    type: 'button', className: `bt-btn ${danger ? 'bt-btn--danger' : 'bt-btn--primary'}`, textContent: confirmText,
  });
  let settled = false;
  const dlg = openDialog({ title, body, actions: [cancel, ok], escape: true, backdrop: true, focus: focusCancel ? cancel : ok,
    onDismiss: () => { if (!settled) { settled = true; onCancel?.(); } } });
  cancel.addEventListener('click', () => { settled = true; dlg.close(); onCancel?.(); });
  ok.addEventListener('click', async () => {
    if (confirmWith) {
      ok.disabled = true;
      try {
        await confirmWith();
      } finally {
        settled = true;
        dlg.close();
      }
      return;
    }
    settled = true;
    dlg.close();
    onConfirm?.();
  });
  return dlg;
}

export function askConfirm(opts) {
  return new Promise((resolve) => openConfirm({ ...opts, onConfirm: () => resolve(true), onCancel: () => resolve(false) }));
}

// What a confirmation override asks: nothing → true (no question); a text is the
// message; the defaults fill the rest.
export function resolveConfirm(confirm, override) {
  const c = override ?? confirm;
  if (!c) return true;
  const base = typeof c === 'string' ? { message: c } : { ...c };
  return {
    title: t('common.confirmTitle'), confirmText: t('common.confirm'), ...base,
    danger: base.danger !== false,
  };
}
