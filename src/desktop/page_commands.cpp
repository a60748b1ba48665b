#include "desktop/page_commands.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "app/permissions.hpp"
#include "config_common/digest.hpp"
#include "desktop/legal.hpp"
#include "desktop/pictures.hpp"
#include "runtime/log.hpp"
#include "runtime/supervised.hpp"
#include "wire/value.hpp"
#include "wire/writer.hpp"

namespace brisel::desktop {

namespace {

constexpr std::string_view kTarget = "brisel_ondo_desktop::desktop";

// The page commands of the desktop; those the page does not call yet answer
// "not implemented" rather than acting.
constexpr std::array<std::string_view, 29> kCommands = {
    "brisel_open", "brisel_send", "brisel_close", "diag_switches", "diag_set", "open_legal",
    "brisel_add_custom_type", "raise_agent_window", "update_state", "update_set_channel", "update_dismiss",
    "update_install", "update_check_now", "update_age_snooze", "attention_prefs", "attention_set_prefs",
    "webstore_save", "html_page_register", "notify_session", "attention_rumble", "open_picture", "keymap_menu",
    "brisel_channel_fetch", "web_pane_ticket", "web_pane_open", "web_pane_bounds", "web_pane_visible",
    "web_pane_close", "web_pane_snapshot"};

// The window commands the page calls; the other granted ones are not implemented.
constexpr std::array<std::string_view, 7> kWindowCommands = {"close", "set_focus", "minimize", "maximize",
                                                             "unmaximize", "toggle_maximize", "start_dragging"};

struct Args {
  wire::Document doc;
  std::string_view cmd;

  std::optional<wire::ValueRef> member(std::string_view name) const {
    std::optional<wire::ValueRef> found;
    auto root = doc.root();
    if (root.kind() != wire::Kind::map) return found;
    for (auto it = root.map_begin(); !it.done(); it.advance()) {
      if (it.name() == name) found = it.value();
    }
    return found;
  }
  std::string bad(std::string_view name, std::string_view why) const {
    return "invalid args `" + std::string(name) + "` for command `" + std::string(cmd) + "`: " + std::string(why);
  }
  Result<std::string> text(std::string_view name) const {
    auto v = member(name);
    if (!v) return err(bad(name, "missing"));
    if (v->kind() != wire::Kind::string) return err(bad(name, "expected a string"));
    return std::string(v->as_string());
  }
  Result<std::optional<std::string>> optional_text(std::string_view name) const {
    auto v = member(name);
    if (!v || v->kind() == wire::Kind::null) return std::optional<std::string>{};
    if (v->kind() != wire::Kind::string) return err(bad(name, "expected a string or null"));
    return std::optional<std::string>(std::string(v->as_string()));
  }
  Result<std::uint32_t> u32(std::string_view name) const {
    auto v = member(name);
    if (!v) return err(bad(name, "missing"));
    if (v->kind() != wire::Kind::uinteger || v->as_uint() > 0xFFFFFFFFull) {
      return err(bad(name, "expected an integer from 0 to 4294967295"));
    }
    return static_cast<std::uint32_t>(v->as_uint());
  }
  Result<std::string> bytes(std::string_view name) const {
    auto v = member(name);
    if (!v) return err(bad(name, "missing"));
    if (v->kind() != wire::Kind::list) return err(bad(name, "expected an array of bytes"));
    std::string out;
    out.reserve(v->size());
    for (auto it = v->list_begin(); !it.done(); it.advance()) {
      auto e = it.value();
      if (e.kind() != wire::Kind::uinteger || e.as_uint() > 255) return err(bad(name, "expected an array of bytes"));
      out.push_back(static_cast<char>(e.as_uint()));
    }
    return out;
  }
  Result<bool> boolean(std::string_view name) const {
    auto v = member(name);
    if (!v) return err(bad(name, "missing"));
    if (v->kind() != wire::Kind::boolean) return err(bad(name, "expected a boolean"));
    return v->as_bool();
  }
  Result<std::vector<std::string>> texts(std::string_view name) const {
    auto v = member(name);
    if (!v) return err(bad(name, "missing"));
    if (v->kind() != wire::Kind::list) return err(bad(name, "expected an array of strings"));
    std::vector<std::string> out;
    for (auto it = v->list_begin(); !it.done(); it.advance()) {
      if (it.value().kind() != wire::Kind::string) return err(bad(name, "expected an array of strings"));
      out.emplace_back(it.value().as_string());
    }
    return out;
  }
  // {"x","y","width","height"} or [x, y, width, height], each a number.
  Status<> rect(std::string_view name) const {
    auto v = member(name);
    if (!v) return err(bad(name, "missing"));
    auto number = [](const wire::ValueRef& e) {
      auto k = e.kind();
      return k == wire::Kind::uinteger || k == wire::Kind::sinteger || k == wire::Kind::floating;
    };
    if (v->kind() == wire::Kind::list) {
      std::size_t n = 0;
      for (auto it = v->list_begin(); !it.done(); it.advance(), ++n) {
        if (n >= 4 || !number(it.value())) return err(bad(name, "expected a rectangle"));
      }
      if (n == 4) return Ok{};
      return err(bad(name, "expected a rectangle"));
    }
    if (v->kind() != wire::Kind::map) return err(bad(name, "expected a rectangle"));
    for (std::string_view m : {"x", "y", "width", "height"}) {
      std::optional<wire::ValueRef> found;
      for (auto it = v->map_begin(); !it.done(); it.advance()) {
        if (it.name() == m) found = it.value();
      }
      if (!found || !number(*found)) return err(bad(name, "expected a rectangle"));
    }
    return Ok{};
  }
  // The two shortcuts of the menu: {"pane.close", "window.close"} (each a
  // string or null, missing is none, a member twice is refused) or an array
  // of exactly those two.
  Status<> menu_keys(std::string_view name) const {
    auto v = member(name);
    if (!v) return err(bad(name, "missing"));
    auto shortcut = [](const wire::ValueRef& e) {
      return e.kind() == wire::Kind::string || e.kind() == wire::Kind::null;
    };
    if (v->kind() == wire::Kind::list) {
      std::size_t n = 0;
      for (auto it = v->list_begin(); !it.done(); it.advance(), ++n) {
        if (!shortcut(it.value())) return err(bad(name, "expected a string or null"));
      }
      if (n != 2) return err(bad(name, "expected an array of two shortcuts"));
      return Ok{};
    }
    if (v->kind() != wire::Kind::map) return err(bad(name, "expected the menu's shortcuts"));
    bool pane = false, window = false;
    for (auto it = v->map_begin(); !it.done(); it.advance()) {
      bool* seen = it.name() == "pane.close" ? &pane : it.name() == "window.close" ? &window : nullptr;
      if (!seen) continue;
      if (*seen) return err(bad(name, "duplicate field `" + std::string(it.name()) + "`"));
      *seen = true;
      if (!shortcut(it.value())) return err(bad(name, "expected a string or null"));
    }
    return Ok{};
  }
  Result<std::uint32_t> channel(std::string_view name) const {
    auto v = member(name);
    if (!v || v->kind() != wire::Kind::map) return err(bad(name, "expected a page channel"));
    for (auto it = v->map_begin(); !it.done(); it.advance()) {
      if (it.name() == "__channel" && it.value().kind() == wire::Kind::uinteger &&
          it.value().as_uint() <= 0xFFFFFFFFull) {
        return static_cast<std::uint32_t>(it.value().as_uint());
      }
    }
    return err(bad(name, "expected a page channel"));
  }
};

std::string json_text(std::string_view s) {
  std::string out;
  wire::Writer w(out);
  w.string(s);
  return out;
}

// The answer for a command whose managed state this program does not hold.
std::string missing_state(std::string_view key, std::string_view cmd) {
  return "state `" + std::string(key) + "` not managed for command `" + std::string(cmd) + "`";
}

// Commands whose managed state this program never registers: they answer
// the missing-state error before any argument is read.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kStateless = {{
    {"update_state", "state"}, {"attention_prefs", "state"}, {"attention_set_prefs", "state"},
    {"notify_session", "state"}, {"attention_rumble", "style"}, {"web_pane_ticket", "panes"},
    {"web_pane_open", "panes"}}};

bool lower_eq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == y;
         });
}

}  // namespace

bool asks_view_only(std::string_view role) {
  while (!role.empty() && std::isspace(static_cast<unsigned char>(role.front()))) role.remove_prefix(1);
  while (!role.empty() && std::isspace(static_cast<unsigned char>(role.back()))) role.remove_suffix(1);
  for (std::string_view w : {"ro", "view", "viewonly", "readonly", "view_only", "read_only"}) {
    if (lower_eq(role, w)) return true;
  }
  return false;
}

bool opener_may_open(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  if (scheme == "http" || scheme == "https") return url.substr(colon).starts_with("://") && url.size() > colon + 3;
  if (scheme == "mailto") {
    // Only the address and a subject: fields that attach files or add hidden
    // recipients are refused.
    auto q = url.find('?');
    if (q == std::string_view::npos) return true;
    std::string_view rest = url.substr(q + 1);
    while (!rest.empty()) {
      auto amp = rest.find('&');
      std::string_view field = rest.substr(0, amp);
      std::string name(field.substr(0, field.find('=')));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name != "subject" && name != "body" && name != "cc") return false;
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
    return true;
  }
  return false;
}

struct PageCommandHost::Impl {
  static boost::asio::awaitable<void> down_bridge(std::shared_ptr<FrameQueue> down, ChannelSink* sink,
                                                  std::string owner, std::uint32_t callback) {
    std::uint64_t index = 0;
    for (;;) {
      auto item = co_await down->recv();
      if (!item) break;
      if (!sink->deliver(owner, callback, index++, std::move(*item))) break;
    }
    // The page can take no more: the hub's next put fails and it ends the leg.
    down->close();
  }
};

PageCommandHost::PageCommandHost(HostServices services) : svc_(std::move(services)) {}

PageCommandHost::~PageCommandHost() { close_all_legs(); }

std::size_t PageCommandHost::open_legs() const {
  std::lock_guard lk(legs_mu_);
  return legs_.size();
}

void PageCommandHost::close_all_legs() {
  std::unordered_map<std::uint32_t, std::shared_ptr<FrameQueue>> legs;
  {
    std::lock_guard lk(legs_mu_);
    legs.swap(legs_);
  }
  for (auto& [id, up] : legs) up->close();
}

void PageCommandHost::invoke(const Caller& caller, std::string_view cmd, std::string_view args_json, ReplyFn reply) {
  // The gate: web panes and pages shown in Watch may not act on the app.
  if (is_web_pane_label(caller.webview)) return reply(Answer::error("not available to a web pane"));
  if (caller.shown_in_watch || !caller.app_origin) {
    return reply(Answer::error("not available to a page shown in Watch"));
  }
  auto args = std::make_shared<Args>();
  if (auto st = wire::parse(args_json.empty() ? std::string_view("{}") : args_json, args->doc);
      !st || args->doc.root().kind() != wire::Kind::map) {
    return reply(Answer::error("invalid args for command `" + std::string(cmd) + "`: not a JSON object"));
  }

  if (cmd.starts_with("plugin:")) {
    app::CommandCall call{cmd, caller.webview, "main", caller.app_origin};
    if (!svc_.permissions || !svc_.permissions->allows(call)) {
      return reply(Answer::error(std::string(cmd) + " not allowed"));
    }
    auto bar = cmd.find('|');
    std::string_view plugin = cmd.substr(7, bar - 7), name = cmd.substr(bar + 1);
    if (plugin == "opener" && name == "open_url") {
      args->cmd = cmd;
      auto url = args->text("url");
      if (!url) return reply(Answer::error(url.error()));
      // The scope and, natively, the schemes this shell opens at all.
      if (!svc_.permissions->url_in_opener_scope(*url) || !opener_may_open(*url)) {
        return reply(Answer::error("not allowed to open " + *url));
      }
      if (!svc_.window) return reply(Answer::error("no window"));
      auto st = svc_.window->open_url(*url);
      return reply(st ? Answer::null() : Answer::error(st.error()));
    }
    if (plugin == "window" &&
        std::find(kWindowCommands.begin(), kWindowCommands.end(), name) != kWindowCommands.end()) {
      if (!svc_.window) return reply(Answer::error("no window"));
      auto st = svc_.window->window_command(name);
      return reply(st ? Answer::null() : Answer::error(st.error()));
    }
    return reply(Answer::error("not implemented"));
  }

  if (std::find(kCommands.begin(), kCommands.end(), cmd) == kCommands.end()) {
    return reply(Answer::error("command " + std::string(cmd) + " not found"));
  }
  args->cmd = cmd;

  if (cmd == "brisel_open") {
    auto kind = args->text("kind");
    if (!kind) return reply(Answer::error(kind.error()));
    auto runner = args->text("runner");
    if (!runner) return reply(Answer::error(runner.error()));
    auto role = args->text("role");
    if (!role) return reply(Answer::error(role.error()));
    auto cb = args->channel("onFrame");
    if (!cb) return reply(Answer::error(cb.error()));
    if (!svc_.hub) return reply(Answer::error("the hub is not running"));
    auto leg = *kind == "control" ? svc_.hub->open_control_leg()
                                  : svc_.hub->open_app_leg(*runner, asks_view_only(*role));
    if (!leg) return reply(Answer::error(leg.error()));
    auto bridge = Impl::down_bridge(leg->down, svc_.sink, caller.webview, *cb);
    runtime::spawn_supervised(svc_.ex, "desktop down bridge", std::move(bridge));
    std::uint32_t id = next_leg_.fetch_add(1);
    std::shared_ptr<FrameQueue> replaced;
    {
      std::lock_guard lk(legs_mu_);
      auto& slot = legs_[id];
      replaced = std::move(slot);
      slot = leg->up;
    }
    if (replaced) replaced->close();
    return reply(Answer::json(std::to_string(id)));
  }
  if (cmd == "brisel_send") {
    auto conn = args->u32("conn");
    if (!conn) return reply(Answer::error(conn.error()));
    auto data = args->bytes("data");
    if (!data) return reply(Answer::error(data.error()));
    std::shared_ptr<FrameQueue> up;
    {
      std::lock_guard lk(legs_mu_);
      if (auto it = legs_.find(*conn); it != legs_.end()) up = it->second;
    }
    if (!up) return reply(Answer::null());
    auto frame = std::string(std::move(*data));
    // Waits for room while the hub is behind; the page's call stays pending.
    if (up->try_send(frame) != std::optional<runtime::SendError>(runtime::SendError::Full)) {
      return reply(Answer::null());
    }
    auto task = [](std::shared_ptr<FrameQueue> q, std::string f, ReplyFn r) -> boost::asio::awaitable<void> {
      bool sent = co_await q->send(std::move(f));
      (void)sent;  // a leg the hub ended drops the frame
      r(Answer::null());
    };
    auto aw = task(std::move(up), std::move(frame), std::move(reply));
    boost::asio::co_spawn(svc_.ex, std::move(aw), boost::asio::detached);
    return;
  }
  if (cmd == "brisel_close") {
    auto conn = args->u32("conn");
    if (!conn) return reply(Answer::error(conn.error()));
    std::shared_ptr<FrameQueue> up;
    {
      std::lock_guard lk(legs_mu_);
      if (auto it = legs_.find(*conn); it != legs_.end()) {
        up = std::move(it->second);
        legs_.erase(it);
      }
    }
    if (up) up->close();
    return reply(Answer::null());
  }
  if (cmd == "brisel_channel_fetch") {
    auto id = args->u32("id");
    if (!id) return reply(Answer::error(id.error()));
    auto body = frames_.take(caller.webview, *id);
    if (!body) return reply(Answer::error("no such frame"));
    if (body->kind == FrameBody::Kind::Json) return reply(Answer::json(std::move(body->bytes)));
    return reply(Answer::binary(std::move(body->bytes)));
  }
  if (cmd == "webstore_save") {
    auto json = args->text("json");
    if (!json) return reply(Answer::error(json.error()));
    if (!svc_.store) return reply(Answer::error(missing_state("state", cmd)));
    auto st = webstore::save_backup(*svc_.store, *json);
    return reply(st ? Answer::null() : Answer::error(st.error()));
  }
  if (cmd == "html_page_register") {
    auto text = args->text("text");
    if (!text) return reply(Answer::error(text.error()));
    auto view = args->optional_text("view");
    if (!view) return reply(Answer::error(view.error()));
    if (caller.webview != "main") return reply(Answer::error("not available to this webview"));
    auto key = pages_.register_page(std::move(*text), std::chrono::steady_clock::now(), view->value_or(""));
    if (!key) return reply(Answer::error(key.error()));
    return reply(Answer::json(json_text(svc_.hpage_base + *key)));
  }
  if (cmd == "diag_switches" || cmd == "diag_set") {
    if (!svc_.diag) return reply(Answer::error(missing_state("diag", cmd)));
    if (cmd == "diag_switches") return reply(Answer::json(svc_.diag->records_json()));
    auto key = args->text("key");
    if (!key) return reply(Answer::error(key.error()));
    auto on = args->boolean("on");
    if (!on) return reply(Answer::error(on.error()));
    auto st = svc_.diag->set(*key, *on);
    if (!st) return reply(Answer::error(st.error()));
    return reply(Answer::json(svc_.diag->records_json()));
  }
  if (cmd == "open_picture") {
    auto png = args->text("png");
    if (!png) return reply(Answer::error(png.error()));
    auto file = pictures::store_picture(*png, svc_.cache);
    if (!file) return reply(Answer::error(file.error()));
    if (!svc_.window) return reply(Answer::error("no window"));
    auto st = svc_.window->open_path(*file);
    return reply(st ? Answer::null() : Answer::error(st.error()));
  }
  if (cmd == "keymap_menu") {
    // This program builds no menu for the two shortcuts: once read, they change nothing.
    auto keys = args->menu_keys("keys");
    return reply(keys ? Answer::null() : Answer::error(keys.error()));
  }
  for (const auto& [name, key] : kStateless) {
    if (cmd == name) return reply(Answer::error(missing_state(key, cmd)));
  }
  if (cmd.starts_with("web_pane_")) {
    // No web pane is ever opened here, so none is found in the caller's window.
    auto label = args->text("label");
    if (!label) return reply(Answer::error(label.error()));
    if (cmd == "web_pane_bounds") {
      if (auto r = args->rect("rect"); !r) return reply(Answer::error(r.error()));
    } else if (cmd == "web_pane_visible") {
      if (auto v = args->boolean("visible"); !v) return reply(Answer::error(v.error()));
    }
    return reply(Answer::error("no web pane " + *label + " in this window"));
  }
  if (cmd == "open_legal") {
    auto which = args->text("which");
    if (!which) return reply(Answer::error(which.error()));
    auto file = legal::document(*which, svc_.resources);
    if (!file) return reply(Answer::error(file.error()));
    if (!svc_.window) return reply(Answer::error("no window"));
    auto st = svc_.window->open_path(*file);
    return reply(st ? Answer::null() : Answer::error(st.error()));
  }
  if (cmd == "brisel_add_custom_type") {
    if (!svc_.hub) return reply(Answer::error(missing_state("state", cmd)));
    CustomTypeRequest type;
    auto id = args->text("id");
    if (!id) return reply(Answer::error(id.error()));
    auto label = args->optional_text("label");
    if (!label) return reply(Answer::error(label.error()));
    auto list = args->texts("args");
    if (!list) return reply(Answer::error(list.error()));
    if (!svc_.window) return reply(Answer::error("no window"));
    type.id = std::move(*id);
    type.label = std::move(*label);
    type.args = std::move(*list);
    // The answer slot: a dialog that goes away without filling it answers
    // once, when the last copy of the slot goes.
    struct Slot {
      ReplyFn reply;
      std::atomic<bool> answered = false;
      void answer(Answer a) {
        if (!answered.exchange(true)) reply(std::move(a));
      }
      ~Slot() { answer(Answer::error("file dialog closed")); }
    };
    auto slot = std::make_shared<Slot>();
    slot->reply = std::move(reply);
    svc_.window->pick_file("Pick the program for this session type",
                           [slot, hub = svc_.hub, type = std::move(type)](WindowOps::Picked picked) mutable {
                             if (!picked) return slot->answer(Answer::error("not a local file: " + picked.error()));
                             // Closed without a pick: nothing is checked, not even the id.
                             if (!*picked) return slot->answer(Answer::json("false"));
                             type.program = (*picked)->string();
                             hub->add_custom_type(std::move(type), [slot](Status<> done) {
                               slot->answer(done ? Answer::json("true") : Answer::error(done.error()));
                             });
                           });
    return;
  }
  // The rest are not built: their arguments are still read first, so that
  // the page learns of a wrong call as it would from a built one.
  Status<> read = Ok{};
  if (cmd == "raise_agent_window") {
    if (auto r = args->u32("pid"); !r) {
      read = err(r.error());
    } else if (auto h = args->texts("hints"); !h) {
      read = err(h.error());
    }
  } else if (cmd == "update_set_channel") {
    if (auto r = args->text("channel"); !r) read = err(r.error());
  } else if (cmd == "update_dismiss" || cmd == "update_install") {
    if (auto r = args->text("version"); !r) read = err(r.error());
  }
  if (!read) return reply(Answer::error(read.error()));
  log::debug(kTarget, "a page command that is not implemented", {log::text("command", cmd)});
  return reply(Answer::error("not implemented"));
}

}  // namespace brisel::desktop

#include <openssl/crypto.h>

namespace brisel::desktop {

Result<BridgeCall> read_bridge_call(std::string_view text) {
  wire::Document doc;
  if (auto st = wire::parse(text, doc); !st) return err("not JSON");
  auto root = doc.root();
  if (root.kind() != wire::Kind::map) return err("not an object");
  BridgeCall c;
  bool has_cmd = false;
  for (auto it = root.map_begin(); !it.done(); it.advance()) {
    auto v = it.value();
    if (it.name() == "token" && v.kind() == wire::Kind::string) c.token = v.as_string();
    if (it.name() == "n" && v.kind() == wire::Kind::uinteger) c.n = v.as_uint();
    if (it.name() == "cmd" && v.kind() == wire::Kind::string) {
      c.cmd = v.as_string();
      has_cmd = true;
    }
    if (it.name() == "args" && v.kind() == wire::Kind::string) c.args = v.as_string();
  }
  if (!has_cmd) return err("no command");
  return c;
}

std::string answer_envelope(const Answer& a, std::optional<std::uint64_t> n) {
  std::string out = "{";
  if (n) out += "\"n\":" + std::to_string(*n) + ",";
  switch (a.kind) {
    case Answer::Kind::Json: out += "\"ok\":" + a.body; break;
    case Answer::Kind::Error: out += "\"err\":" + json_text(a.body); break;
    case Answer::Kind::Binary: {
      out += "\"bin\":\"" + config_common::digest::base64(a.body) + "\"";
      break;
    }
  }
  return out + "}";
}

bool same_token(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace brisel::desktop
