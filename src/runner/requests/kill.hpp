#pragma once
// Kill: a session leaves the table first (so a concurrent request finds no
// session rather than one that is ending), is told to stop, and a clean-up
// task watches it end. One that has not ended when the clean-up time is up
// has its process ended at once, so no program is left running without its
// session.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "runner/state/session_entry.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::requests {

inline constexpr std::chrono::milliseconds kKillPoll{25};
inline constexpr std::chrono::seconds kKillCleanup{30};

// What kill asks of the rest of the runner; absent hooks do nothing.
struct KillHooks {
  std::function<bool(const SessionEntry&)> restarting;
  std::function<void(const SessionRef&)> ending_add;
  std::function<void(const std::string& id)> ending_remove;
  std::function<void()> save_ended;
  std::function<void(const std::string& id)> remove_transfer_folders;
};

// The refusal text, or none when the answer is `ok` (also for an unknown
// id). The clean-up runs as a detached task on the caller's executor.
boost::asio::awaitable<std::optional<std::string>> kill_session(SessionTable& table, std::string id,
                                                                KillHooks hooks, runtime::Clock& clock);

// Watches a stopped session end (25 ms polls, 30 s at most); ends its
// process when it has not, then records the end and lets the session go.
boost::asio::awaitable<void> kill_cleanup(SessionRef s, KillHooks hooks, runtime::Clock& clock);

}  // namespace brisel::runner::requests
