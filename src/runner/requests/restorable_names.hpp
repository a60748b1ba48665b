#pragma once
// Names for restorable sessions that have none of their own: Claude Code's
// job name or transcript title, looked up in one blocking job.
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "runner/state/open_sessions.hpp"
#include "runtime/blocking_pool.hpp"

namespace brisel::runner::requests {

// Finds names for the entries whose shown name would be blank and keeps
// them as their found names. The store is not locked while the job reads
// Claude Code's files; a failed job leaves the found names as they were.
boost::asio::awaitable<void> find_restorable_names(RestorableList& store,
                                                   std::optional<std::filesystem::path> runner_claude_dir,
                                                   runtime::BlockingPool& pool);

// The name shown for an entry: its own name when it holds a letter or
// digit, else the name its user gave, else the found name.
std::string shown_name(const RestorableEntry& e);

}  // namespace brisel::runner::requests
