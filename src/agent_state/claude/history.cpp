#include "agent_state/claude/history.hpp"

#include <algorithm>
#include <limits>
#include <queue>

#include "agent_state/claude/folders.hpp"
#include "agent_state/claude/transcript.hpp"
#include "agent_state/claude/transcript_index.hpp"
#include "agent_state/files.hpp"
#include "wire/codec.hpp"

template <>
struct brisel::wire::Declared<brisel::agent_state::claude_state::HistoryRecord> {
  using S = brisel::agent_state::claude_state::HistoryRecord;
  static constexpr std::string_view name = "HistoryRecord";
  static constexpr auto members = std::tuple{
      field("timestamp", &S::timestamp, defaulted),
      field("sessionId", &S::sessionId, defaulted),
      field("project", &S::project, defaulted),
      field("display", &S::display, defaulted),
  };
};

namespace brisel::agent_state::claude_state {

namespace {
std::string one_line(const std::optional<std::string>& s) {
  if (!s) return {};
  std::string out = *s;
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}
}  // namespace

std::vector<HistoryRecord> read_history(const fs::path& config) {
  std::vector<HistoryRecord> out;
  auto bytes = read_whole_inside(config, history_path(config));
  if (!bytes) return out;
  std::string text = lossy_utf8(*bytes);
  wire::Document doc;
  each_line(text, [&](std::string_view raw) {
    auto line = trim(raw);
    if (line.empty()) return true;
    // Only objects are records: the array form is not Claude Code's.
    if (line.front() != '{') return true;
    if (!wire::parse(line, doc)) return true;
    if (auto r = wire::read<HistoryRecord>(doc.root())) out.push_back(std::move(*r));
    return true;
  });
  return out;
}

std::unordered_map<std::string, std::string> last_prompts(const fs::path& config) {
  struct Kept {
    std::int64_t ts;
    std::string text;
  };
  std::unordered_map<std::string, Kept> kept;
  for (auto& r : read_history(config)) {
    if (!r.timestamp || !r.sessionId || r.sessionId->empty()) continue;
    auto it = kept.find(*r.sessionId);
    if (it == kept.end() || *r.timestamp >= it->second.ts) kept[*r.sessionId] = Kept{*r.timestamp, one_line(r.display)};
  }
  std::unordered_map<std::string, std::string> out;
  for (auto& [id, k] : kept) out.emplace(id, std::move(k.text));
  return out;
}

std::vector<std::string> recent_projects(const fs::path& config) {
  std::unordered_map<std::string, std::int64_t> newest;
  for (const auto& r : read_history(config)) {
    if (!r.timestamp || !r.project || r.project->empty()) continue;
    auto [it, fresh] = newest.emplace(*r.project, *r.timestamp);
    if (!fresh) it->second = std::max(it->second, *r.timestamp);
  }
  std::vector<std::pair<std::string, std::int64_t>> list(newest.begin(), newest.end());
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  out.reserve(list.size());
  for (auto& [p, t] : list) out.push_back(std::move(p));
  return out;
}

std::vector<RecentEntry> recent_sessions(const fs::path& config, std::optional<std::size_t> limit) {
  const std::size_t k = limit.value_or(kRecentDefaultLimit);
  std::unordered_map<std::string, RecentEntry> sessions;
  for (auto& r : read_history(config)) {
    if (!r.timestamp || !r.sessionId || r.sessionId->empty()) continue;
    const std::int64_t t = *r.timestamp;
    const bool has_project = r.project && !r.project->empty();
    auto [it, fresh] = sessions.try_emplace(*r.sessionId);
    RecentEntry& s = it->second;
    if (fresh) {
      s.conversation = *r.sessionId;
      s.first_ts = s.last_ts = t;
      s.count = 1;
      if (has_project) s.folder = *r.project;
      s.last_prompt = one_line(r.display);
      continue;
    }
    ++s.count;
    if (t >= s.last_ts) {
      s.last_ts = t;
      s.last_prompt = one_line(r.display);
      if (has_project) s.folder = *r.project;
    }
    s.first_ts = std::min(s.first_ts, t);
  }
  if (k == 0 || sessions.empty()) return {};
  auto transcripts = transcript_paths_by_id(config);
  struct Candidate {
    RecentEntry* s;
    const fs::path* transcript;
    std::int64_t bound;
  };
  std::vector<Candidate> order;
  order.reserve(sessions.size());
  for (auto& [id, s] : sessions) {
    Candidate c{&s, nullptr, s.last_ts};
    if (auto t = transcripts.find(id); t != transcripts.end()) {
      c.transcript = &t->second;
      auto facts = file_facts(t->second);
      auto ms = facts ? unix_ms_of(facts->modified) : std::nullopt;
      c.bound = ms ? std::max(s.last_ts, *ms) : std::numeric_limits<std::int64_t>::max();
    }
    order.push_back(c);
  }
  std::sort(order.begin(), order.end(), [](const Candidate& a, const Candidate& b) {
    if (a.bound != b.bound) return a.bound > b.bound;
    return a.s->conversation < b.s->conversation;
  });
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> kept;
  std::vector<RecentEntry> out;
  for (auto& c : order) {
    if (kept.size() >= k && c.bound < kept.top()) continue;
    RecentEntry& s = *c.s;
    s.machine = machine_of(s.folder);
    if (c.transcript) {
      if (auto sum = read_transcript(*c.transcript)) {
        if (sum->turn_end) s.last_ts = *sum->turn_end;
        s.title = sum->custom_title;
        s.title_fallback = sum->ai_title;
      }
    }
    kept.push(s.last_ts);
    if (kept.size() > k) kept.pop();
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), [](const RecentEntry& a, const RecentEntry& b) {
    if (a.last_ts != b.last_ts) return a.last_ts > b.last_ts;
    return a.conversation < b.conversation;
  });
  if (out.size() > k) out.resize(k);
  return out;
}

}  // namespace brisel::agent_state::claude_state
