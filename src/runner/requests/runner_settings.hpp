#pragma once
// The runner's settings as a client sees and changes them: the settings
// snapshot for one connection, the session-type list, and the requests that
// change runner-settings.json (each one guarded change on the blocking pool,
// answered with the new snapshot and announced to the other connections).
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/replies.hpp"
#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/state/runner_state.hpp"

namespace brisel::runner::requests {

inline constexpr std::string_view kRequiresAdmin =
    "requires admin: use the owner/local client, or enable remote admin on the runner";

// The built-in plug-ins: name, what a client must draw to switch it on, its
// default, whether it needs the local endpoint, whether clients see it.
struct BuiltinPlugin {
  std::string_view name;
  std::string_view draws;  // empty: nothing
  bool offered;
  bool default_on;
  bool needs_endpoint;
};
const std::vector<BuiltinPlugin>& builtin_plugins();
// The switch state of a plug-in under these switches.
bool plugin_enabled(const std::map<std::string, bool>& switches, std::string_view name);

// Roots configured but not usable now, each with its place among the
// configured roots.
std::vector<std::pair<std::string, std::uint32_t>> missing_roots(const RunnerState& st);

// The settings snapshot for one connection.
protocol::reply::RunnerSettings build_runner_settings(std::uint64_t id, const RunnerState& st,
                                                      const link::ConnPermissions& perms, bool local);
std::string runner_settings_json(std::uint64_t id, const RunnerState& st, const link::ConnPermissions& perms,
                                 bool local);

// ---- the change steps, on a working copy of runner-settings.json ----------

// The ids of the base types and of the types in use now.
std::set<std::string> known_type_ids(const RunnerState& st);
Status<> upsert_type_overlay(SettingsSidecar& file, const std::set<std::string>& known,
                             const protocol::SessionTypeInput& def);
Status<> remove_type_overlay(SettingsSidecar& file, const std::vector<SessionType>& base, const std::string& id);
Status<> set_type_enabled(SettingsSidecar& file, const std::set<std::string>& known, const std::string& id, bool on);
Status<> set_plugin_switch(SettingsSidecar& file, bool endpoint_up, const std::string& name, bool on,
                           const std::vector<std::string>& draws);
Status<> set_restart_switch(SettingsSidecar& file, bool on, const std::vector<std::string>& draws);

// The session types a client is offered: the enabled types this connection
// may use whose shells are installed, then "tail" and "watch"; grabbing and
// compaction thresholds only where the runner offers them.
std::vector<protocol::SessionTypeInfo> listed_session_types(const RunnerState& st, const link::ConnPermissions& perms,
                                                            bool grab_allowed, bool has_plugin_links);

// A change through the guarded frame: the new snapshot to the asker, the
// notice to every other connection; a refusal alone otherwise.
boost::asio::awaitable<void> change(const link::HandlerCtx& ctx, RunnerState st, std::uint64_t id,
                                    std::uint64_t base_version, runner_state::SettingsEdit edit);

// Without the right: answers the admin refusal and says true.
boost::asio::awaitable<bool> refused_without(bool allowed, const link::HandlerCtx& ctx, std::uint64_t id);

// Answers one of the settings requests (and list_session_types); false when
// the request is not one of them.
boost::asio::awaitable<bool> handle_settings_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                     RunnerState st);

}  // namespace brisel::runner::requests
