// The size of one terminal cell in CSS pixels, for overlays over the grid.
export function cellSize(term, width, height) {
  const d = term?._core?._renderService?.dimensions?.css?.cell;
  if (d && d.width > 0 && d.height > 0) return { width: d.width, height: d.height };
  return { width: width / Math.max(1, term?.cols ?? 1), height: height / Math.max(1, term?.rows ?? 1) };
}
