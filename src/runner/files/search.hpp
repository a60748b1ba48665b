#pragma once
// Folder search by name below the allowed roots: the check of a request, the
// one search in flight per searcher, and the walk, breadth first and bounded
// on every side (deadline, cancel flag, entries per folder, entries in all,
// depth, matches).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/replies.hpp"
#include "runtime/result.hpp"

namespace brisel::runner::search {

inline constexpr std::uint32_t kDefaultLimit = 200;
inline constexpr std::size_t kMaxQueryChars = 256;
inline constexpr std::size_t kFolderEntries = 1000;
inline constexpr std::size_t kExaminedMax = 20000;
inline constexpr std::uint32_t kMaxDepth = 6;
inline constexpr std::uint32_t kWalksPerConnection = 2;
inline constexpr std::chrono::seconds kTimeBound{3};

enum class Outcome : std::uint8_t { Complete = 0, Incomplete = 1, Busy = 2 };
enum class EntryKind : std::uint8_t { Link, Folder, File };

struct Entry {
  std::string name;
  EntryKind kind = EntryKind::File;
};
// At most 1,001 entries of a folder; none when it cannot be opened.
std::optional<std::vector<Entry>> read_folder(const std::string& path);
using FolderReader = std::function<std::optional<std::vector<Entry>>(const std::string&)>;

// The matches so far, shared by the walk and the task that answers.
class Results {
 public:
  void add(protocol::DirMatch m);
  // Takes the list, leaving it empty.
  std::vector<protocol::DirMatch> take();

 private:
  std::mutex mu_;
  std::vector<protocol::DirMatch> list_;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct Walk {
  std::vector<std::string> roots;
  std::string query;  // trimmed, lower-cased
  std::uint32_t limit = kDefaultLimit;
  bool include_files = false;
  std::chrono::steady_clock::time_point deadline;
  CancelFlag cancel;
  std::shared_ptr<Results> results;
  std::uint64_t conn = 0;
};

// The walk; takes and gives back the connection's walk slot itself.
Outcome walk(const Walk& job, const FolderReader& read = read_folder);
bool claim_worker_slot(std::uint64_t conn);
void release_worker_slot(std::uint64_t conn);

// A searcher: the connection and the client number it gave, if any.
struct SearchKey {
  std::uint64_t conn = 0;
  std::optional<std::uint64_t> client;
  friend auto operator<=>(const SearchKey&, const SearchKey&) = default;
};

enum class Refusal : std::uint8_t { NotEnabled, EmptyQuery, QueryTooLong };
std::string text_of(Refusal r);

struct Prepared {
  SearchKey key;
  std::string label;  // the pending-call key of the searcher
  Walk walk;          // without deadline and results
};

// Checks the request and cancels the searcher's previous search; no disk.
Result<Prepared, Refusal> prepare(std::string_view query, std::optional<std::uint32_t> limit, bool include_files,
                                  const SearchKey& key, const std::vector<std::string>& roots);
// Takes the searcher's entry out unless a newer search replaced it.
void forget(const SearchKey& key, const CancelFlag& flag);
// Stops and takes out every search of a connection that closed; how many.
std::size_t forget_connection(std::uint64_t conn);

}  // namespace brisel::runner::search
