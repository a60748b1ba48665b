#include "runner/state/context_settings.hpp"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "agent_state/files.hpp"
#include "platform/unique_fd.hpp"
#include "wire/value.hpp"

namespace brisel::runner::context {

namespace {

constexpr std::size_t kCacheCap = 1'024;
// A file written less than this long ago may still be being written.
constexpr std::int64_t kSettledTicks = 30'000'000;

struct CacheEntry {
  std::uint64_t size = 0;
  agent_state::FileTime modified;
  SettingsValues values;
};

struct SettingsCache {
  std::mutex mu;
  std::unordered_map<std::string, CacheEntry> entries;
};

SettingsCache& cache() {
  static auto* c = new SettingsCache();  // outlives every thread that reads settings
  return *c;
}

agent_state::FileTime now_file_time() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return agent_state::file_time_of_unix_ns(ns.count());
}

// The whole file, only when it is a regular file: a pipe or device in a
// project folder must never hold up the reader.
std::optional<std::string> read_regular(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::nullopt;
  auto facts = agent_state::fd_facts(fd.get());
  if (!facts || !facts->regular) return std::nullopt;
  std::string out;
  for (;;) {
    auto chunk = agent_state::read_range(fd.get(), out.size(), 64 * 1024);
    if (!chunk) return std::nullopt;
    if (chunk->empty()) return out;
    out += *chunk;
  }
}

SettingsValues parse_settings(std::string_view text) {
  SettingsValues v;
  wire::Document doc;
  if (!wire::parse(text, doc) || doc.root().kind() != wire::Kind::map) return v;
  if (auto model = agent_state::text_member(doc.root(), "model")) v.model = std::string(*model);
  if (auto window = agent_state::count_member(doc.root(), "autoCompactWindow"))
    v.window = std::clamp(*window, start_settings::kMinWindow, start_settings::kMaxWindow);
  return v;
}

}  // namespace

std::vector<fs::path> settings_files(const std::optional<fs::path>& folder, const fs::path& config_dir) {
  std::vector<fs::path> out;
  if (folder) {
    out.push_back(*folder / ".claude" / "settings.local.json");
    out.push_back(*folder / ".claude" / "settings.json");
  }
  out.push_back(config_dir / "settings.json");
  return out;
}

SettingsValues settings_values(const fs::path& path) {
  auto facts = agent_state::file_facts(path);
  if (!facts) return {};
  auto now = now_file_time();
  bool cacheable = facts->modified.ticks <= now.ticks - kSettledTicks;
  auto key = agent_state::path_cache_key(path);
  auto& c = cache();
  if (cacheable) {
    std::lock_guard lk(c.mu);
    auto it = c.entries.find(key);
    if (it != c.entries.end() && it->second.size == facts->size && it->second.modified == facts->modified)
      return it->second.values;
  }
  SettingsValues values;
  if (auto text = read_regular(path)) values = parse_settings(*text);
  if (cacheable) {
    std::lock_guard lk(c.mu);
    if (c.entries.size() >= kCacheCap && !c.entries.count(key)) c.entries.clear();
    c.entries[key] = CacheEntry{facts->size, facts->modified, values};
  }
  return values;
}

std::optional<std::string> settings_model(const std::optional<fs::path>& folder, const fs::path& config_dir) {
  for (const auto& f : settings_files(folder, config_dir))
    if (auto v = settings_values(f); v.model) return v.model;
  return std::nullopt;
}

ContextSettings launch_settings(const std::vector<std::string>& args, const EnvPairs& env) {
  ContextSettings s;
  s.arg_model = start_settings::model_from_args(args);
  s.arg_window = start_settings::context_window_from_args(args);
  if (auto v = start_settings::env_value(env, "CLAUDE_CODE_AUTO_COMPACT_WINDOW"))
    s.env_window = start_settings::parse_window_env(*v);
  s.env_model = start_settings::env_value(env, "ANTHROPIC_MODEL");
  if (auto dir = start_settings::claude_config_dir(env)) s.config_dir = fs::path(*dir);
  return s;
}

}  // namespace brisel::runner::context
