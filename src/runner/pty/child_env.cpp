#include "runner/pty/child_env.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "config_common/paths.hpp"
#include "platform/process_env.hpp"

extern char** environ;

namespace brisel::runner::pty {

namespace {

// The environment as an ordered list with set and remove by name.
class EnvBlock {
 public:
  explicit EnvBlock(EnvList vars) : vars_(std::move(vars)) {}
  const std::string* get(const std::string& name) const {
    for (auto& [k, v] : vars_)
      if (k == name) return &v;
    return nullptr;
  }
  void set(const std::string& name, const std::string& value, EnvChanges* rec) {
    auto it = std::find_if(vars_.begin(), vars_.end(), [&](auto& kv) { return kv.first == name; });
    if (it != vars_.end()) it->second = value;
    else vars_.emplace_back(name, value);
    if (rec) rec->emplace_back(name, value);
  }
  void remove(const std::string& name, EnvChanges* rec) {
    vars_.erase(std::remove_if(vars_.begin(), vars_.end(), [&](auto& kv) { return kv.first == name; }), vars_.end());
    if (rec) rec->emplace_back("-" + name, "");
  }
  EnvList take() { return std::move(vars_); }

 private:
  EnvList vars_;
};

bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    if (c < 0x80) n = 0;
    else if ((c & 0xE0) == 0xC0) n = 1;
    else if ((c & 0xF0) == 0xE0) n = 2;
    else if ((c & 0xF8) == 0xF0) n = 3;
    else return false;
    if (i + n >= s.size() && n > 0) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

// Steps shared by both builders: removals, BRISEL_HOME, PATH.
void scrub(const ChildEnvInputs& in, EnvBlock& env, EnvChanges* rec) {
  for (auto& n : agent_session_vars()) env.remove(n, rec);
  for (auto& n : runner_own_vars()) env.remove(n, rec);
  env.remove("BRISEL_HOME_USER", rec);
  if (in.user_home) {
    if (*in.user_home) env.set("BRISEL_HOME", **in.user_home, rec);
    else env.remove("BRISEL_HOME", rec);
  }
  std::optional<std::string> own_path;
  for (auto& [k, v] : in.base)
    if (k == "PATH") own_path = v;
  if (auto p = path_with_bus_command(in.bus_command_dir, own_path)) env.set("PATH", *p, rec);
}

}  // namespace

ChildEnvInputs ChildEnvInputs::from_process() {
  ChildEnvInputs in;
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    in.base.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
  }
  if (auto recorded = config_common::paths::user_home()) {
    in.user_home = *recorded ? std::optional<std::string>((*recorded)->string()) : std::nullopt;
  }
  return in;
}

const std::vector<std::string>& agent_session_vars() {
  static const std::vector<std::string> v{
      "CLAUDE_CODE_CHILD_SESSION", "CLAUDE_CODE_SESSION_ID", "CLAUDE_CODE_MESSAGING_SOCKET",
      "CLAUDE_CODE_MESSAGING_TOKEN", "CLAUDE_CODE_BRIDGE_SESSION_ID", "CLAUDE_CODE_ENTRYPOINT",
      "CLAUDE_PID", "CLAUDE_PLUGIN_DATA", "CLAUDE_PLUGIN_ROOT", "CLAUDE_PROJECT_DIR", "CLAUDE_ENV_FILE",
      "BRISEL_ENDPOINT", "BRISEL_CONNECTOR", "BRISEL_UPDATER_NOTE", "BRISEL_TRANSFER_DIR", "BRISEL_PICTURE_FILES"};
  return v;
}

const std::vector<std::string>& runner_own_vars() {
  static const std::vector<std::string> v{
      "BRISEL_HANDOVER_MEMFD", "BRISEL_HANDOVER_BUS", "BRISEL_HANDOVER_LISTEN", "BRISEL_HANDOVER_HOME_LOCK",
      "BRISEL_HANDOVER_RUN", "BRISEL_SERVICE_NO_RESTART_EXIT", "BRISEL_BUS", "BRISEL_ENROLL_KEY",
      "BRISEL_RUNNER_SECRET"};
  return v;
}

bool locale_names_utf8(const std::string& value) {
  std::string u;
  for (char c : value) {
    if (c == '-') continue;
    u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return u.find("UTF8") != std::string::npos;
}

std::optional<std::string> path_with_bus_command(const std::optional<std::string>& dir,
                                                 const std::optional<std::string>& path) {
  if (!dir) return std::nullopt;
  if (!path || path->empty()) return *dir;
  return *dir + ":" + *path;
}

EnvList build_session_env(const ChildEnvInputs& in, const EnvList& start_env, EnvChanges& changes) {
  EnvBlock env(in.base);
  env.set("TERM", "xterm-256color", &changes);
  env.set("COLORTERM", "truecolor", &changes);
  scrub(in, env, &changes);
  auto utf8_value = [&](const char* name) -> const std::string* {
    auto* v = env.get(name);
    return v && valid_utf8(*v) ? v : nullptr;
  };
  if (!utf8_value("LC_ALL")) {
    auto* ctype = utf8_value("LC_CTYPE");
    auto* lang = utf8_value("LANG");
    bool has_utf8 = (ctype && locale_names_utf8(*ctype)) || (lang && locale_names_utf8(*lang));
    if (!has_utf8) env.set("LC_CTYPE", "C.UTF-8", &changes);
  }
  for (auto& [k, v] : start_env) env.set(k, v, &changes);
  return env.take();
}

EnvList scrub_child_env(const ChildEnvInputs& in, EnvList vars) {
  EnvBlock env(std::move(vars));
  scrub(in, env, nullptr);
  return env.take();
}

Result<std::string, std::error_code> user_home_dir() {
  if (auto home = platform::env("HOME")) {
    std::error_code ec;
    if (std::filesystem::is_directory(*home, ec)) return *home;
  }
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return err(ec);
  return cwd.string();
}

}  // namespace brisel::runner::pty
