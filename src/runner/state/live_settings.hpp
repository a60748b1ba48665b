#pragma once
// The runner's live settings: the base configuration it started with, the
// content of runner-settings.json laid over it in snapshot cells that readers
// take without waiting, the live version and the writable flag that guard
// changes, and the merge of session types and browse roots.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runner/pty/session_types.hpp"
#include "runner/state/async_lock.hpp"
#include "runner/state/settings_file.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/result.hpp"
#include "runtime/watch.hpp"

namespace brisel::runner {

using pty::SessionType;

// A value replaced whole; readers keep the one they took.
template <class T>
class Snapshot {
 public:
  explicit Snapshot(T v) : p_(std::make_shared<const T>(std::move(v))) {}
  std::shared_ptr<const T> load() const { return p_.load(); }
  void store(T v) { p_.store(std::make_shared<const T>(std::move(v))); }

 private:
  std::atomic<std::shared_ptr<const T>> p_;
};

// A browse root as configured: its path and the base's one-byte flag.
struct RootItem {
  std::string path;
  std::uint8_t flag = 0;
  friend bool operator==(const RootItem&, const RootItem&) = default;
};

// The usable browse roots, the default folder and the warning lines of the
// check against the disk.
struct EffectiveRoots {
  std::vector<std::string> roots;
  std::optional<std::string> default_cwd;
  std::vector<std::string> warnings;
};

// The check of roots and default folder against the disk (the file views'
// own check is plugged in here); `unavailable` lists roots known not to answer.
using RootsCheck = std::function<EffectiveRoots(const std::vector<RootItem>& roots,
                                                const std::optional<std::string>& default_cwd,
                                                const std::vector<std::string>& unavailable)>;
// Keeps the roots and the default folder that are folders, one warning per
// item set aside.
EffectiveRoots plain_roots_check(const std::vector<RootItem>& roots, const std::optional<std::string>& default_cwd,
                                 const std::vector<std::string>& unavailable);

struct EffectiveSettings {
  std::vector<SessionType> session_types;
  EffectiveRoots roots;
};

// Ten switches per door: local (this machine), then network.
using PermissionBlock = std::array<bool, 10>;

// A name check: the validated form, or the reason it is refused.
using NameCheck = std::function<Result<std::string>(std::string_view)>;
// The check of user-given names, as a NameCheck: the trimmed name or the
// refusal's sentence.
Result<std::string> transport_name_check(std::string_view name);

namespace runner_settings {

// The roots to check when the file names its own: each with flag 0.
std::vector<RootItem> roots_from_file(const std::vector<RootItem>& base_roots, const SettingsSidecar& file);
// Merges the file's overlays into the built-in list and picks the roots.
EffectiveSettings session_type_list(const std::vector<SessionType>& base_types, const std::vector<RootItem>& base_roots,
                                    const std::optional<std::string>& base_default, const SettingsSidecar& file,
                                    const std::vector<std::string>& unavailable, const RootsCheck& check);
// The first valid of: the custom name, the base name, the machine's name; else "runner".
std::string effective_name(const std::optional<std::string>& custom, const std::optional<std::string>& base,
                           const NameCheck& check, const std::optional<std::string>& machine);
// 16 lower-case hex digits: the first 8 bytes of SHA-256 over the lines joined by "\n".
std::string fingerprint_lines(const std::vector<std::string>& lines);

}  // namespace runner_settings

class RunnerSettingsView {
 public:
  struct Base {
    std::vector<SessionType> session_types;
    std::vector<RootItem> roots;
    std::optional<std::string> default_cwd;
    PermissionBlock local{};
    PermissionBlock network{};
  };

  RunnerSettingsView(Base base, std::uint64_t version, bool writable, NameCheck check,
                     std::optional<std::string> machine_name);

  RunnerSettingsView& with_base_name(std::optional<std::string> name);
  void apply(const SettingsSidecar& s);
  void set_consent_lines(std::map<std::string, std::vector<std::string>> lines);
  void refresh_consented();
  bool contains(const std::string& agent) const;
  std::optional<std::string> consent_scope(const std::string& agent) const;
  std::string runner_name() const { return name_.get(); }

  const Base& base() const { return base_; }
  const std::optional<std::string>& base_name() const { return base_name_; }
  std::uint64_t version() const { return version_.load(); }
  bool writable() const { return writable_.load(); }
  void set_writable(bool on) { writable_.store(on); }
  // Sets the flag and answers its previous value in one step.
  bool exchange_writable(bool on) { return writable_.exchange(on); }
  bool custom_name_in_use() const { return custom_name_.load(); }

  std::shared_ptr<const protocol::BusRules> bus_rules() const { return bus_.load(); }
  std::shared_ptr<const std::map<std::string, bool>> plugins() const { return plugins_.load(); }
  bool restart_claude_code() const { return restart_.load(); }
  std::shared_ptr<const std::map<std::string, protocol::AgentConsent>> consents() const { return consents_.load(); }
  std::shared_ptr<const std::set<std::string>> consented() const { return consented_.load(); }
  runtime::Watch<std::string>& name_cell() { return name_; }

  // Announces applied reloads and other settings changes (16 slots).
  runtime::Broadcast<std::uint64_t>& changed() { return changed_; }
  // Held by every writer of the settings, from its first check to its apply.
  AsyncLock& write_lock() { return lock_; }

  std::atomic<bool> bus_on{false};
  std::atomic<bool> plugin_connection{false};

 private:
  void set_name(const std::string& n);

  Base base_;
  NameCheck check_;
  std::optional<std::string> machine_;
  std::optional<std::string> base_name_;
  std::atomic<std::uint64_t> version_;
  std::atomic<bool> writable_;
  std::atomic<bool> custom_name_{false};
  Snapshot<protocol::BusRules> bus_{protocol::BusRules{}};
  Snapshot<std::map<std::string, bool>> plugins_{{}};
  std::atomic<bool> restart_{false};
  Snapshot<std::map<std::string, protocol::AgentConsent>> consents_{{}};
  Snapshot<std::map<std::string, std::vector<std::string>>> lines_{{}};
  Snapshot<std::set<std::string>> consented_{{}};
  runtime::Watch<std::string> name_{std::string()};
  runtime::Broadcast<std::uint64_t> changed_{16};
  AsyncLock lock_;
};

}  // namespace brisel::runner
