#pragma once
// Codex's prompt history (history.jsonl) and its index of thread names
// (session_index.jsonl), each read whole into a map by thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace brisel::agent_state::codex_state {

struct HistoryEntry {
  std::string text;  // the newest prompt, line feeds made spaces
  std::int64_t ts = 0;
  std::uint32_t rows = 0;
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};
struct IndexEntry {
  std::string thread_name;
  std::string updated_at;
  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

std::unordered_map<std::string, HistoryEntry> read_history(const std::filesystem::path& home);
inline std::unordered_map<std::string, HistoryEntry> history_by_session(const std::filesystem::path& home) {
  return read_history(home);
}
std::unordered_map<std::string, IndexEntry> read_session_index(const std::filesystem::path& home);

}  // namespace brisel::agent_state::codex_state
