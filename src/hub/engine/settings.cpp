#include "hub/engine/settings.hpp"

#include <cstdlib>

#include "hub/records/control_event.hpp"
#include "platform/user_dirs.hpp"
#include "transport/names.hpp"

namespace brisel::hub {

namespace {
std::optional<std::string> valid(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  auto r = transport::validate_name(*name);
  if (auto* s = std::get_if<std::string>(&r)) return *s;
  return std::nullopt;
}
}  // namespace

std::string pick_hub_name(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  if (auto n = valid(first)) return *n;
  if (auto n = valid(second)) return *n;
  return "brisel-hub";
}

std::optional<std::string> machine_name() {
  if (const char* c = std::getenv("COMPUTERNAME")) return std::string(c);
  return platform::host_name();
}

NameRecord name_record(const std::optional<std::string>& app_name, const std::optional<std::string>& configured,
                       const std::optional<std::string>& machine, bool renamable) {
  NameRecord r;
  r.name_default = pick_hub_name(configured, machine);
  if (auto custom = valid(app_name)) {
    r.name = *custom;
    r.name_custom = true;
  } else {
    r.name = r.name_default;
  }
  r.renamable = renamable;
  return r;
}

NameRecord hub_name(const HubSettingsState& settings, const std::optional<std::string>& configured) {
  return name_record(settings.snapshot().name, configured, machine_name(), settings.renamable());
}

}  // namespace brisel::hub
