#pragma once
// set_browse_roots: the folders new sessions may start in and clients may
// browse, and the default folder, changed in runner-settings.json. Roots on
// network or device paths are not added, and the default folder is checked
// against the new roots on the disk, bounded in time, before the change.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/state/runner_state.hpp"

namespace brisel::runner::requests {

inline constexpr auto kDefaultCwdCheckDeadline = std::chrono::seconds(10);

// Why a default folder does not fit the roots; `text` is the refusal.
struct DefaultCwdError {
  std::string text;
};
DefaultCwdError default_cwd_network(const std::string& folder);
DefaultCwdError default_cwd_outside(const std::string& folder);

// Blocking (reads the disk): whether `folder` may be the default folder
// under `roots`, where the roots in `missing_now` cannot be looked at and
// are judged by their text.
std::optional<DefaultCwdError> check_default_cwd(const std::vector<std::string>& roots,
                                                 const std::vector<std::string>& missing_now,
                                                 const std::string& folder);

// What the default-folder check decided: the request's folder to set, the
// file's folder (or none) to keep, or the refusal text.
struct DefaultCwdSet {
  std::string folder;
};
struct DefaultCwdKeep {
  std::optional<std::string> folder;
};
struct DefaultCwdRefused {
  std::string text;
};
using DefaultCwdOutcome = std::variant<DefaultCwdSet, DefaultCwdKeep, DefaultCwdRefused>;

inline constexpr std::string_view kDefaultCwdNoAnswer = "default_cwd rejected: the folder did not answer in time";
inline constexpr std::string_view kSettingsChangedMeanwhile = "settings changed meanwhile; refetch and retry";

// The change step on the loaded file (no disk).
Status<> apply_browse_roots(SettingsSidecar& file, const std::vector<std::string>& base_roots,
                            const std::vector<std::string>& roots, const DefaultCwdOutcome& outcome);

// Answers set_browse_roots; false for any other request.
boost::asio::awaitable<bool> handle_browse_roots_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                         RunnerState st);

}  // namespace brisel::runner::requests
