// The session type the quick start offers.

export const startsInFolder = (t) => !!t && !!t.id && !t.needs_params && !t.file;

export function quickType(types, last) {
  if (!Array.isArray(types) || !types.length) return last || 'claude';
  const byId = (id) => types.find((t) => t?.id === id);
  if (last && startsInFolder(byId(last))) return last;
  if (startsInFolder(byId('claude'))) return 'claude';
  const folderTypes = types.filter(startsInFolder);
  return (folderTypes.find((t) => t.resumable !== false) ?? folderTypes[0])?.id ?? 'claude';
}
