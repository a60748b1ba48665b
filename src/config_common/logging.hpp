#pragma once
// Set-up of the process-wide log subscriber: console and daily file outputs,
// each with a reloadable filter, and later replacement of the filters.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/log.hpp"

namespace brisel::runtime {
// Declared with the task wrapper; repeated here so that callers of the
// logging set-up need not include the task run time.
void log_task_panic(std::string_view task, std::string_view panic);
}  // namespace brisel::runtime

namespace brisel::config_common::logging {

inline constexpr std::string_view kTarget = "brisel_config_common::logging";

// The facility's filter variable: directive text that replaces the
// program's default when it reads strictly.
inline constexpr const char* kFilterEnv = "BRISEL_LOG";

// Log target of the desktop updater.
inline constexpr std::string_view kUpdaterTarget = "brisel_plugin_update";

// Default directive of the desktop program: warn overall, info for the
// program's own module paths and the updater.
inline constexpr std::string_view kDesktopDefaultDirective =
    "warn,brisel_hub_engine=info,brisel_runner=info,brisel_ondo_core=info,"
    "brisel_ondo_desktop=info,brisel_ondo=info,brisel_client_core=info,"
    "brisel_plugin_update=info";

// While held, the log writer thread runs; releasing it writes out the
// queued lines and ends the thread.
class LogGuard {
 public:
  explicit LogGuard(std::shared_ptr<log::RollingFileSink> sink);
  LogGuard(LogGuard&&) noexcept = default;
  LogGuard& operator=(LogGuard&&) noexcept = default;
  ~LogGuard();

 private:
  std::shared_ptr<log::RollingFileSink> sink_;
};

// Builds and installs the subscriber (once per process): filter from
// BRISEL_LOG when it reads strictly, else `default_directive`; console
// output, and "<prefix>.log.<UTC date>" in the home folder's "logs" when
// that folder can be made. Answers the guard when the file output is set up.
std::optional<LogGuard> init(std::string_view prefix, std::string_view default_directive);

// Replaces the filters of both outputs by the base directive followed by
// `extras` (blank ones dropped). False before set-up, or when the joined
// text does not read strictly; the running filters then stay.
bool set_extra_directives(const std::vector<std::string>& extras);

// Emits the task-panic event of a supervised task.
using runtime::log_task_panic;

// Tests only: forget the installed subscriber and the logging slot.
void reset_for_tests();

}  // namespace brisel::config_common::logging
