#include "agent_state/codex/recent.hpp"

#include <algorithm>
#include <unordered_map>

#include "agent_state/codex/history.hpp"
#include "agent_state/codex/scan.hpp"

namespace brisel::agent_state::codex_state {

std::uint8_t cwd_style_of(std::string_view cwd) {
  if (cwd.starts_with("/")) return 0;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (cwd.size() >= 2 && letter(cwd[0]) && cwd[1] == ':') return 1;
  return 2;
}

std::vector<RecentRollout> recent_rollouts(const fs::path& home, std::vector<fs::path> files,
                                           std::optional<std::size_t> limit) {
  auto history = read_history(home);
  std::vector<RecentRollout> out;
  for (const auto& f : files) {
    auto s = scan_rollout(f);
    if (!s) continue;
    RecentRollout e;
    e.session_id = s->session_id;
    e.cwd = s->cwd;
    std::int64_t h = 0;
    e.prompt_count = 1;
    if (auto it = history.find(s->session_id); it != history.end()) {
      e.last_prompt = it->second.text;
      e.prompt_count = it->second.rows;
      h = it->second.ts * 1000;
    }
    if (s->last_turn_end_ms && *s->last_turn_end_ms > 0) {
      e.updated_ms = *s->last_turn_end_ms;
    } else if (h > 0) {
      e.updated_ms = h;
    } else if (s->started_ms > 0) {
      e.updated_ms = s->started_ms;
    } else if (s->modified) {
      e.updated_ms = unix_ms_of(*s->modified).value_or(0);
    }
    e.started_ms = s->started_ms > 0 ? s->started_ms : e.updated_ms;
    e.cwd_style = cwd_style_of(e.cwd);
    out.push_back(std::move(e));
  }
  std::stable_sort(out.begin(), out.end(), [](const RecentRollout& a, const RecentRollout& b) {
    if (a.updated_ms != b.updated_ms) return a.updated_ms > b.updated_ms;
    return a.session_id < b.session_id;
  });
  std::vector<RecentRollout> kept;
  std::unordered_map<std::string, std::size_t> at;
  for (auto& e : out) {
    auto it = at.find(e.session_id);
    if (it == at.end()) {
      at.emplace(e.session_id, kept.size());
      kept.push_back(std::move(e));
      continue;
    }
    auto& k = kept[it->second];
    if (e.started_ms > 0 && (e.started_ms < k.started_ms || k.started_ms == 0)) k.started_ms = e.started_ms;
  }
  kept.resize(std::min(kept.size(), limit.value_or(kRecentRolloutsDefault)));
  return kept;
}

}  // namespace brisel::agent_state::codex_state
