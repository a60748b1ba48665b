#pragma once
// runner-settings.json: the settings the user changes from the interface,
// laid over the runner's base configuration. Read by one loader (with its
// repairs), written by one writer in a fixed layout.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/bus_records.hpp"
#include "protocol/records.hpp"
#include "runtime/result.hpp"
#include "wire/codec.hpp"

namespace brisel::runner {

struct SessionTypeOverlay {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> program;
  std::optional<std::vector<std::string>> args;
  std::optional<std::vector<std::string>> resume_args;
  std::optional<bool> enabled;
  friend bool operator==(const SessionTypeOverlay&, const SessionTypeOverlay&) = default;
};

// Plug-in name -> enabled.
struct PluginSwitches {
  std::map<std::string, bool> enabled;
  bool empty() const { return enabled.empty(); }
  friend bool operator==(const PluginSwitches&, const PluginSwitches&) = default;
};

// Agent name -> consent.
struct AgentConsents {
  std::map<std::string, protocol::AgentConsent> by_agent;
  bool empty() const { return by_agent.empty(); }
  friend bool operator==(const AgentConsents&, const AgentConsents&) = default;
};

struct RestartSwitches {
  bool claude_code = false;
  friend bool operator==(const RestartSwitches&, const RestartSwitches&) = default;
};

// The content of runner-settings.json.
struct SettingsSidecar {
  std::uint64_t version = 0;
  std::optional<std::vector<std::string>> browse_roots;
  std::optional<std::string> default_cwd;
  std::vector<SessionTypeOverlay> session_types;
  protocol::BusRules bus;
  PluginSwitches plugins;
  AgentConsents agents;
  std::optional<std::string> name;
  RestartSwitches restart;
  friend bool operator==(const SettingsSidecar&, const SettingsSidecar&) = default;
};

namespace runner_settings {

inline constexpr const char* kFileName = "runner-settings.json";
inline constexpr const char* kLogTarget = "brisel_runner::runner_settings";

struct Loaded {
  SettingsSidecar record;
  bool readable = true;
};

// Reads the file's text by the reading rules, with the loader's repairs
// (unknown gate actions read as deny, rules read towards deny or dropped, the
// renamed plug-in switch). A text that does not read gives the defaults,
// not readable.
Loaded load_text(std::string_view text);

// The file's exact text.
std::string serialize(const SettingsSidecar& s);

// Reads runner-settings.json in the home folder. No home folder or no file:
// the defaults, readable; a file that exists but does not read: the
// defaults, not readable (the callers log it in their own words).
Loaded load();
// Writes the record to runner-settings.json in the home folder (recreating
// the folder when it went), replacing the file whole.
Status<> save(const SettingsSidecar& s);

}  // namespace runner_settings

}  // namespace brisel::runner

namespace brisel::wire {

template <>
struct Declared<runner::SessionTypeOverlay> {
  using S = runner::SessionTypeOverlay;
  static constexpr std::string_view name = "SessionTypeOverlay";
  static constexpr auto members = Fields{
      field("id", &S::id),
      field("label", &S::label, absent_none, skip_none),
      field("program", &S::program, absent_none, skip_none),
      field("args", &S::args, absent_none, skip_none),
      field("resume_args", &S::resume_args, absent_none, skip_none),
      field("enabled", &S::enabled, absent_none, skip_none),
  };
};
template <>
struct Declared<runner::RestartSwitches> {
  using S = runner::RestartSwitches;
  static constexpr std::string_view name = "RestartSwitches";
  static constexpr auto members = Fields{field("claude_code", &S::claude_code, defaulted)};
};

// Plug-in switches: an object of {"enabled": bool} objects, keys in byte order.
template <>
struct Codec<runner::PluginSwitches> {
  static Status<> read(ValueRef v, runner::PluginSwitches& out, ReadCtx ctx);
  static void write(Writer& w, const runner::PluginSwitches& v);
};
// Consents: an object of AgentConsent records, keys in byte order.
template <>
struct Codec<runner::AgentConsents> {
  static Status<> read(ValueRef v, runner::AgentConsents& out, ReadCtx ctx);
  static void write(Writer& w, const runner::AgentConsents& v);
};

template <>
struct Declared<runner::SettingsSidecar> {
  using S = runner::SettingsSidecar;
  static constexpr std::string_view name = "SettingsSidecar";
  static constexpr auto members = Fields{
      field("version", &S::version, defaulted),
      field("browse_roots", &S::browse_roots, defaulted),
      field("default_cwd", &S::default_cwd, defaulted),
      field("session_types", &S::session_types, defaulted),
      field("bus", &S::bus, defaulted),
      field("plugins", &S::plugins, defaulted, skip_empty),
      field("agents", &S::agents, defaulted, skip_empty),
      field("name", &S::name, defaulted, skip_none),
      field("restart", &S::restart, defaulted, skip_default),
  };
};

}  // namespace brisel::wire
