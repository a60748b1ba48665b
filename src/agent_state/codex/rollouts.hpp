#pragma once
// Codex's rollout files (one per conversation thread, below "sessions"):
// the name grammar, the walk of the sessions tree, the listing, the index by
// thread id and the lookup of every file of one thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "runtime/result.hpp"

namespace brisel::agent_state::codex_state {

namespace fs = std::filesystem;

// Five pieces of 8, 4, 4, 4 and 12 hexadecimal digits joined by "-".
bool is_uuid(std::string_view s);

struct RolloutName {
  std::string_view stamp;
  std::string_view thread_id;
  std::optional<std::string_view> second_id;
  bool compressed = false;
};
// "rollout-" stamp "-" uuid ["_" uuid] (".jsonl" | ".jsonl.zst").
std::optional<RolloutName> parse_rollout_file_name(std::string_view name);
std::optional<std::string> rollout_thread_id(const fs::path& path);

// One entry of a folder listing; `readable` false for one the listing
// could not read.
struct FolderEntry {
  std::string name;
  bool readable = true;
};
using FolderReader = std::function<std::optional<std::vector<FolderEntry>>(const fs::path&)>;
std::optional<std::vector<FolderEntry>> os_folder_reader(const fs::path& folder);
using NameFilter = std::function<bool(std::string_view)>;

// Walks `folder` and every folder below it, appending the files whose names
// the filter accepts; false when something could not be read. Linked
// folders are walked only while they stay inside the walk's top folder,
// and each folder once.
bool walk_sessions(const fs::path& folder, std::vector<fs::path>& found, const FolderReader& reader,
                   const NameFilter& filter);

struct RolloutList {
  std::vector<fs::path> files;  // walk order
  bool complete = true;
};
RolloutList list_rollouts(const fs::path& home, const FolderReader& reader = os_folder_reader);

class RolloutIndex {
 public:
  static RolloutIndex build(const fs::path& home);
  static RolloutIndex from_list(RolloutList list);
  const fs::path* path_of(std::string_view thread_id) const;
  const std::vector<fs::path>& files() const { return files_; }
  bool complete() const { return complete_; }

 private:
  std::vector<fs::path> files_;
  std::unordered_map<std::string, std::size_t> by_thread_;
  bool complete_ = true;
};
inline RolloutIndex rollout_index(const fs::path& home) { return RolloutIndex::build(home); }

// Every rollout of a thread (plain or compressed), oldest first by path;
// fails when a folder below "sessions" could not be read.
Result<std::vector<fs::path>> find_rollout(const fs::path& home, std::string_view thread_id);

// The thread a rollout held open by `pid` belongs to: its summary's session
// id, else the id in its name.
std::optional<std::tuple<std::string, fs::path, std::uint32_t>> thread_of_rollout(const fs::path& path,
                                                                                std::uint32_t pid);

}  // namespace brisel::agent_state::codex_state
