#pragma once
// What the runner's state code needs of one live session: its identity, its
// flags and stamps, and the orders it can be sent. The session handle
// implements it; tests use fakes.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runner/state/last_state.hpp"
#include "runner/state/open_sessions.hpp"

namespace brisel::runner {

// An end taken from a session's end cell: its end key, how and when it ended.
struct TakenEnd {
  std::string key;
  LastState state = LastState::Unknown;
  std::int64_t at_ms = 0;
  friend bool operator==(const TakenEnd&, const TakenEnd&) = default;
};

class SessionEntry {
 public:
  virtual ~SessionEntry() = default;
  virtual std::string id() const = 0;
  virtual std::string session_type() const = 0;
  // The program has ended.
  virtual bool exited() const = 0;
  // Unix ms at which this run started the program.
  virtual std::uint64_t started_ms() const = 0;
  // The pseudo console's close stamp: 0 none started, -1 under way, else the
  // Unix ms at which the close finished.
  virtual std::int64_t console_closed_ms() const = 0;

  // Each order completes once it is in the session's command queue.
  // kill: false when the session task has gone.
  virtual boost::asio::awaitable<bool> kill() = 0;
  virtual boost::asio::awaitable<void> stop() = 0;
  // Asks the program to leave by itself; true when the request reached it.
  virtual boost::asio::awaitable<bool> close_console() = 0;

  // Takes the end the session's end cell holds (at most once).
  virtual std::optional<TakenEnd> take_end() = 0;

  // The program's process id, when it has one.
  virtual std::optional<std::uint32_t> process_id() const = 0;
  // Whether that process still runs.
  virtual bool process_running() const = 0;
  // Ends the program's process at once (exit code 1), without the session task.
  virtual void end_process() = 0;

  // What the open-session snapshot reads of the session.
  virtual SessionFacts facts() const = 0;
};

using SessionRef = std::shared_ptr<SessionEntry>;

// The live sessions by id. The lock is never held across an await.
class SessionTable {
 public:
  void insert(SessionRef s) {
    std::lock_guard lk(mu_);
    map_[s->id()] = std::move(s);
  }
  void erase(const std::string& id) {
    std::lock_guard lk(mu_);
    map_.erase(id);
  }
  std::vector<SessionRef> handles() const {
    std::lock_guard lk(mu_);
    std::vector<SessionRef> out;
    for (const auto& [id, s] : map_) out.push_back(s);
    return out;
  }
  std::size_t size() const {
    std::lock_guard lk(mu_);
    return map_.size();
  }
  // Puts `fresh` under `id` in the place of `old`; false (nothing changed)
  // when `old` is no longer there.
  bool replace(const std::string& id, const SessionRef& old, SessionRef fresh) {
    std::lock_guard lk(mu_);
    auto it = map_.find(id);
    if (it == map_.end() || it->second != old) return false;
    it->second = std::move(fresh);
    return true;
  }
  // Runs `fn` on the handles with the table's lock held.
  template <class Fn>
  auto with_lock(Fn fn) const {
    std::lock_guard lk(mu_);
    return fn(map_);
  }
  // The lock without waiting (none when it is held).
  std::optional<std::vector<SessionRef>> try_handles() const {
    std::unique_lock lk(mu_, std::try_to_lock);
    if (!lk.owns_lock()) return std::nullopt;
    std::vector<SessionRef> out;
    for (const auto& [id, s] : map_) out.push_back(s);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, SessionRef> map_;
};

}  // namespace brisel::runner
