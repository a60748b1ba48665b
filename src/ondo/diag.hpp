#pragma once
// The diagnostics switches: six switches the page lists and turns on or
// off, stored one value per switch in the home folder's microstore
// namespace "diag" and applied at once to the logging filter and the
// runner's flags. Three runner switches (and raw dumps) can be forced on
// from the environment.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config_common/microstore.hpp"
#include "desktop/page_commands.hpp"
#include "runner/session/task.hpp"

namespace brisel::ondo::diag {

enum class Kind { log_directive, runner_flag, raw_dump };

struct Switch {
  std::string_view key;
  std::string_view group;
  Kind kind;
  std::string_view directive;  // log directives only
  std::string_view env;        // the variable that forces it on; empty for none
};

inline constexpr std::array<Switch, 6> kSwitches = {{
    {"hub.debug_log", "hub", Kind::log_directive, "brisel_hub_engine=debug", ""},
    {"runner.attach_log", "runner", Kind::runner_flag, "", "BRISEL_ATTACH_LOG"},
    {"runner.state_log", "runner", Kind::runner_flag, "", "BRISEL_STATE_LOG"},
    {"runner.osc_log", "runner", Kind::runner_flag, "", "BRISEL_OSC_LOG"},
    {"runner.raw_dump", "runner", Kind::raw_dump, "", "BRISEL_DUMP_DIR"},
    {"runner.debug_log", "runner", Kind::log_directive, "brisel_runner=debug", ""},
}};

using Store = std::optional<config_common::microstore::Microstore>;
// Whether an environment variable is present (any value, even empty).
using EnvPresent = std::function<bool(std::string_view name)>;

// The process's environment, each variable looked at once per process.
bool env_present_once(std::string_view name);

// Opens the namespace "diag" in `home`; none (with a warning) when it
// cannot be opened or there is no home.
Store load_switches(const std::optional<std::filesystem::path>& home);

struct SwitchState {
  std::string key;
  std::string group;
  bool on = false;
  std::optional<std::string> forced_by;
};

// The page's side of the switches, over one store and the runner's flags.
class Switches final : public desktop::DiagSwitchesPort {
 public:
  Switches(Store store, std::shared_ptr<runner::session::DiagnosticSwitches> flags, EnvPresent env = env_present_once);

  // The runner's flags and the extra log directives from the store (all
  // off without one); forced switches set their flag on.
  void apply();
  // The six switches in table order: forced ones on, the others as stored.
  std::vector<SwitchState> list() const;
  // Stores the switch and applies it at once; the error text otherwise.
  Status<> set(std::string_view key, bool on) override;
  // The list as the page reads it: [{"key","group","on","forced_by"}...].
  std::string records_json() override;

 private:
  bool stored_on(std::string_view key) const;
  bool forced(const Switch& s) const { return !s.env.empty() && env_(s.env); }
  void set_flag(const Switch& s, bool on);
  void log_directives() const;

  Store store_;
  std::shared_ptr<runner::session::DiagnosticSwitches> flags_;
  EnvPresent env_;
  std::mutex mu_;  // one write of a key at a time
};

}  // namespace brisel::ondo::diag
