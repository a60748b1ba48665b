// The terminal's colours in the dark and light modes, and the find marks.
export const LIGHT_MIN_CONTRAST = 7;

const DARK = {
  background: '#0c0e11', foreground: '#dadde2', cursor: '#7ad8f8', cursorAccent: '#0c0e11',
  selectionBackground: '#7ad8f829',
};
const LIGHT = {
  background: '#ffffff', foreground: '#1f2530', cursor: '#00697a', cursorAccent: '#ffffff',
  selectionBackground: '#00697a1f',
  black: '#24292f', red: '#cf222e', green: '#116329', yellow: '#4d2d00',
  blue: '#0969da', magenta: '#8250df', cyan: '#1b7c83', white: '#6e7781',
  brightBlack: '#6a727b', brightRed: '#a40e26', brightGreen: '#1a7f37', brightYellow: '#633c01',
  brightBlue: '#218bff', brightMagenta: '#a475f9', brightCyan: '#3192aa', brightWhite: '#7a828c',
};

export function termTheme(mode) {
  return mode === 'light' ? { ...LIGHT } : { ...DARK };
}

export function minimumContrast(mode) {
  return mode === 'light' ? LIGHT_MIN_CONTRAST : 1;
}

export const findMarks = Object.freeze({
  dark: { matchBackground: '#22363f', matchOverviewRuler: '#8b93a0', activeMatchBackground: '#22363f',
    activeMatchBorder: '#7ad8f8', activeMatchColorOverviewRuler: '#7ad8f8' },
  light: { matchBackground: '#d6e7ea', matchOverviewRuler: '#6a727b', activeMatchBackground: '#d6e7ea',
    activeMatchBorder: '#00697a', activeMatchColorOverviewRuler: '#00697a' },
});

export const FIND_LIMIT = 1000;
export function findResults(index, count) {
  return { current: index < 0 ? 0 : index + 1, total: count, capped: count >= FIND_LIMIT };
}
