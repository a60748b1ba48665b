#pragma once
// Requests held behind starts: a request naming a session whose start is
// still queued or running on this connection waits until that start is done,
// so that it never overtakes it.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runner/link/frames.hpp"
#include "runtime/channel.hpp"

namespace brisel::runner::link {

// Most requests held before the connection stops reading.
inline constexpr std::size_t kHeldLimit = 32;

// The sessions claimed by this connection's queued or running starts, and
// the channel on which each finished start reports the ids it claimed.
class StartingSessions : public std::enable_shared_from_this<StartingSessions> {
 public:
  using Release = runtime::Channel<Uuid>;
  static std::shared_ptr<StartingSessions> create();

  bool contains(const Uuid& id) const;
  bool empty() const;
  // The loop's end of the release channel.
  Release& released() { return release_; }

  void claim(const std::vector<Uuid>& ids);
  void release(const std::vector<Uuid>& ids);

 private:
  StartingSessions();
  mutable std::mutex mu_;
  std::map<Uuid, std::uint64_t> counts_;
  Release release_;
};

// The session ids a start request claims.
std::vector<Uuid> claimed_ids(const RawRequest& req);
// The "session_id" a request names, if any.
std::optional<Uuid> named_session(const RawRequest& req);

// One start on the queue; dropping it releases its claims.
class QueuedStart {
 public:
  QueuedStart(std::shared_ptr<StartingSessions> starting, RawRequest req);
  ~QueuedStart();
  QueuedStart(QueuedStart&& o) noexcept;
  QueuedStart& operator=(QueuedStart&& o) noexcept;
  QueuedStart(const QueuedStart&) = delete;

  const RawRequest& request() const { return req_; }
  const std::vector<Uuid>& claims() const { return ids_; }

 private:
  std::vector<Uuid> ids_;
  std::shared_ptr<StartingSessions> starting_;
  RawRequest req_;
};

// The requests set aside per session, in arrival order; the loop's own.
struct HeldRequests {
  std::map<Uuid, std::deque<RawRequest>> lists;
  std::size_t total = 0;
};

// The request back (dispatch it now) or none (it was set aside).
std::optional<RawRequest> hold_back(HeldRequests& held, const StartingSessions& starting, RawRequest req);
// The requests held for a released session, in order; none while another
// start still claims it.
std::optional<std::deque<RawRequest>> release_held(HeldRequests& held, const Uuid& id,
                                                   const StartingSessions& starting);

}  // namespace brisel::runner::link
