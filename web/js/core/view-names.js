// Default view names ("View {n}") are renumbered so they stay 1, 2, 3 ...

const parts = (tpl) => {
  const i = tpl.indexOf('{n}');
  if (i < 0 || tpl.indexOf('{n}', i + 1) >= 0) return null;
  return [tpl.slice(0, i), tpl.slice(i + 3)];
};

export function defaultTemplateOf(name, templates) {
  for (const tpl of templates) {
    const p = parts(tpl);
    if (!p || typeof name !== 'string') continue;
    const [pre, post] = p;
    if (!name.startsWith(pre) || !name.endsWith(post) || name.length <= pre.length + post.length) continue;
    if (/^\d+$/.test(name.slice(pre.length, name.length - post.length))) return tpl;
  }
  return null;
}

export const isDefaultViewName = (name, templates) => defaultTemplateOf(name, templates) != null;

export function renumberViews(views, templates) {
  let n = 0;
  let changed = false;
  for (const v of views) {
    if (v?.kind !== 'free') continue;
    n++;
    const tpl = defaultTemplateOf(v.name, templates);
    if (!tpl) continue;
    const name = tpl.replace('{n}', String(n));
    if (name !== v.name) {
      v.name = name;
      changed = true;
    }
  }
  return changed;
}
