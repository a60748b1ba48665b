// The settings surface: a rail of sections and the panel of the current one.
// It only navigates and draws; each section keeps its own data elsewhere.
import { el } from '../../../vendor/brisel-ui/markup.js';
import { t } from '../i18n.js';

export const canonicalNav = (item) => (item === 'ssh' ? 'ssh:book' : item);

// ctx.groups: [{id, label, items: [{id, label, page: {render (element), leave? (), refresh? ()}, children?}]}]
export function createSettingsShell(ctx) {
  let body = null;
  let rail = null;
  let panel = null;
  let current = null;
  let last = null;
  let shownPage = null;

  const items = () => ctx.groups().flatMap((g) => g.items.flatMap((i) => [i, ...(i.children ?? [])]));
  const find = (id) => items().find((i) => i.id === id && i.page) ?? null;
  const firstItem = () => items().find((i) => i.page)?.id ?? null;

  function drawRail() {
    const entry = (item, depth) => {
      const b = el('button', { type: 'button', class: 'settings-rail__item', 'data-nav': item.id, 'data-depth': String(depth),
        'aria-current': item.id === current || (item.children ?? []).some((c) => c.id === current) && !item.page ? 'page' : null,
        text: item.label });
      b.addEventListener('click', () => navigate(item.page ? item.id : item.children?.[0]?.id ?? item.id));
      return [b, ...(item.children ?? []).flatMap((c) => entry(c, depth + 1))];
    };
    rail.replaceChildren(...ctx.groups().map((g) => el('div', { class: 'settings-rail__group', role: 'group', 'aria-label': g.label },
      el('h3', { class: 'settings-rail__head', text: g.label }), ...g.items.flatMap((i) => entry(i, 0)))));
  }

  function drawPanel() {
    shownPage?.leave?.();
    shownPage = null;
    const item = find(current);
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
    drawRail();
    drawPanel();
  }

  function mount(host, item) {
    body = el('div', { class: 'settings-shell' });
    rail = el('nav', { class: 'settings-rail', 'aria-label': t('settings.nav', null, 'Settings sections') });
    panel = el('div', { class: 'settings-panel' });
    body.append(rail, panel);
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
