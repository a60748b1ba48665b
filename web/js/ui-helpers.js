// Small controls of the page's own.

// A text field for renaming in place: it takes the focus with its text
// selected; Enter or leaving it commits once, Escape cancels. Keys, clicks
// and presses stay inside it, so the row or tab around it never acts on
// them (a space is typed at the caret rather than pressing the row).
export function inlineField({ placeholder, aria, value = '', className = '', onInput, onCommit, onCancel } = {}) {
  const input = document.createElement('input');
  input.type = 'text';
  input.className = `bt-inline-input${className ? ` ${className}` : ''}`;
  if (placeholder) input.placeholder = placeholder;
  if (aria) input.setAttribute('aria-label', aria);
  input.value = value;
  let done = false;
  const end = (commit) => {
    if (done) return;
    done = true;
    if (commit) onCommit?.(input.value);
    else onCancel?.();
  };
  input.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      end(true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      end(false);
    } else if (e.key === ' ' && !e.ctrlKey && !e.metaKey && !e.altKey) {
      e.preventDefault();
      input.setRangeText(' ', input.selectionStart ?? input.value.length, input.selectionEnd ?? input.value.length, 'end');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  for (const type of ['keyup', 'keypress', 'click', 'dblclick', 'mousedown', 'pointerdown', 'auxclick']) {
    input.addEventListener(type, (e) => e.stopPropagation());
  }
  input.addEventListener('input', (e) => {
    e.stopPropagation();
    onInput?.(input.value);
  });
  // Leaving the field keeps the name; an owner that moves the field while
  // redrawing marks it, and that is no leaving.
  input.addEventListener('blur', () => {
    if (!('redrawing' in input.dataset)) end(true);
  });
  requestAnimationFrame(() => {
    if (!input.isConnected || done) return;
    input.focus();
    input.select();
  });
  return input;
}
