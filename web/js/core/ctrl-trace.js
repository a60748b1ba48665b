// A trace of keys, presses and focus while developer mode is on, for
// chasing keys that go missing between the window and a terminal.
const INPUT = ['keydown', 'keyup', 'pointerdown', 'pointerup', 'click', 'auxclick', 'wheel'];

export function traceLine(e) {
  const line = { type: e.type, t: Math.round(e.timeStamp ?? 0), trusted: !!e.isTrusted, ctrlKey: !!e.ctrlKey, metaKey: !!e.metaKey };
  if (e.key === 'Control' || e.key === 'Meta') line.key = e.key;
  return line;
}

export function installCtrlTrace(win, { isOn, write }) {
  const doc = win.document;
  const onInput = (e) => {
    if (!isOn() || e.repeat) return;
    write(traceLine(e));
  };
  const onFocus = (e) => {
    if (!isOn()) return;
    write({ type: e.type, t: Math.round(e.timeStamp ?? 0), hasFocus: !!doc?.hasFocus?.(),
      inFrame: doc?.activeElement?.tagName === 'IFRAME' });
  };
  const onVisibility = (e) => {
    if (!isOn()) return;
    write({ type: e.type, t: Math.round(e.timeStamp ?? 0), visibility: doc?.visibilityState });
  };
  for (const type of INPUT) win.addEventListener(type, onInput, { capture: true, passive: true });
  win.addEventListener('focus', onFocus);
  win.addEventListener('blur', onFocus);
  doc?.addEventListener('visibilitychange', onVisibility);
  return () => {
    for (const type of INPUT) win.removeEventListener(type, onInput, { capture: true });
    win.removeEventListener('focus', onFocus);
    win.removeEventListener('blur', onFocus);
    doc?.removeEventListener('visibilitychange', onVisibility);
  };
}
