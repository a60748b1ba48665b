#pragma once
// Codex's home folder and the well-known files inside it.
#include <filesystem>

namespace brisel::agent_state::codex_state {

namespace fs = std::filesystem;

// CODEX_HOME when set and not empty (as set), else ".codex" in the profile
// folder, else ".codex".
fs::path home_dir();
fs::path history_path(const fs::path& home);
fs::path sessions_dir(const fs::path& home);
fs::path session_index_path(const fs::path& home);
fs::path writer_locks_dir(const fs::path& home);

}  // namespace brisel::agent_state::codex_state
