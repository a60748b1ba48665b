// The UI kit's own texts in the page's language: each of the kit's English
// tables is kept in the catalogue under one key, entry by entry.
import { t } from './i18n.js';
import { SHORTCUT_EN, CODE_LINE_EN, FIND_BAR_EN, SESSION_ROW_EN, CONN_CARD_EN, RUNNER_TABS_EN, VIEWS_EN,
  VIEW_SETS_EN, FOLDER_PICKER_EN, SESSIONBAR_EN, EMPTY_PANE_EN,
  RUNNER_ORDER_EN, NEW_SESSION_ROW_EN } from '../../vendor/brisel-ui/markup.js';

export const KIT_TABLES = Object.freeze([
  ['settings.shortcuts.keys', SHORTCUT_EN],
  ['kit.codeLine', CODE_LINE_EN],
  ['find', FIND_BAR_EN],
  ['kit.sessionRow', SESSION_ROW_EN],
  ['kit.connCard', CONN_CARD_EN],
  ['kit.runnerTabs', RUNNER_TABS_EN],
  ['runnerOrder', RUNNER_ORDER_EN],
  ['kit.views', VIEWS_EN],
  ['kit.viewSets', VIEW_SETS_EN],
  ['kit.folderPicker', FOLDER_PICKER_EN],
]);

const labelsOf = (base, table) => Object.fromEntries(Object.entries(table).map(([k, en]) => [k, t(`${base}.${k}`, null, en)]));

export const shortcutLabels = () => labelsOf(...KIT_TABLES[0]);
export const codeLineLabels = () => labelsOf(...KIT_TABLES[1]);
export const sessionRowLabels = () => labelsOf('kit.sessionRow', SESSION_ROW_EN);
export const connCardLabels = () => labelsOf('kit.connCard', CONN_CARD_EN);
export const runnerTabsLabels = () => labelsOf('kit.runnerTabs', RUNNER_TABS_EN);
export const runnerOrderLabels = () => labelsOf('runnerOrder', RUNNER_ORDER_EN);
export const viewsLabels = () => labelsOf('kit.views', VIEWS_EN);
export const viewSetsLabels = () => labelsOf('kit.viewSets', VIEW_SETS_EN);
export const folderPickerLabels = () => labelsOf('kit.folderPicker', FOLDER_PICKER_EN);
// The pane bar's texts are the page's own, shared with the session menu and the detail panel.
export const sessionbarLabels = () => ({ actions: t('panes.actions', null, SESSIONBAR_EN.actions),
  detail: t('detail.open', null, SESSIONBAR_EN.detail), back: t('detail.backToTerminal', null, SESSIONBAR_EN.back) });
// The empty pane's texts are the page's own, under the pane keys.
export const emptyPaneLabels = () => ({ title: t('panes.emptyPane', null, EMPTY_PANE_EN.title), dragOnly: t('panes.dragOnly', null, EMPTY_PANE_EN.dragOnly),
  orDrag: t('panes.orDrag', null, EMPTY_PANE_EN.orDrag), machine: t('panes.machine', null, EMPTY_PANE_EN.machine),
  newSession: t('panes.newSession', null, EMPTY_PANE_EN.newSession), openSession: t('panes.openSession', null, EMPTY_PANE_EN.openSession),
  noSessions: t('panes.noSessions', null, EMPTY_PANE_EN.noSessions), close: t('common.close', null, EMPTY_PANE_EN.close) });
// The new-session row's Start is the composer's.
export const newSessionRowLabels = () => ({ start: t('composer.start', null, NEW_SESSION_ROW_EN.start) });
