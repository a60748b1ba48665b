#include "desktop/page_scripts.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include "config_common/marks.hpp"
#include "config_common/paths.hpp"
#include "wire/writer.hpp"

namespace brisel::desktop {

std::string json_string(std::string_view s) {
  std::string out;
  wire::Writer w(out);
  w.string(s);
  return out;
}

std::string page_init_script(std::string_view edition, std::string_view title, std::string_view transport,
                             bool no_marks) {
  std::string s = "window.__BRISEL__={edition:" + json_string(edition) + ",transport:" + json_string(transport);
  if (no_marks) s += ",features:{noThirdPartyMarks:true}";
  s += "};addEventListener(\"DOMContentLoaded\",function(){document.title=" + json_string(title) + "});";
  return s;
}

std::string page_init_script(std::string_view edition, std::string_view title, std::string_view transport) {
  std::optional<std::filesystem::path> home;
  if (auto dir = config_common::paths::config_dir()) home = *dir;
  return page_init_script(edition, title, transport, config_common::marks::no_third_party_marks(home));
}

std::string_view webstore_restore_script() {
  return R"JS((function () {
  try {
    var loc = window.location;
    if (loc.protocol !== 'brisel:' && loc.host !== 'brisel.localhost' && !window.__BRISEL_TEST_SHELL__) return;
    var ls = window.localStorage;
    if (!ls) return;
    var own = function (k) { return k.indexOf('brisel') === 0 && k !== 'brisel.devreload'; };
    var mine = [];
    for (var i = 0; i < ls.length; i++) { var k = ls.key(i); if (own(k)) mine.push(k); }
    var xhr = new XMLHttpRequest();
    xhr.open('GET', '/__brisel/webstore', false);
    xhr.send(null);
    if (xhr.status !== 200) return;
    var backup = JSON.parse(xhr.responseText || '{}');
    if (!backup || typeof backup !== 'object' || Array.isArray(backup)) return;
    var gen = function (v) { var m = /^\d+/.exec(String(v == null ? '' : v)); return m ? parseInt(m[0], 10) : 0; };
    var fresh = mine.length === 0;
    var newer = gen(backup['brisel-webstore-gen']) > gen(ls.getItem('brisel-webstore-gen'));
    if (!fresh && !newer) return;
    var has = Object.prototype.hasOwnProperty;
    mine.forEach(function (k) { if (!has.call(backup, k)) ls.removeItem(k); });
    Object.keys(backup).forEach(function (k) {
      if (typeof backup[k] === 'string' && own(k)) ls.setItem(k, backup[k]);
    });
  } catch (e) {}
})();)JS";
}

namespace {

// Shared by both bridges: channels, the frame dispatcher, base64 answers.
constexpr std::string_view kBridgeCommon = R"JS(
  const callbacks = new Map();
  let nextChannel = 1;
  const channel = (fn) => { const id = nextChannel++; callbacks.set(id, fn); return { __channel: id }; };
  const deliver = (id, m) => { const fn = callbacks.get(id); if (fn) fn(m.message, m.index); };
  const fromB64 = (s) => { const b = atob(s); const u = new Uint8Array(b.length);
    for (let i = 0; i < b.length; i++) u[i] = b.charCodeAt(i); return u.buffer; };
  const answer = (a) => { if ('err' in a) throw a.err; if ('bin' in a) return fromB64(a.bin); return a.ok; };
)JS";

}  // namespace

std::string webkit_bridge_script(std::string_view token) {
  std::string s = "(function () {\n  const token = " + json_string(token) + ";\n";
  s += R"JS(  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brisel;
  if (!h) return;
  const post = h.postMessage.bind(h);)JS";
  s += kBridgeCommon;
  s += R"JS(  const invoke = (cmd, args) =>
    post(JSON.stringify({ token, cmd, args: JSON.stringify(args || {}) })).then((r) => answer(JSON.parse(r)));
  Object.defineProperty(window, '__BRISEL_SHELL__', {
    value: Object.freeze({ invoke, channel, __deliver: deliver }), writable: false, configurable: false });
})();
)JS";
  return s;
}

std::string test_shell_bridge_script(std::string_view ws_path) {
  std::string s = "(function () {\n  const wsPath = " + json_string(ws_path) + ";\n";
  s += kBridgeCommon;
  s += R"JS(  const waiting = new Map();
  const events = new Map();
  let nextCall = 1;
  // A page opened with ?shell_view=NAME is a window of its own name, so that
  // two pages of one shell each get their own channel frames.
  const view = new URLSearchParams(location.search).get('shell_view');
  const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + wsPath
    + (view ? '?view=' + encodeURIComponent(view) : ''));
  ws.binaryType = 'arraybuffer';
  const opened = new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  ws.onmessage = (e) => {
    if (typeof e.data !== 'string') {
      const v = new DataView(e.data);
      const id = v.getUint32(0);
      const index = Number(v.getBigUint64(4));
      deliver(id, { message: e.data.slice(12), index });
      return;
    }
    const m = JSON.parse(e.data);
    if (m.event) { (events.get(m.event) || []).forEach((fn) => fn(m.payload)); return; }
    const w = waiting.get(m.n);
    if (!w) return;
    waiting.delete(m.n);
    try { w.resolve(answer(m)); } catch (err) { w.reject(err); }
  };
  ws.onclose = () => { for (const w of waiting.values()) w.reject('the test shell went away'); waiting.clear(); };
  const invoke = (cmd, args) => opened.then(() => new Promise((resolve, reject) => {
    const n = nextCall++;
    waiting.set(n, { resolve, reject });
    ws.send(JSON.stringify({ n, cmd, args: JSON.stringify(args || {}) }));
  }));
  const listen = (name, fn) => { const l = events.get(name) || []; l.push(fn); events.set(name, l); };
  Object.defineProperty(window, '__BRISEL_SHELL__', {
    value: Object.freeze({ invoke, channel, listen, __deliver: deliver }), writable: false, configurable: false });
})();
)JS";
  return s;
}

std::string random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  static constexpr char hex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char b : bytes) {
    t.push_back(hex[b >> 4]);
    t.push_back(hex[b & 15]);
  }
  return t;
}

}  // namespace brisel::desktop
