// Finds the text look-ups of the page's modules (t, tn, tNodes) with their
// key and, when it is written out at the call, their English fallback.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

export const WEB_JS = new URL('../../web/js/', import.meta.url).pathname;

export function pageModules(dir = WEB_JS) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) {
      if (name !== 'i18n') out.push(...pageModules(p));
    } else if (name.endsWith('.js')) out.push(p);
  }
  return out.sort();
}

// The comma-separated parts inside the bracket at `open` ("(" of a call or
// "{" of an object), as source texts.
function callArgs(src, open) {
  const closer = src[open] === '{' ? '}' : ')';
  const args = [];
  const stack = [];
  let start = open + 1;
  for (let i = open + 1; i < src.length; i++) {
    const c = src[i];
    const top = stack.at(-1);
    if (top === "'" || top === '"') {
      if (c === '\\') i++;
      else if (c === top) stack.pop();
      continue;
    }
    if (top === '`') {
      if (c === '\\') i++;
      else if (c === '`') stack.pop();
      else if (c === '$' && src[i + 1] === '{') {
        stack.push('${');
        i++;
      }
      continue;
    }
    if (c === "'" || c === '"' || c === '`') stack.push(c);
    else if (c === '/' && src[i + 1] === '/') i = src.indexOf('\n', i);
    else if (c === '(' || c === '[' || c === '{') stack.push(c);
    else if (c === ')' || c === ']' || c === '}') {
      if (!stack.length) {
        if (c !== closer) return null;
        const last = src.slice(start, i).trim();
        if (last) args.push(last);
        return args;
      }
      stack.pop();
    } else if (c === ',' && !stack.length) {
      args.push(src.slice(start, i).trim());
      start = i + 1;
    }
  }
  return null;
}

const STRING = /^(?:'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\$]|\\.)*`)$/s;
const PLURAL = /^\{\s*(?:[a-z]+\s*:\s*(?:'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\$]|\\.)*`)\s*,?\s*)+\}$/s;

// A literal written at the call, or undefined for anything computed.
function literal(text, plural) {
  if (text === undefined) return undefined;
  if (STRING.test(text) || (plural && PLURAL.test(text))) return Function(`"use strict"; return (${text});`)();
  return undefined;
}

// A fallback written as a template over the call's parameters, in the
// catalogue's form: each ${expr} that is a parameter's value becomes {name}.
function templateForm(text, paramsText) {
  if (!text || !/^`(?:[^`\\]|\\.)*`$/s.test(text) || !paramsText?.startsWith('{')) return undefined;
  const byExpr = new Map();
  for (const part of callArgs(paramsText, 0) ?? []) {
    const m = /^([A-Za-z_$][\w$]*)\s*(?::\s*([\s\S]+))?$/.exec(part);
    if (m) byExpr.set((m[2] ?? m[1]).trim(), m[1]);
  }
  let ok = true;
  const body = text.slice(1, -1).replace(/\$\{([^{}]+)\}/g, (_, expr) => {
    const name = byExpr.get(expr.trim());
    if (!name) ok = false;
    return `{${name}}`;
  });
  if (!ok || body.includes('${')) return undefined;
  return Function(`"use strict"; return \`${body.replace(/\{(\w+)\}/g, '\\x7b$1\\x7d')}\`;`)();
}

// Every call: {file, line, fn, key (null when computed), keyText, fallback}.
export function textCalls(files = pageModules()) {
  const calls = [];
  for (const file of files) {
    const src = readFileSync(file, 'utf8');
    for (const m of src.matchAll(/(?<![\w.$])(t|tn|tNodes)\(/g)) {
      const args = callArgs(src, m.index + m[0].length - 1);
      if (!args || !args.length) continue;
      const fn = m[1];
      const key = STRING.test(args[0]) ? literal(args[0]) : null;
      const fbText = args[fn === 'tn' ? 3 : 2];
      const fallback = literal(fbText, fn === 'tn') ?? templateForm(fbText, args[fn === 'tn' ? 2 : 1]);
      const line = src.slice(0, m.index).split('\n').length;
      calls.push({ file: relative(WEB_JS, file), line, fn, key, keyText: args[0], fallback });
    }
  }
  return calls;
}
