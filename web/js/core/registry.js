// The page's capability registry: edition packs and modules offer services
// here, and shared modules ask for them instead of testing the edition.
const slots = new Map();
const lists = new Map();

export function provide(kind, impl) {
  slots.set(kind, impl);
}

export function capability(kind) {
  return slots.get(kind);
}

export function contribute(kind, item) {
  if (!lists.has(kind)) lists.set(kind, []);
  lists.get(kind).push(item);
}

export function contributions(kind) {
  return lists.get(kind) ?? [];
}
