#pragma once
// Claude Code's configuration folder, the paths inside it, and the name a
// user or peer gave a job.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::agent_state::claude_state {

namespace fs = std::filesystem;
struct ClaudeInstance;

// CLAUDE_CONFIG_DIR when set and not empty (as set, relative stays
// relative), else ".claude" in the profile folder, else ".claude".
fs::path config_dir();
fs::path history_path(const fs::path& config);
fs::path projects_dir(const fs::path& config);
fs::path sessions_dir(const fs::path& config);
fs::path jobs_dir(const fs::path& config);

// The job's session name when "user" or "peer" gave it and it is not blank;
// none otherwise. The job folder is the id's part before its first "-"; an
// id that may not name a file is refused before any path is built.
std::optional<std::string> read_job_state(const fs::path& config, std::string_view session_id);

// The name of the first live record of the session that a user or peer
// named, else the job's name.
std::optional<std::string> session_name(const fs::path& config, const std::vector<ClaudeInstance>& live,
                                        std::string_view session_id);
inline std::optional<std::string> conversation_name(const fs::path& config, const std::vector<ClaudeInstance>& live,
                                                    std::string_view session_id) {
  return session_name(config, live, session_id);
}

}  // namespace brisel::agent_state::claude_state
