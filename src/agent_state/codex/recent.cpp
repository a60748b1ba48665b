#include "agent_state/codex/recent.hpp"

#include <algorithm>
#include <unordered_map>

#include "agent_state/codex/history.hpp"
#include "agent_state/codex/scan.hpp"

namespace brisel::agent_state::codex_state {

std::vector<RecentEntry> recent_rollouts(const fs::path& home, std::vector<fs::path> files,
                                         std::optional<std::size_t> limit) {
  auto history = read_history(home);
  std::vector<RecentEntry> out;
  for (const auto& f : files) {
    auto s = scan_rollout(f);
    if (!s) continue;
    RecentEntry e;
    e.conversation = s->session_id;
    e.folder = s->cwd;
    std::int64_t h = 0;
    e.count = 1;
    if (auto it = history.find(s->session_id); it != history.end()) {
      e.last_prompt = it->second.text;
      e.count = it->second.rows;
      h = it->second.ts * 1000;
    }
    if (s->last_turn_end_ms && *s->last_turn_end_ms > 0) {
      e.last_ts = *s->last_turn_end_ms;
    } else if (h > 0) {
      e.last_ts = h;
    } else if (s->started_ms > 0) {
      e.last_ts = s->started_ms;
    } else if (s->modified) {
      e.last_ts = unix_ms_of(*s->modified).value_or(0);
    }
    e.first_ts = s->started_ms > 0 ? s->started_ms : e.last_ts;
    e.machine = machine_of(e.folder);
    out.push_back(std::move(e));
  }
  std::stable_sort(out.begin(), out.end(), [](const RecentEntry& a, const RecentEntry& b) {
    if (a.last_ts != b.last_ts) return a.last_ts > b.last_ts;
    return a.conversation < b.conversation;
  });
  std::vector<RecentEntry> kept;
  std::unordered_map<std::string, std::size_t> at;
  for (auto& e : out) {
    auto it = at.find(e.conversation);
    if (it == at.end()) {
      at.emplace(e.conversation, kept.size());
      kept.push_back(std::move(e));
      continue;
    }
    auto& k = kept[it->second];
    if (e.first_ts > 0 && (e.first_ts < k.first_ts || k.first_ts == 0)) k.first_ts = e.first_ts;
  }
  kept.resize(std::min(kept.size(), limit.value_or(kRecentRolloutsDefault)));
  return kept;
}

}  // namespace brisel::agent_state::codex_state
