#include "runner/monitor/context.hpp"

#include <limits>
#include <mutex>
#include <unordered_map>

#include "agent_state/claude/transcript.hpp"
#include "agent_state/codex/scan.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::context {

namespace cs = agent_state::claude_state;
namespace xs = agent_state::codex_state;

namespace {

constexpr std::string_view kTarget = "brisel_runner::context";
constexpr std::size_t kMemoryCap = 4'095;
constexpr std::uint64_t kLargeFill = 200'000;
constexpr std::uint64_t kLargeWindow = 1'000'000;

struct Memory {
  std::mutex mu;
  std::unordered_map<std::string, MemoryEntry> entries;
};

Memory& memory() {
  static auto* m = new Memory();  // outlives every thread that measures
  return *m;
}

bool ends_in_1m(std::string_view s) {
  if (s.size() < 4) return false;
  auto tail = s.substr(s.size() - 4);
  return tail[0] == '[' && tail[1] == '1' && (tail[2] == 'm' || tail[2] == 'M') && tail[3] == ']';
}

// The window reported with a fill: none when unknown or when the fill does
// not fit it (then the agent is warned about once).
void report_window(ContextReading& r, const std::optional<WindowMatch>& match, const std::string& agent_id,
                   std::string_view model) {
  if (!match) return;
  if (r.used_tokens > match->tokens) {
    warn_fill_over_window(agent_id, r.used_tokens, model);
    return;
  }
  r.window_tokens = match->tokens;
  r.window_source = match->source;
}

// When the agent compacts, by the launch first, then its settings files.
std::optional<std::uint64_t> compact_window(const std::optional<fs::path>& folder, const ContextSettings& settings,
                                            const fs::path& config_dir) {
  if (settings.env_window) return settings.env_window;
  if (settings.arg_window) {
    if (settings.arg_window->automatic) return std::nullopt;
    return settings.arg_window->tokens;
  }
  for (const auto& f : settings_files(folder, config_dir))
    if (auto v = settings_values(f); v.window) return v.window;
  return std::nullopt;
}

std::optional<ContextReading> measure_codex(const std::string& id, const xs::RolloutIndex* rollouts) {
  std::optional<NewFill> fill;
  std::uint64_t window = 0;
  if (const auto* p = rollouts ? rollouts->path_of(id) : nullptr)
    if (auto s = xs::scan_rollout(*p); s && s->token_usage) {
      fill = NewFill{s->token_usage->total_tokens, s->token_usage->at_ms, std::string()};
      window = s->token_usage->context_window;
    }
  auto e = remember(id, fill, false, window);
  if (!e.model) return std::nullopt;
  ContextReading r;
  r.used_tokens = e.used_tokens;
  r.at = e.at;
  if (e.window != 0) report_window(r, WindowMatch{e.window, "rollout"}, id, "codex");
  return r;
}

}  // namespace

std::optional<std::uint64_t> model_window(std::string_view model) {
  for (std::string_view row : {"claude-opus-5", "claude-sonnet-5", "claude-fable-5"})
    if (model == row || (model.size() > row.size() && model.starts_with(row) && model[row.size()] == '-'))
      return kLargeWindow;
  return std::nullopt;
}

std::optional<WindowMatch> match_window(bool over_200k, const std::optional<std::string>& launch,
                                        std::string_view model) {
  if (over_200k) return WindowMatch{kLargeWindow, "usage"};
  if (launch && ends_in_1m(*launch)) return WindowMatch{kLargeWindow, "launch"};
  if (auto w = model_window(model)) return WindowMatch{*w, "model"};
  return std::nullopt;
}

MemoryEntry remember(const std::string& agent_id, const std::optional<NewFill>& fill, bool above_200k,
                     std::uint64_t window) {
  auto& m = memory();
  std::lock_guard lk(m.mu);
  auto it = m.entries.find(agent_id);
  if (it == m.entries.end()) {
    if (m.entries.size() > kMemoryCap) m.entries.clear();
    it = m.entries.emplace(agent_id, MemoryEntry{}).first;
  }
  auto& e = it->second;
  if (fill) {
    // A fill without a model name keeps the one known; a switch to another
    // model starts the large-fill evidence afresh.
    std::string model = fill->model.empty() && e.model ? *e.model : fill->model;
    bool switched = e.model && !e.model->empty() && *e.model != model;
    e.above_200k = switched ? above_200k : (e.above_200k || above_200k);
    e.used_tokens = fill->used_tokens;
    e.at = fill->at;
    e.model = std::move(model);
    e.window = window;
  } else {
    e.above_200k = e.above_200k || above_200k;
  }
  return e;
}

std::size_t memory_size() {
  auto& m = memory();
  std::lock_guard lk(m.mu);
  return m.entries.size();
}

void warn_fill_over_window(const std::string& agent_id, std::uint64_t used, std::string_view model) {
  auto& m = memory();
  std::lock_guard lk(m.mu);
  auto it = m.entries.find(agent_id);
  if (it == m.entries.end() || it->second.warned) return;
  it->second.warned = true;
  log::warn(kTarget, "context fill is larger than the window it was matched to; reporting the window as unknown",
            {log::text("agent_id", agent_id), log::unum("used", used), log::text("model", model)});
}

std::optional<ContextReading> measure(bool is_codex, const std::optional<std::string>& agent_id,
                                      const std::optional<fs::path>& folder, const ContextSettings& settings,
                                      const fs::path& default_config, const cs::TranscriptIndex* transcripts,
                                      const xs::RolloutIndex* rollouts) {
  if (!agent_id || agent_id->empty()) return std::nullopt;
  const auto& id = *agent_id;
  if (is_codex) return measure_codex(id, rollouts);

  const fs::path& config_dir = settings.config_dir ? *settings.config_dir : default_config;
  std::optional<std::string> settings_model;
  if (settings.settings_model)
    settings_model = settings.settings_model->get([&] { return context::settings_model(folder, config_dir); });

  ContextReading r;
  std::optional<NewFill> fill;
  bool flag = false;
  if (const auto* p = transcripts ? transcripts->path_of(id) : nullptr)
    if (auto s = cs::read_transcript(*p); s && s->usage) {
      fill = NewFill{s->usage->used_tokens, s->usage->at_ms, s->usage->model};
      flag = s->usage->past_200k;
      if (s->usage->cache) r.cache = std::make_pair(s->usage->cache->cache_at_ms, s->usage->cache->cache_ttl_s);
    }
  auto e = remember(id, fill, flag, 0);
  if (!e.model) return std::nullopt;
  r.used_tokens = e.used_tokens;
  r.at = e.at;
  r.model = *e.model;
  bool over = e.used_tokens > kLargeFill || e.above_200k;

  // After the conversation switched models the launch no longer tells which
  // one it runs.
  bool changed = false;
  if (settings.first_model) {
    std::lock_guard lk(settings.first_model->mu);
    auto& first = *settings.first_model;
    if (!r.model.empty()) {
      if (first.model.empty()) first.model = r.model;
      else if (first.model != r.model) first.changed = true;
    }
    changed = first.changed;
  }
  std::optional<std::string> launch;
  if (!changed && !over) launch = settings.arg_model ? settings.arg_model : settings.env_model ? settings.env_model : settings_model;

  report_window(r, match_window(over, launch, r.model), id, r.model);
  auto compact = compact_window(folder, settings, config_dir);
  if (compact && r.window_tokens != 0 && *compact < r.window_tokens) r.compact_tokens = *compact;
  return r;
}

namespace {
std::optional<std::uint32_t> count_of(const std::optional<std::uint64_t>& v) {
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}
}  // namespace

std::optional<ContextReading> merge_context_reading(const std::optional<ContextReading>& scan,
                                                    const session::AgentReport* agent) {
  if (!scan && (!agent || !agent->context_tokens)) return std::nullopt;
  ContextReading r;
  if (scan) {
    r.used_tokens = scan->used_tokens;
    r.at = scan->at;
    r.model = scan->model;
  } else {
    r.used_tokens = *agent->context_tokens;
    r.at = agent->at;
    r.model = agent->model.value_or(std::string());
  }
  // A window smaller than the fill is not the one the fill was measured in.
  auto fits = [&](std::uint64_t w) { return w != 0 && w >= r.used_tokens; };
  if (agent && agent->context_window && fits(*agent->context_window)) {
    r.window_tokens = *agent->context_window;
    r.window_source = "agent";
  } else if (scan && fits(scan->window_tokens)) {
    r.window_tokens = scan->window_tokens;
    r.window_source = scan->window_source;
  }
  if (agent && agent->cache_ttl_ms > 0 && agent->is_cache_ttl_known && agent->cache_ends_at &&
      agent->cache_ttl_ms / 1000 <= std::numeric_limits<std::uint32_t>::max()) {
    std::int64_t at = 0;
    if (!__builtin_sub_overflow(*agent->cache_ends_at, agent->cache_ttl_ms, &at))
      r.cache = std::make_pair(at, static_cast<std::uint32_t>(agent->cache_ttl_ms / 1000));
  } else if (scan) {
    r.cache = scan->cache;
  }
  if (scan && scan->compact_tokens < r.window_tokens) r.compact_tokens = scan->compact_tokens;
  if (agent && agent->compact_at_percent && *agent->compact_at_percent < 100) {
    r.compact_at_percent = agent->compact_at_percent;
    r.compact_at_source = agent->compact_at_source.value_or(std::string());
  }
  if (agent) {
    r.bg_shells = agent->bg_shells;
    r.bg_monitors = agent->bg_monitors;
    r.bg_workflows = agent->bg_workflows;
    r.agents = count_of(agent->agents);
    r.forks = count_of(agent->forks);
  }
  return r;
}

}  // namespace brisel::runner::context
