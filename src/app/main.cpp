// Program entry. The desktop shell is not built yet: the entry chooses and
// publishes the data home, sets up logging, says so once and returns.
#include <filesystem>
#include <optional>
#include <string>

#include "config_common/logging.hpp"
#include "config_common/paths.hpp"
#include "platform/process_env.hpp"
#include "platform/user_dirs.hpp"
#include "runtime/log.hpp"

namespace paths = brisel::config_common::paths;
namespace logging = brisel::config_common::logging;

int main(int argc, char** argv) {
  auto override_home = brisel::platform::env("BRISEL_ONDO_HOME");
  auto profile = brisel::platform::profile_dir().value_or(std::filesystem::path());
  std::optional<std::string_view> override_view;
  if (override_home) override_view = *override_home;
  auto data_home = paths::edition_home(override_view, profile, "ondo");
  paths::check_test_guard(data_home);
  paths::export_home(data_home);

  auto guard = logging::init("ondo", logging::kDesktopDefaultDirective);
  brisel::log::info("brisel_ondo", "ondo started; the desktop shell is not built yet",
                    {brisel::log::text("data_home", data_home.string())});
  return 0;
}
