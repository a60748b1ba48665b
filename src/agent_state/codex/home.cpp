#include "agent_state/codex/home.hpp"

#include <cstdlib>

#include "platform/user_dirs.hpp"

namespace brisel::agent_state::codex_state {

fs::path home_dir() {
  const char* env = std::getenv("CODEX_HOME");
  if (env && *env) return fs::path(env);
  if (auto p = platform::profile_dir()) return *p / ".codex";
  return fs::path(".codex");
}
fs::path history_path(const fs::path& h) { return h / "history.jsonl"; }
fs::path sessions_dir(const fs::path& h) { return h / "sessions"; }
fs::path session_index_path(const fs::path& h) { return h / "session_index.jsonl"; }
fs::path writer_locks_dir(const fs::path& h) { return h / "thread-writer-locks"; }

}  // namespace brisel::agent_state::codex_state
