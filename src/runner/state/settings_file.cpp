#include "runner/state/settings_file.hpp"

#include <filesystem>
#include <mutex>

#include "config_common/paths.hpp"
#include "config_common/safe_write.hpp"
#include "runner/state/json_layout.hpp"
#include "runner/state/read_file.hpp"
#include "runtime/log.hpp"

namespace brisel::wire {

Status<> Codec<runner::PluginSwitches>::read(ValueRef v, runner::PluginSwitches& out, ReadCtx) {
  if (v.kind() != Kind::map) return err(errors::invalid_type(v, "a map"));
  out.enabled.clear();
  for (const auto& [name, entry] : sorted_members(v)) {
    if (entry.kind() != Kind::map) return err(errors::invalid_type(entry, "struct PluginSwitch"));
    std::optional<bool> on;
    for (const auto& [k, val] : sorted_members(entry)) {
      if (k != "enabled") continue;
      bool b = false;
      if (auto r = Codec<bool>::read(val, b, {}); !r) return r;
      on = b;
    }
    if (!on) return err(errors::missing_field("enabled"));
    out.enabled[std::string(name)] = *on;
  }
  // The connector's switch was once named "bt-connector".
  if (auto it = out.enabled.find("bt-connector"); it != out.enabled.end()) {
    bool was = it->second;
    out.enabled.erase(it);
    out.enabled.try_emplace("connector", was);
  }
  return Ok{};
}

void Codec<runner::PluginSwitches>::write(Writer& w, const runner::PluginSwitches& v) {
  w.begin_object();
  for (const auto& [name, on] : v.enabled) {
    w.key(name);
    w.begin_object();
    w.key("enabled");
    w.boolean(on);
    w.end_object();
  }
  w.end_object();
}

Status<> Codec<runner::AgentConsents>::read(ValueRef v, runner::AgentConsents& out, ReadCtx ctx) {
  if (v.kind() != Kind::map) return err(errors::invalid_type(v, "a map"));
  out.by_agent.clear();
  for (const auto& [name, entry] : sorted_members(v)) {
    protocol::AgentConsent c;
    if (auto r = Codec<protocol::AgentConsent>::read(entry, c, ctx); !r) return r;
    out.by_agent[std::string(name)] = std::move(c);
  }
  return Ok{};
}

void Codec<runner::AgentConsents>::write(Writer& w, const runner::AgentConsents& v) {
  w.begin_object();
  for (const auto& [name, c] : v.by_agent) {
    w.key(name);
    Codec<protocol::AgentConsent>::write(w, c);
  }
  w.end_object();
}

}  // namespace brisel::wire

namespace brisel::runner::runner_settings {

namespace {

constexpr wire::ReadCtx kWhole{wire::Order::parsed_whole};

template <class T>
bool reads_as(wire::ValueRef v) {
  T out{};
  return wire::Codec<T>::read(v, out, kWhole).ok();
}

// Writes a rule with the values this build does not know replaced; answers
// whether it reads then (the warnings are logged here).
bool repair_rule(wire::ValueRef rule, wire::Writer& w) {
  if (reads_as<protocol::BusRule>(rule)) {
    copy_value(rule, w);
    return true;
  }
  std::string name;
  if (rule.kind() == wire::Kind::map) {
    for (const auto& [k, v] : wire::sorted_members(rule))
      if (k == "id" && v.kind() == wire::Kind::string) name = std::string(v.as_string());
    std::string fixed;
    wire::Writer fw(fixed);
    fw.begin_object();
    for (auto it = rule.map_begin(); !it.done(); it.advance()) {
      auto k = it.name();
      auto v = it.value();
      fw.key(k);
      if (k == "action" && !reads_as<protocol::RuleAction>(v)) {
        fw.string("deny");
      } else if (k == "scope" && !reads_as<protocol::RuleScope>(v)) {
        fw.string("no");
      } else if (k == "origin" && !reads_as<protocol::BusRuleOrigin>(v)) {
        fw.begin_object();
        fw.key("kind");
        fw.string("user");
        fw.end_object();
      } else {
        copy_value(v, fw);
      }
    }
    fw.end_object();
    wire::Document again;
    if (wire::parse(fixed, again).ok() && reads_as<protocol::BusRule>(again.root())) {
      log::warn(kLogTarget, "bus: a rule with a value this build does not know, read towards deny",
                {log::text("rule", name)});
      w.raw(fixed);
      return true;
    }
  }
  log::warn(kLogTarget, "bus: a rule that does not read, dropped", {log::text("rule", name)});
  return false;
}

void write_repaired_bus(wire::ValueRef bus, wire::Writer& w) {
  w.begin_object();
  for (auto it = bus.map_begin(); !it.done(); it.advance()) {
    auto k = it.name();
    auto v = it.value();
    w.key(k);
    if (k == "gates" && v.kind() == wire::Kind::map) {
      w.begin_object();
      for (const auto& [gate, action] : wire::sorted_members(v)) {
        w.key(gate);
        if (reads_as<protocol::RuleAction>(action)) {
          copy_value(action, w);
        } else {
          log::warn(kLogTarget, "bus: a gate's action this build does not know, taken as deny",
                    {log::text("gate", gate)});
          w.string("deny");
        }
      }
      w.end_object();
    } else if (k == "rules" && v.kind() == wire::Kind::list) {
      w.begin_list();
      for (auto r = v.list_begin(); !r.done(); r.advance()) repair_rule(r.value(), w);
      w.end_list();
    } else {
      copy_value(v, w);
    }
  }
  w.end_object();
}

}  // namespace

Loaded load_text(std::string_view text) {
  wire::Document doc;
  if (!wire::parse(text, doc).ok()) return {SettingsSidecar{}, false};
  auto root = doc.root();
  if (root.kind() != wire::Kind::map && root.kind() != wire::Kind::list) return {SettingsSidecar{}, false};
  wire::Document repaired;
  if (root.kind() == wire::Kind::map) {
    std::string fixed;
    wire::Writer w(fixed);
    w.begin_object();
    for (auto it = root.map_begin(); !it.done(); it.advance()) {
      w.key(it.name());
      if (it.name() == "bus" && it.value().kind() == wire::Kind::map) {
        write_repaired_bus(it.value(), w);
      } else {
        copy_value(it.value(), w);
      }
    }
    w.end_object();
    if (!wire::parse(fixed, repaired).ok()) return {SettingsSidecar{}, false};
    root = repaired.root();
  }
  auto rec = wire::read<SettingsSidecar>(root, kWhole);
  if (!rec) return {SettingsSidecar{}, false};
  return {std::move(*rec), true};
}

std::string serialize(const SettingsSidecar& s) { return indent_json(wire::to_json(s)); }

Loaded load() {
  auto dir = config_common::paths::config_dir();
  if (!dir) return {SettingsSidecar{}, true};
  auto path = *dir / kFileName;
  auto text = read_state_file(path);
  // The watch reads the file every few seconds: a reason is told once.
  static std::mutex mu;
  static std::string told;
  std::lock_guard lk(mu);
  if (text || text.error().kind == StateReadError::Missing) told.clear();
  if (!text) {
    if (text.error().kind == StateReadError::Missing) return {SettingsSidecar{}, true};
    if (auto why = text.error().message(); why != told) {
      told = why;
      log::warn(kLogTarget, "runner-settings.json is not read", {log::text("path", path.string()), log::text("error", why)});
    }
    return {SettingsSidecar{}, false};
  }
  return load_text(*text);
}

Status<> save(const SettingsSidecar& s) {
  auto dir = config_common::paths::config_dir();
  if (!dir) return err(dir.error());
  std::error_code ec;
  if (!std::filesystem::exists(*dir, ec)) {
    std::filesystem::create_directories(*dir, ec);
    if (ec) return err(ec.message());
  }
  auto w = config_common::paths::write_file_atomic(*dir / kFileName, serialize(s));
  if (!w) return err(w.error().message());
  return Ok{};
}

}  // namespace brisel::runner::runner_settings
