// Copies asked for by the UI kit's copy buttons ("bt:copy" {text}). A copy
// that went through is told the way a program's copy is, so the page says
// "Copied to clipboard"; one that failed has already been told by `write`.
export function listenCopies(doc, write) {
  const onCopy = async (e) => {
    const text = e.detail?.text;
    if (typeof text !== 'string' || !text) return;
    if (await write(text)) doc.dispatchEvent(new CustomEvent('brisel:clipboard-set'));
  };
  doc.addEventListener('bt:copy', onCopy);
  return () => doc.removeEventListener('bt:copy', onCopy);
}
