#include "agent_state/claude/folders.hpp"

#include <cstdlib>

#include "agent_state/claude/instances.hpp"
#include "agent_state/files.hpp"
#include "platform/user_dirs.hpp"
#include "wire/codec.hpp"

namespace brisel::agent_state::claude_state {

namespace {
struct JobState {
  std::optional<std::string> name;
  std::optional<std::string> nameSource;
};
}  // namespace
}  // namespace brisel::agent_state::claude_state

template <>
struct brisel::wire::Declared<brisel::agent_state::claude_state::JobState> {
  using S = brisel::agent_state::claude_state::JobState;
  static constexpr std::string_view name = "JobState";
  static constexpr auto members = std::tuple{
      field("name", &S::name, defaulted),
      field("nameSource", &S::nameSource, defaulted),
  };
};

namespace brisel::agent_state::claude_state {

fs::path config_dir() {
  const char* env = std::getenv("CLAUDE_CONFIG_DIR");
  if (env && *env) return fs::path(env);
  if (auto home = platform::profile_dir()) return *home / ".claude";
  return fs::path(".claude");
}

fs::path history_path(const fs::path& c) { return c / "history.jsonl"; }
fs::path projects_dir(const fs::path& c) { return c / "projects"; }
fs::path sessions_dir(const fs::path& c) { return c / "sessions"; }
fs::path jobs_dir(const fs::path& c) { return c / "jobs"; }

namespace {
bool named_by_user_or_peer(const std::optional<std::string>& name, const std::optional<std::string>& source) {
  return source && (*source == "user" || *source == "peer") && name && !trim(*name).empty();
}
}  // namespace

std::optional<std::string> read_job_state(const fs::path& config, std::string_view id) {
  if (!conversation_id_ok(id)) return std::nullopt;
  auto job = id.substr(0, std::min(id.find('-'), id.size()));
  if (job.empty()) return std::nullopt;
  auto text = read_whole_inside(config, jobs_dir(config) / std::string(job) / "state.json");
  if (!text) return std::nullopt;
  auto st = wire::read_json<JobState>(*text);
  if (!st || !named_by_user_or_peer(st->name, st->nameSource)) return std::nullopt;
  return st->name;
}

std::optional<std::string> session_name(const fs::path& config, const std::vector<ClaudeInstance>& live,
                                        std::string_view id) {
  for (const auto& r : live) {
    if (r.sessionId == id && (r.nameSource == "user" || r.nameSource == "peer") && !trim(r.name).empty()) return r.name;
  }
  return read_job_state(config, id);
}

}  // namespace brisel::agent_state::claude_state
