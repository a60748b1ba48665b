// The pack of this program: the in-process transport and the desktop
// shell's services.
import { provide } from '../../core/registry.js';
import { installBackup } from '../../core/webstore.js';
import { IpcChannel, invoke } from '../../transport/ipc.js';
import { listenShell } from '../../core/shell-listen.js';

try {
  installBackup({ storage: globalThis.localStorage, save: (json) => invoke('webstore_save', { json }) });
} catch (e) {
  console.warn('brisel: local-storage backup not started', e);
}

provide('transport', (url) => new IpcChannel(url));

provide('desktop-toast', {
  notify: (a) => Promise.resolve().then(() => invoke('notify_session', a)).then(() => true, () => false),
});

provide('attention-style', {
  axes: ['notify', 'badge', 'bounce'],
  get: () => invoke('attention_prefs', {}),
  set: (p) => invoke('attention_set_prefs', { notify: p.notify, badge: p.badge, bounce: p.bounce }),
  subscribe: (cb) => listenShell('brisel:attention-style-changed', cb),
});

provide('legal-docs', { open: (which) => invoke('open_legal', { which }) });

provide('diag-switches', {
  list: () => invoke('diag_switches', {}),
  set: (key, on) => invoke('diag_set', { key, on }),
});

provide('native-add-custom', (rid, meta) =>
  invoke('brisel_add_custom_type', { id: meta?.id, label: meta?.label, args: meta?.args }));
