// The page's texts: one catalogue per language, looked up by dotted key.
// English is complete; Czech falls back to English key by key.
import { EN } from './i18n/en.js';
import { hostName, hostParts } from '../../vendor/brisel-ui/markup.js';
import { CS } from './i18n/cs.js';

export const CATALOGS = Object.freeze({ en: EN, cs: CS });
export const LOCALE_STORE_KEY = 'brisel.locale';
export const HOST_PARAMS = new Set(['runner', 'host', 'source', 'peer', 'address']);

let locale = 'en';
let catalogs = CATALOGS;

function setRootLang() {
  const root = globalThis.document?.documentElement;
  if (root) root.lang = locale;
}

// The language stored for the page, read once at load.
export function initLocale(storage = globalThis.localStorage, table = CATALOGS) {
  catalogs = table;
  locale = 'en';
  try {
    const v = storage?.getItem(LOCALE_STORE_KEY);
    if (v === 'en' || v === 'cs') locale = v;
  } catch {
    // unreadable storage: English
  }
  setRootLang();
  return locale;
}

export function setLocale(code) {
  if (!Object.hasOwn(catalogs, code)) return;
  locale = code;
  setRootLang();
}

export function getLocale() { return locale; }
export function availableLocales() { return Object.keys(catalogs); }

function walk(cat, key) {
  let v = cat;
  for (const part of String(key).split('.')) {
    if (v == null || typeof v !== 'object' || !Object.hasOwn(v, part)) return undefined;
    v = v[part];
  }
  return v;
}

function lookup(key, isLeaf) {
  const here = walk(catalogs[locale], key);
  if (locale === 'en' || isLeaf(here)) return here;
  return walk(catalogs.en, key);
}

const isString = (v) => typeof v === 'string';

export function fill(text, params) {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (m, name) => (Object.hasOwn(params, name) ? String(params[name]) : m));
}

export function t(key, params, fallback) {
  const hit = lookup(key, isString);
  const text = isString(hit) ? hit : fallback !== undefined ? fallback : key;
  return fill(text, params);
}

const plurals = new Map();
function pluralOf(n) {
  if (!plurals.has(locale)) plurals.set(locale, new Intl.PluralRules(locale));
  return plurals.get(locale).select(n);
}

export function tn(key, count, params, fallback) {
  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const hit = lookup(key, isObj);
  const forms = isObj(hit) ? hit : isObj(fallback) ? fallback : {};
  const form = forms[pluralOf(count)] ?? forms.other;
  if (!isString(form)) return key;
  return fill(form, { count, ...(params ?? {}) });
}

export function tv(key, isValid = () => true) {
  const hit = lookup(key, (v) => v !== undefined && isValid(v));
  return hit !== undefined && isValid(hit) ? hit : undefined;
}

// Like t, but a host-like parameter becomes the host-name element that
// `hostName` builds, so long machine names wrap at their dots.
export function tNodes(key, params, fallback, hostName = defaultHostName) {
  const hit = lookup(key, isString);
  const text = isString(hit) ? hit : fallback !== undefined ? fallback : key;
  const out = [];
  let buf = '';
  let last = 0;
  for (const m of text.matchAll(/\{(\w+)\}/g)) {
    buf += text.slice(last, m.index);
    last = m.index + m[0].length;
    const name = m[1];
    if (!params || !Object.hasOwn(params, name)) buf += m[0];
    else if (HOST_PARAMS.has(name) && params[name] != null && String(params[name]) !== '') {
      if (buf) out.push(buf);
      buf = '';
      out.push(hostName(String(params[name])));
    } else buf += String(params[name]);
  }
  buf += text.slice(last);
  if (buf) out.push(buf);
  return out;
}

// Without a document (in tests) the parts stand for the element.
function defaultHostName(name) {
  return globalThis.document ? hostName(name) : { host: name, parts: hostParts(name) };
}

export function fmtNumber(n, opts) {
  return new Intl.NumberFormat(locale, opts).format(n);
}

export function fmtPercent(n) {
  return t('common.percent', { n: fmtNumber(n) }, '{n}%');
}

export function fmtDate(d, opts = { dateStyle: 'medium', timeStyle: 'short' }) {
  return new Intl.DateTimeFormat(locale, opts).format(d);
}

export function fmtRelative(value, unit) {
  return new Intl.RelativeTimeFormat(locale, { numeric: 'auto' }).format(value, unit);
}

initLocale();
