// Modal dialogs on a stack: titled, closed by Escape or the backdrop only when
// allowed, focus given back when they close.
import { t } from './i18n.js';
import { modal, ModalMessage } from '../../vendor/brisel-ui/markup.js';
import { hydrate } from '../../vendor/brisel-ui/ui.js';
import { capability } from './registry.js';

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

// A confirmation: the kit's message dialog. Escape and the backdrop count
// as Cancel; with `confirmWith` the confirm button shows it is at work
// until that settles, the dialog staying put meanwhile, and then closes it.
export function openConfirm({ title, message, confirmText = t('common.ok'), cancelText = t('common.cancel'), danger = false,
  focusCancel = danger, onConfirm, onCancel, detail, confirmWith } = {}) {
  const data = { title, titleId: `brisel-dialog-title-${++titleSeq}`, message: message ?? '', detail, danger,
    labels: { confirm: confirmText, cancel: cancelText } };
  let settled = false;
  let busy = false;
  let dlg = null;
  const element = ModalMessage.create(data, {
    onCancel: () => {
      settled = true;
      dlg.close();
      onCancel?.();
    },
    onConfirm: async () => {
      if (confirmWith) {
        busy = true;
        // held against a press outside too, rather than closed and shown again
        element.setAttribute('data-bt-modal-hold', '');
        ModalMessage.update(element, { ...data, busy });
        capability('heartbeat')?.beatWhileBusy(element);
        try {
          await confirmWith();
        } finally {
          settled = true;
          busy = false;
          dlg.close();
        }
        return;
      }
      settled = true;
      dlg.close();
      onConfirm?.();
    },
  });
  dlg = openDialog({ element, escape: true, backdrop: true, mustDecide: () => busy,
    focus: element.querySelector(focusCancel ? '.bt-modal__cancel' : '.bt-modal__confirm'),
    onDismiss: () => {
      if (!settled) {
        settled = true;
        onCancel?.();
      }
    } });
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
