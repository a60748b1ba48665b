#include "agent_state/codex/history.hpp"

#include <algorithm>
#include <optional>

#include "agent_state/codex/home.hpp"
#include "agent_state/files.hpp"
#include "wire/codec.hpp"

namespace brisel::agent_state::codex_state {
namespace {
struct HistoryRecord {
  std::optional<std::string> session_id;
  std::optional<std::int64_t> ts;
  std::optional<std::string> text;
};
struct IndexRecord {
  std::optional<std::string> id;
  std::optional<std::string> thread_name;
  std::optional<std::string> updated_at;
};
}  // namespace
}  // namespace brisel::agent_state::codex_state

namespace cx = brisel::agent_state::codex_state;
template <>
struct brisel::wire::Declared<cx::HistoryRecord> {
  static constexpr std::string_view name = "HistoryRecord";
  static constexpr auto members = std::tuple{field("session_id", &cx::HistoryRecord::session_id, defaulted),
                                             field("ts", &cx::HistoryRecord::ts, defaulted),
                                             field("text", &cx::HistoryRecord::text, defaulted)};
};
template <>
struct brisel::wire::Declared<cx::IndexRecord> {
  static constexpr std::string_view name = "IndexRecord";
  static constexpr auto members = std::tuple{field("id", &cx::IndexRecord::id, defaulted),
                                             field("thread_name", &cx::IndexRecord::thread_name, defaulted),
                                             field("updated_at", &cx::IndexRecord::updated_at, defaulted)};
};

namespace brisel::agent_state::codex_state {

namespace {
// Each readable row of a row file, in file order.
template <class R, class F>
void each_row(const fs::path& home, const fs::path& file, F&& f) {
  auto bytes = read_whole_inside(home, file);
  if (!bytes) return;
  std::string text = lossy_utf8(*bytes);
  wire::Document doc;
  each_line(text, [&](std::string_view raw) {
    auto line = trim(raw);
    if (line.empty() || !wire::parse(line, doc)) return true;
    if (auto r = wire::read<R>(doc.root())) f(std::move(*r));
    return true;
  });
}
}  // namespace

std::unordered_map<std::string, HistoryEntry> read_history(const fs::path& home) {
  std::unordered_map<std::string, HistoryEntry> out;
  each_row<HistoryRecord>(home, history_path(home), [&](HistoryRecord r) {
    if (!r.session_id || r.session_id->empty() || !r.ts) return;
    std::string text = r.text.value_or("");
    std::replace(text.begin(), text.end(), '\n', ' ');
    auto [it, fresh] = out.try_emplace(*r.session_id, HistoryEntry{text, *r.ts, 1});
    if (fresh) return;
    ++it->second.rows;
    if (it->second.ts <= *r.ts) {
      it->second.text = std::move(text);
      it->second.ts = *r.ts;
    }
  });
  return out;
}

std::unordered_map<std::string, IndexEntry> read_session_index(const fs::path& home) {
  std::unordered_map<std::string, IndexEntry> out;
  each_row<IndexRecord>(home, session_index_path(home), [&](IndexRecord r) {
    if (!r.id || r.id->empty() || !r.thread_name || trim(*r.thread_name).empty()) return;
    IndexEntry e{*r.thread_name, r.updated_at.value_or("")};
    auto [it, fresh] = out.try_emplace(*r.id, e);
    if (!fresh && it->second.updated_at <= e.updated_at) it->second = std::move(e);
  });
  return out;
}

}  // namespace brisel::agent_state::codex_state
