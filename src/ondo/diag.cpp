#include "ondo/diag.hpp"

#include <map>

#include "config_common/logging.hpp"
#include "platform/process_env.hpp"
#include "runtime/log.hpp"
#include "wire/writer.hpp"

namespace brisel::ondo::diag {

namespace {

constexpr std::string_view kTarget = "brisel_ondo_core::diag";

const Switch* find(std::string_view key) {
  for (const auto& s : kSwitches) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

}  // namespace

bool env_present_once(std::string_view name) {
  static const std::map<std::string_view, bool> present = [] {
    std::map<std::string_view, bool> m;
    for (const auto& s : kSwitches) {
      if (!s.env.empty()) m[s.env] = platform::env(std::string(s.env).c_str()).has_value();
    }
    return m;
  }();
  auto it = present.find(name);
  return it != present.end() && it->second;
}

Store load_switches(const std::optional<std::filesystem::path>& home) {
  if (!home) return std::nullopt;
  auto s = config_common::microstore::open(*home, "diag");
  if (!s) {
    log::warn(kTarget, "developer switches: cannot open the store", {log::text("error", s.error().message())});
    return std::nullopt;
  }
  return std::move(*s);
}

Switches::Switches(Store store, std::shared_ptr<runner::session::DiagnosticSwitches> flags, EnvPresent env)
    : store_(std::move(store)), flags_(std::move(flags)), env_(std::move(env)) {}

bool Switches::stored_on(std::string_view key) const {
  if (!store_) return false;
  auto v = store_->get(key);
  return v && *v == "1";
}

void Switches::set_flag(const Switch& s, bool on) {
  if (!flags_) return;
  // A forced switch stays on for the life of the process.
  on = on || forced(s);
  if (s.kind == Kind::raw_dump) {
    flags_->raw_dump = on;
  } else if (s.key == "runner.attach_log") {
    flags_->attach_log = on;
  } else if (s.key == "runner.state_log") {
    flags_->state_log = on;
  } else if (s.key == "runner.osc_log") {
    flags_->osc_log = on;
  }
}

void Switches::log_directives() const {
  std::vector<std::string> extra;
  for (const auto& s : kSwitches) {
    if (s.kind == Kind::log_directive && stored_on(s.key)) extra.emplace_back(s.directive);
  }
  if (!config_common::logging::set_extra_directives(extra)) {
    std::string joined;
    for (const auto& d : extra) joined += (joined.empty() ? "" : ",") + d;
    log::debug(kTarget, "developer switches: logging not reloadable here", {log::text("extra", joined)});
  }
}

void Switches::apply() {
  std::lock_guard lk(mu_);
  for (const auto& s : kSwitches) {
    if (s.kind != Kind::log_directive) set_flag(s, stored_on(s.key));
  }
  log_directives();
}

std::vector<SwitchState> Switches::list() const {
  std::vector<SwitchState> out;
  for (const auto& s : kSwitches) {
    SwitchState st{std::string(s.key), std::string(s.group), false, std::nullopt};
    if (forced(s)) {
      st.on = true;
      st.forced_by = std::string(s.env);
    } else {
      st.on = stored_on(s.key);
    }
    out.push_back(std::move(st));
  }
  return out;
}

Status<> Switches::set(std::string_view key, bool on) {
  // The key is looked up before the store is checked.
  const Switch* s = find(key);
  if (!s) return err("unknown developer switch " + std::string(key));
  if (!store_) return err("developer switches cannot be saved here");
  std::lock_guard lk(mu_);
  if (auto st = store_->set(s->key, on ? "1" : "0"); !st) return err(st.error().message());
  if (s->kind == Kind::log_directive) {
    log_directives();
  } else {
    set_flag(*s, on);
  }
  log::info(kTarget, "developer switch", {log::text("key", s->key), log::display("on", on ? "true" : "false")});
  return Ok{};
}

std::string Switches::records_json() {
  std::string out;
  wire::Writer w(out);
  w.begin_list();
  for (const auto& s : list()) {
    w.begin_object();
    w.key("key");
    w.string(s.key);
    w.key("group");
    w.string(s.group);
    w.key("on");
    w.boolean(s.on);
    w.key("forced_by");
    if (s.forced_by) {
      w.string(*s.forced_by);
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_list();
  return out;
}

}  // namespace brisel::ondo::diag
