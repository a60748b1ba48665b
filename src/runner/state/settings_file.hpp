#pragma once
// runner-settings.json: the settings the user changes from the interface,
// laid over the runner's base configuration. Read by one loader (with its
// repairs), written by one writer in a fixed layout.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/result.hpp"
#include "wire/codec.hpp"

namespace brisel::runner {

enum class RuleAction : std::uint8_t { Allow = 0, Ask = 1, Deny = 2 };
enum class RuleScope : std::uint8_t { No = 0, Hub = 1, Lurn = 2 };
enum class Level : std::uint8_t { Lo = 0, Norm = 1, Hi = 2, Urg = 3 };

struct BusGates {
  RuleAction internal = RuleAction::Allow;
  RuleAction internal_stone = RuleAction::Ask;
  RuleAction outbound = RuleAction::Allow;
  RuleAction inbound = RuleAction::Allow;
  RuleAction inbound_stone = RuleAction::Deny;
  RuleAction stone_internal = RuleAction::Ask;
  RuleAction stone_outbound = RuleAction::Deny;
  RuleAction inbound_from_stone = RuleAction::Ask;
  friend bool operator==(const BusGates&, const BusGates&) = default;
};

struct OriginUser {
  friend bool operator==(const OriginUser&, const OriginUser&) = default;
};
struct OriginAnswered {
  std::string ask_id;
  std::optional<std::string> proposed_by;
  friend bool operator==(const OriginAnswered&, const OriginAnswered&) = default;
};
using BusRuleOrigin = std::variant<OriginUser, OriginAnswered>;

struct BusRule {
  std::string id;
  std::string from;
  std::string to;
  RuleAction action = RuleAction::Deny;
  RuleScope scope = RuleScope::No;
  BusRuleOrigin origin;
  std::uint64_t created_ms = 0;
  std::optional<Level> max_level;
  friend bool operator==(const BusRule&, const BusRule&) = default;
};

struct BusRules {
  BusGates gates;
  std::vector<BusRule> rules;
  bool mail = true;
  friend bool operator==(const BusRules&, const BusRules&) = default;
};

struct SessionTypeOverlay {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> program;
  std::optional<std::vector<std::string>> args;
  std::optional<std::vector<std::string>> resume_args;
  std::optional<bool> enabled;
  friend bool operator==(const SessionTypeOverlay&, const SessionTypeOverlay&) = default;
};

struct AgentConsent {
  bool on = false;
  std::int64_t at_ms = 0;
  std::string scope;
  std::string text_version;
  std::string by;
  friend bool operator==(const AgentConsent&, const AgentConsent&) = default;
};

// Plug-in name -> enabled.
struct PluginSwitches {
  std::map<std::string, bool> enabled;
  bool empty() const { return enabled.empty(); }
  friend bool operator==(const PluginSwitches&, const PluginSwitches&) = default;
};

// Agent name -> consent.
struct AgentConsents {
  std::map<std::string, AgentConsent> by_agent;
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
  BusRules bus;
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
struct Declared<runner::RuleAction> {
  static constexpr std::string_view name = "RuleAction";
  static constexpr std::array<std::string_view, 3> texts{"allow", "ask", "deny"};
  static constexpr bool string_only = true;
};
template <>
struct Declared<runner::RuleScope> {
  static constexpr std::string_view name = "RuleScope";
  static constexpr std::array<std::string_view, 3> texts{"no", "hub", "lurn"};
  static constexpr bool string_only = true;
};
template <>
struct Declared<runner::Level> {
  static constexpr std::string_view name = "Level";
  static constexpr std::array<std::string_view, 4> texts{"lo", "norm", "hi", "urg"};
  static constexpr bool string_only = true;
};
template <>
struct Declared<runner::BusGates> {
  using S = runner::BusGates;
  static constexpr std::string_view name = "BusGates";
  static constexpr auto members = Fields{
      field("internal", &S::internal),
      field("internal_stone", &S::internal_stone),
      field("outbound", &S::outbound),
      field("inbound", &S::inbound),
      field("inbound_stone", &S::inbound_stone),
      field("stone_internal", &S::stone_internal, defaults_to(runner::RuleAction::Ask)),
      field("stone_outbound", &S::stone_outbound, defaults_to(runner::RuleAction::Deny)),
      field("inbound_from_stone", &S::inbound_from_stone, defaults_to(runner::RuleAction::Ask)),
  };
};
template <>
struct Declared<runner::OriginUser> {
  static constexpr std::string_view name = "User";
  static constexpr auto members = Fields{};
};
template <>
struct Declared<runner::OriginAnswered> {
  using S = runner::OriginAnswered;
  static constexpr std::string_view name = "Answered";
  static constexpr auto members = Fields{
      field("ask_id", &S::ask_id),
      field("proposed_by", &S::proposed_by, absent_none, skip_none),
  };
};
template <>
struct Declared<runner::BusRuleOrigin> {
  static constexpr std::string_view name = "BusRuleOrigin";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 2> tags{"user", "answered"};
};
template <>
struct Declared<runner::BusRule> {
  using S = runner::BusRule;
  static constexpr std::string_view name = "BusRule";
  static constexpr auto members = Fields{
      field("id", &S::id),
      field("from", &S::from),
      field("to", &S::to),
      field("action", &S::action),
      field("scope", &S::scope, defaults_to(runner::RuleScope::No)),
      field("origin", &S::origin),
      field("created_ms", &S::created_ms),
      field("max_level", &S::max_level, absent_none, skip_none),
  };
};
template <>
struct Declared<runner::BusRules> {
  using S = runner::BusRules;
  static constexpr std::string_view name = "BusRules";
  static constexpr auto members = Fields{
      field("gates", &S::gates, defaulted),
      field("rules", &S::rules, defaulted),
      field("mail", &S::mail, defaults_to(true)),
  };
};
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
struct Declared<runner::AgentConsent> {
  using S = runner::AgentConsent;
  static constexpr std::string_view name = "AgentConsent";
  static constexpr auto members = Fields{
      field("on", &S::on, defaulted),
      field("at_ms", &S::at_ms, defaulted),
      field("scope", &S::scope, defaulted),
      field("text_version", &S::text_version, defaulted),
      field("by", &S::by, defaulted),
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
