#pragma once
// The hub's run-time settings (its shown name, whether runners of other
// machines may join, whether it advertises itself) and the name it shows.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::hub {

struct HubSettings {
  std::optional<std::string> name;
  bool allow_remote_runners = false;
  bool advertise = false;
  bool persisted = false;
};

class HubSettingsState {
 public:
  HubSettingsState(HubSettings start, bool intact, bool renamable)
      : value_(std::move(start)), intact_(intact), renamable_(renamable) {}
  HubSettings snapshot() const {
    std::lock_guard lk(mu_);
    return value_;
  }
  void update(HubSettings s) {
    std::lock_guard lk(mu_);
    value_ = std::move(s);
  }
  std::uint64_t version() const {
    std::lock_guard lk(mu_);
    return version_;
  }
  bool intact() const { return intact_; }
  bool renamable() const { return renamable_; }

 private:
  mutable std::mutex mu_;
  HubSettings value_;
  std::uint64_t version_ = 0;
  const bool intact_;
  const bool renamable_;
};

// The shown name as the readers get it (declared with the control events).
struct NameRecord;

// The first candidate the name rule accepts, cleaned; else "brisel-hub".
std::string pick_hub_name(const std::optional<std::string>& first, const std::optional<std::string>& second);
// The machine's name: COMPUTERNAME when set, else the host name.
std::optional<std::string> machine_name();
NameRecord name_record(const std::optional<std::string>& app_name, const std::optional<std::string>& configured,
                       const std::optional<std::string>& machine, bool renamable);
NameRecord hub_name(const HubSettingsState& settings, const std::optional<std::string>& configured);

}  // namespace brisel::hub
