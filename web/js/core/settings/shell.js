// The settings surface: a rail of sections and the panel of the current one.
// It only navigates and draws; each section keeps its own data elsewhere.
import { el, SettingsShell, settingsPanel } from '../../../vendor/brisel-ui/markup.js';
import { t } from '../i18n.js';

export const canonicalNav = (item) => (item === 'ssh' ? 'ssh:book' : item);

// ctx.groups: [{id, label, items: [{id, label, page: {render (element), leave? (), refresh? ()}, children?}]}]
export function createSettingsShell(ctx) {
  let body = null;
  let current = null;
  let last = null;
  let shownPage = null;

  const items = () => ctx.groups().flatMap((g) => g.items.flatMap((i) => [i, ...(i.children ?? [])]));
  const find = (id) => items().find((i) => i.id === id && i.page) ?? null;
  const firstItem = () => items().find((i) => i.page)?.id ?? null;

  // The rail as the kit draws it: a section without a page of its own opens its first child.
  const railData = () => ({
    current,
    labels: { nav: t('settings.nav', null, 'Settings sections') },
    groups: ctx.groups().map((g) => ({ id: g.id, label: g.label, items: g.items.map((i) => ({
      id: i.id, label: i.label, go: i.page ? i.id : i.children?.[0]?.id ?? i.id,
      children: (i.children ?? []).map((c) => ({ id: c.id, label: c.label })),
    })) })),
  });

  function drawPanel() {
    shownPage?.leave?.();
    shownPage = null;
    const item = find(current);
    const panel = settingsPanel(body);
    panel.replaceChildren();
    if (!item) return;
    const section = el('section', { class: 'settings-section', 'data-section': item.id });
    panel.append(section);
    shownPage = item.page;
    item.page.render(section, item.id);
  }

  function navigate(item) {
    const id = canonicalNav(item);
    current = find(id) ? id : firstItem();
    if (!body) return;
    SettingsShell.update(body, railData());
    drawPanel();
  }

  function mount(host, item) {
    body = SettingsShell.create(railData(), { onNavigate: navigate });
    host.replaceChildren(body);
    navigate(item ?? last ?? firstItem());
  }

  return {
    mount,
    show(host, item) {
      if (!body) return mount(host, item);
      if (body.parentNode !== host) host.replaceChildren(body);
      if (item) navigate(item);
      else shownPage?.refresh?.();
    },
    hide() {
      if (body?.contains(document.activeElement)) document.activeElement.blur();
      body?.remove();
    },
    unmount() {
      last = current;
      shownPage?.leave?.();
      shownPage = null;
      body?.remove();
      body = null;
    },
    navigate,
    current: () => current,
    // a section whose data changed elsewhere is drawn again while shown
    changed(id) {
      if (body?.isConnected && current === id) shownPage?.refresh?.();
    },
  };
}
