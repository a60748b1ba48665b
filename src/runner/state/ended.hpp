#pragma once
// Ended states: how each session ended (done, failed, dead, idle, unknown)
// and when, under the session's end key, kept across restarts in
// ended-states.json. Newer records win; each map keeps at most 500 keys.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/state/async_lock.hpp"
#include "runner/state/last_state.hpp"
#include "runner/state/session_entry.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/broadcast.hpp"

namespace brisel::runner {

struct EndedEntry {
  std::int64_t at_ms = 0;
  LastState state = LastState::Unknown;
  friend bool operator==(const EndedEntry&, const EndedEntry&) = default;
};
using EndedMap = std::map<std::string, EndedEntry>;

class EndedStates {
 public:
  static constexpr std::size_t kMaxKeys = 500;

  // With a path the file is read at once (and again at each record until it
  // reads); without one the store lives in memory only.
  static std::shared_ptr<EndedStates> open(std::optional<std::filesystem::path> path);

  // Applies one record (Clear removes the key) and writes the file when
  // something changed. Blocking.
  void record(const std::string& key, LastState state, std::int64_t at_ms);
  // The key's state and time, or Clear with 0.
  std::pair<LastState, std::int64_t> lookup(const std::string& key) const;

  EndedMap states() const;
  bool loaded() const;

  // Sessions a client request is stopping, so that the shutdown saves them.
  void add_stopping(SessionRef s);
  std::vector<SessionRef> take_stopping();

  // The store's asynchronous lock, held by a save across its blocking job.
  AsyncLock& save_lock() { return save_lock_; }

 private:
  explicit EndedStates(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
  void merge_file_locked();

  std::optional<std::filesystem::path> path_;
  mutable std::mutex mu_;
  EndedMap states_;
  std::map<std::string, std::int64_t> cleared_;
  bool loaded_ = false;

  std::mutex stopping_mu_;
  std::vector<SessionRef> stopping_;
  AsyncLock save_lock_;
};

namespace ended {

inline constexpr const char* kLogTarget = "brisel_runner::ended";
inline constexpr const char* kFileName = "ended-states.json";

// The store in the home folder, or in memory when there is none (logged).
std::shared_ptr<EndedStates> init();
// The file's map; none when it exists and cannot be read. A file that does
// not parse is moved aside (".json.bad") and reads as empty.
std::optional<EndedMap> load(const std::filesystem::path& path);
// The file's compact text.
std::string serialize(const EndedMap& m);

// Takes the ends the sessions hold and records them, in order, in one
// blocking job, under the store's asynchronous lock.
boost::asio::awaitable<void> save_from_sessions(std::shared_ptr<EndedStates> store, std::vector<SessionRef> handles,
                                                runtime::BlockingPool& pool);

// The task "ended states": one pass over the live sessions per change
// notice; falling behind counts as one more notice.
boost::asio::awaitable<void> worker(std::shared_ptr<SessionTable> sessions, std::shared_ptr<EndedStates> store,
                                    runtime::Broadcast<std::uint64_t>::Subscriber changes,
                                    runtime::BlockingPool& pool);

}  // namespace ended

}  // namespace brisel::runner
