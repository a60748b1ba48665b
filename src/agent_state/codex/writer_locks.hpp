#pragma once
// Which Codex threads a process is writing right now: the thread lock files
// of "thread-writer-locks" that some process holds, probed without waiting
// under the folder's coordination lock.
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace brisel::agent_state::codex_state {

// None when the folder cannot be examined consistently (no lock folder, the
// coordination lock held elsewhere, a failed probe). A lock held through
// either flock or fcntl counts as held.
std::optional<std::set<std::string>> writer_locked_threads(const std::filesystem::path& home);

}  // namespace brisel::agent_state::codex_state
