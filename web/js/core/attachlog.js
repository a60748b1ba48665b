// Console logs of attaching and uploading, for tracing a screen that came
// out wrong: switched on in local storage, read once when the page loads.
const START = globalThis.performance?.now?.() ?? 0;

function readSwitch(key, storage) {
  try {
    return storage?.getItem(key) === '1';
  } catch {
    return false;
  }
}

export function makeLogs({ storage = globalThis.localStorage, now = () => globalThis.performance.now(), start = START, log = console.log } = {}) {
  const attachOn = readSwitch('brisel.attachlog', storage);
  const uploadOn = readSwitch('brisel.uploadlog', storage);
  const ms = () => Math.round(now() - start);
  return {
    attachLogOn: () => attachOn,
    uploadLogOn: () => uploadOn,
    attachLog(event, data) {
      if (attachOn) log(`%c[attach ${ms()}ms] ${event}`, 'color:#d29922;font-weight:bold', data ?? '');
    },
    uploadLog(event, data) {
      if (uploadOn) log(`%c[upload ${ms()}ms] ${event}`, 'color:#3fb950;font-weight:bold', data ?? '');
    },
  };
}

const page = makeLogs();
export const { attachLog, uploadLog, attachLogOn, uploadLogOn } = page;
