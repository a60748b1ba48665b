// The Czech catalogue; every key it lacks reads in English.
export const CS = {
  common: {
    cancel: 'Zrušit',
    ok: 'OK',
    confirm: 'Potvrdit',
    confirmTitle: 'Potvrdit?',
    close: 'Zavřít',
    dismiss: 'Zavřít',
    rename: 'Přejmenovat…',
    on: 'Zapnuto',
    off: 'Vypnuto',
    percent: '{n}\u00a0%',
    copied: 'Zkopírováno do schránky',
    folderIcon: { up: 'Nadřazená složka', group: 'Skupina', folder: 'Složka' },
    connectionLost: 'spojení ztraceno',
  },
  notify: {
    waitingCount: { few: '{count}\u00a0čekají', other: '{count}\u00a0čeká' },
  },
  topbar: {
    skipLink: 'Přejít na terminál',
    hubOffline: 'Hub je offline',
    theme: 'Přepnout světlý/tmavý motiv',
    connections: 'Spojení',
    settings: 'Nastavení',
    back: '← přehled',
    more: 'Další',
    hubOfflineTip: 'Hub není dostupný — kliknutím to zkusíte hned znovu',
    markAllSeen: 'Označit vše jako viděné',
    markAllWaitingSeen: 'Označit všechny čekající jako viděné',
    jumpNext: 'Přejít na dalšího čekajícího agenta',
    soundOff: 'Vypnout zvuk upozornění',
    soundOn: 'Zapnout zvuk upozornění',
    themeTip: 'Přepnout světlý/tmavý',
    connectionsTip: 'Spojení — vaše uložená spojení',
    backups: 'Zálohy',
    map: 'Mapa',
    host: 'Hostitel',
    signOut: 'Odhlásit se',
  },
  layout: {
    sidebar: 'Relace',
    resizeSidebar: 'Změnit šířku postranního panelu',
    viewport: 'Terminál',
  },
  machine: {
    summary: {
      agents: { one: '{count}\u00a0agent', few: '{count}\u00a0agenti', many: '{count}\u00a0agenta', other: '{count}\u00a0agentů' },
    },
  },
  session: {
    state: {
      working: 'pracuje', waiting: 'čeká', done: 'hotovo', dead: 'ukončeno', failed: 'selhalo', unknown: 'neznámý',
    },
  },
  ended: {
    ended: 'Relace skončila',
    exitZero: 'Skončila normálně (návratový kód 0).',
    exitCode: 'Skončila s návratovým kódem {code}.',
    close: 'Zavřít',
  },
  statusBar: {
    status: 'Stav',
    operations: 'Operace',
    empty: 'Zatím žádné operace',
  },
  runnerError: {
    session_gone: 'Relace už na tom počítači není.',
    name_empty: 'Název nesmí být prázdný.',
    name_too_long: 'Název může mít nejvýš {max} znaků.',
  },
  kit: {
    sessionRow: { actions: 'Akce', lastActivity: 'Poslední činnost: {time}' },
    connCard: { open: 'připojeno', connecting: 'připojuje se', closed: 'nedostupné' },
  },
  depot: {
    block: { offline: 'Počítač {runner} není připojen.' },
  },
  settings: {
    developer: {
      language: 'Jazyk',
      languageNames: { en: 'English', cs: 'Čeština' },
    },
  },
};
