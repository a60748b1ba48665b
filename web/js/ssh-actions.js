// Connecting to SSH targets from the dashboard: a book entry, one of its
// screens, a recent address or a typed one. After a connection starts the
// book's recent mark and the recent addresses are brought up to date.
import { t } from './core/i18n.js';
import { targetLabel, newEntry, touchRecent, upsertTarget, clearRecent } from './core/sshbook.js';
import { touchSsh, removeSsh, rowKey, shownSsh, emptyRecents } from './core/recents.js';
import { connectPlan, parseTypedAddress, loadConfirmed, saveConfirmed, whyName } from './core/ssh-connect.js';

const screenWord = (letter) => t('detail.screenName', { letter }, 'Screen {letter}');
const WHAT_WORDS = { identity: 'a key file', agentFwd: 'agent forwarding', tunnels: 'tunnels', jump: 'a jump host', host: 'a target address' };

export function planError(plan) {
  switch (plan.error) {
    case 'settings': {
      const name = whyName(plan.why);
      return name ? t(`settings.ssh.why.${name}`, null, plan.why) : plan.why;
    }
    case 'noSsh': return t('session.noSsh', null, 'This machine does not offer SSH');
    case 'noScreenType': return t('session.noScreenType', null, 'This machine has no screen-capable SSH type');
    case 'noScreens': return t('session.noScreens', { label: plan.label }, '{label} does not support separate screens');
    default: {
      const what = t(`session.what.${plan.what}`, null, WHAT_WORDS[plan.what] ?? plan.what);
      return t('session.notAllowed', { label: plan.label, what }, '{label} on this machine does not allow {what}, so nothing was started');
    }
  }
}

// The confirmation text: the flags, then one sentence per far-reaching option.
export function confirmWords(label, plan) {
  const words = {
    agent: 'Agent forwarding lets the far side use your keys while you are connected.',
    socks: 'A SOCKS tunnel carries traffic from this machine through the host.',
    remote: 'A remote forward opens a port on the far side that leads back through this connection.',
    jump: 'A jump host carries the connection through another machine.',
  };
  const kinds = [...new Set(plan.kinds.map((k) => k.kind))];
  return [t('session.confirmSsh.uses', { label, flags: plan.confirm }, 'Connecting to {label} uses {flags}.'),
    ...kinds.map((k) => t(`session.confirmSsh.${k}`, null, words[k])),
    t('session.confirmSsh.once', null, 'You confirm this once on this device.')].join(' ');
}

export function createSshActions(ctx) {
  const { store, docs } = ctx;

  // The book's recent mark and the recent addresses follow a connection.
  function noteConnected(row, type) {
    const book = docs.sshbook();
    if (!docs.frozen('sshbook')) {
      const next = touchRecent(book, row);
      if (next !== book) docs.saveSshbook(next);
    }
    if (!docs.frozen('recents')) {
      const rec = docs.recents();
      const address = { host: row.host, user: row.user, port: row.port, jump: row.opts?.jump };
      const next = touchSsh(rec, address, { type: type.id, screen: row.screen?.n }, docs.sshbook(), Date.now());
      if (next !== rec) docs.saveRecents(next);
    }
  }

  function connectTarget(rid, row, typeId, place, background = false) {
    const book = docs.sshbook();
    const plan = connectPlan(row, store.runners.get(rid)?.commands, typeId, { defaults: book.defaults, confirmed: loadConfirmed() });
    const label = targetLabel(row, screenWord);
    if (plan.error) {
      ctx.showToast(planError(plan), { tone: 'error' });
      return;
    }
    const go = () => {
      const id = `connect\n${ctx.requests.n + 1}`;
      ctx.showToast(t('session.connecting', { label }, 'Connecting to {label}…'), { entryId: id });
      ctx.requests.start(rid, ctx.linkOf(rid)?.conn, { op: 'spawn_with_params', session_type: plan.type.id, params: plan.params }, {
        onSpawned: (sid) => {
          if (!sid) return;
          noteConnected(row, plan.type);
          if (plan.type.renamable && (row.screen ? row.screen.name : row.name)) ctx.renameSession(rid, sid, label);
          if (!background) ctx.whenListed(rid, sid, () => ctx.showStarted(rid, sid, place));
        },
        onError: (msg) => ctx.showToast(t('session.connectFailed', { msg }, `Connect failed: ${msg}`), { tone: 'error', entryId: id }),
      });
    };
    if (!plan.confirm) {
      go();
      return;
    }
    ctx.openConfirm({
      title: t('session.confirmSsh.title', null, 'Connect with these options?'),
      message: confirmWords(label, plan),
      confirmText: t('session.confirmSsh.connect', null, 'Connect'),
      focusCancel: true,
      onConfirm: () => {
        saveConfirmed(plan.key, plan.text);
        go();
      },
    });
  }

  const entryOf = (address, screen) => {
    const entry = newEntry(docs.sshbook(), address);
    return screen ? { ...entry, screen: { n: screen } } : entry;
  };

  return {
    connectTarget,
    handlers: {
      sshBook: () => docs.sshbook(),
      sshFrozen: () => docs.frozenWhy('sshbook') || (docs.frozen('recents') ? 'newer' : ''),
      recentAddresses: () => shownSsh(docs.recents(), docs.sshbook()),
      onConnectTarget: (rid, row, e, place) => connectTarget(rid, row, '', place, !!(e?.ctrlKey || e?.metaKey)),
      onConnectAddress: (rid, text, type, screen, background, place) => {
        const a = parseTypedAddress(text);
        if (a.error) {
          ctx.showToast(t('session.hostRequired', null, 'A host is required'), { tone: 'error' });
          return;
        }
        connectTarget(rid, entryOf(a, screen), type?.id ?? '', place, background);
      },
      onConnectRecent: (rid, a, e, place) => connectTarget(rid, entryOf(a, a.screen), a.type, place, !!(e?.ctrlKey || e?.metaKey)),
      onRecentMenu: (a, anchor) => ctx.openMenu(anchor, [
        { id: 'save', label: t('remote.saveToBook', null, 'Save to book'), disabled: docs.frozen('sshbook'),
          onClick: () => docs.saveSshbook(upsertTarget(docs.sshbook(), newEntry(docs.sshbook(), a))) },
        { id: 'remove', label: t('remote.removeRecent', null, 'Remove from Recent'), disabled: docs.frozen('recents'),
          onClick: () => docs.saveRecents(removeSsh(docs.recents(), rowKey(a))) },
      ], { label: t('remote.more', null, 'More actions') }),
      onClearRecent: () => {
        if (!docs.frozen('recents')) docs.saveRecents(emptyRecents());
        if (!docs.frozen('sshbook')) docs.saveSshbook(clearRecent(docs.sshbook()));
      },
    },
  };
}
