#pragma once
// The hub's pool of runner connections and the two tasks that serve each
// link: the writer, the only one that writes on the link, and the reader,
// whose end is the link's end and runs its teardown. A timer per link
// answers requests that waited too long even while the link is quiet.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hub/engine/runner_link.hpp"
#include "runner/link/frame_link.hpp"
#include "runtime/watch.hpp"

namespace brisel::hub {

// The latest name a runner reported, shared by everything that shows it.
class RunnerNameCell {
 public:
  explicit RunnerNameCell(std::string name = {}) : name_(std::move(name)) {}
  std::string current_name() const {
    std::lock_guard lk(mu_);
    return name_;
  }
  // True when the name changed.
  bool set(std::string name) {
    std::lock_guard lk(mu_);
    if (name == name_) return false;
    name_ = std::move(name);
    return true;
  }

 private:
  mutable std::mutex mu_;
  std::string name_;
};

// The runners this hub has seen. This edition keeps the list without a file,
// so it records nothing and stays empty.
struct KnownRunner {
  std::string id, provider_id, version, name;
};
class KnownRunners {
 public:
  std::vector<KnownRunner> list() const { return {}; }
  bool contains(std::string_view) const { return false; }
  bool record(const KnownRunner&) { return false; }
  // Removed (true) or not listed (false).
  bool forget(std::string_view) { return false; }
};

// The pool's record of one connection; every copy speaks for the same one.
struct RunnerConn {
  std::string runner_id;
  std::string instance;
  std::string provider_id;
  std::string version;
  std::shared_ptr<RunnerNameCell> name;
  bool bus = false;
  bool movedrop = false;
  std::shared_ptr<OutboundShare> outbound;
  std::shared_ptr<std::atomic<bool>> alive;
  std::shared_ptr<runtime::Watch<bool>> close;
  std::shared_ptr<RunnerLink> link;
  bool encrypted = false;
  bool in_process = false;

  // Tells the link's writer and reader to end ("closed by the hub").
  void close_link() const;
};

class UpstreamPool {
 public:
  // The live connection of a runner; none for an unknown or dead one.
  std::optional<RunnerConn> get_or_dial(const std::string& runner_id);
  bool is_online(const std::string& runner_id);
  // The live connections, in no particular order.
  std::vector<RunnerConn> runners();
  // Puts the link in place of any earlier one of the same runner (which is
  // told to close) and answers its generation.
  std::uint64_t admit(RunnerConn conn, Fanout& fanout);
  // Closes every link (the hub shuts down).
  void close_all();

 private:
  std::mutex mu_;
  std::map<std::string, RunnerConn, std::less<>> conns_;
};

// What the engine lends a new link.
struct LinkContext {
  std::shared_ptr<Fanout> fanout;
  std::shared_ptr<UpstreamPool> pool;
  std::shared_ptr<KnownRunners> known;
  runtime::Clock* clock = nullptr;
  boost::asio::any_io_executor ex;
  // Called by the teardown of the runner's newest link, with whether the
  // known list still holds the runner (offline) or not (removed).
  std::function<void(const std::string& runner, bool known)> on_runner_gone;
};

// Links an in-process runner over `frames` (the hub's end of the in-memory
// link): builds the link, starts its writer, admits it to the pool, then
// starts its reader and its expiry timer. Answers the admitted connection.
RunnerConn link_in_process_runner(const LinkContext& ctx, std::shared_ptr<runner::link::FrameLink> frames,
                                  std::string runner_id, std::string name);

}  // namespace brisel::hub
