#pragma once
// The connection's start queue and its task "runner session starts": starts
// run in the order the client sent them, at most four new-session starts
// side by side, every other start alone; a start whose connection broke off
// before it began is dropped.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "runner/link/frame_link.hpp"
#include "runner/link/held_requests.hpp"
#include "runtime/channel.hpp"
#include "runtime/watch.hpp"

namespace brisel::runner::link {

inline constexpr std::size_t kStartQueueLen = 32;
inline constexpr std::size_t kStartsInFlight = 4;
inline constexpr std::int64_t kStartTimeLead = 5000;

using Outbound = runtime::Channel<Message>;
using StartQueue = runtime::Channel<QueuedStart>;

class StartTicket;

// Orders the new-session starts of one connection by their tickets.
class StartTickets : public std::enable_shared_from_this<StartTickets> {
 public:
  static std::shared_ptr<StartTickets> create();
  StartTicket take_ticket();
  // Every ticket below this number has finished.
  std::uint64_t first_unfinished() const { return first_unfinished_.get(); }
  // The start time (Unix ms) of a session admitted in ticket order: above
  // the last one given, but never more than kStartTimeLead ahead of its own.
  std::int64_t order_start_ms(std::int64_t own_ms);

 private:
  friend class StartTicket;
  friend boost::asio::awaitable<void> wait_turn(const StartTicket& t);
  StartTickets() = default;
  void finish(std::uint64_t n);
  runtime::Watch<std::uint64_t> first_unfinished_{0};
  std::mutex mu_;
  std::uint64_t next_ticket_ = 0;
  std::set<std::uint64_t> finished_;
  std::int64_t last_started_ms_ = 0;
};

// Dropping a ticket finishes it, whatever became of its start.
class StartTicket {
 public:
  StartTicket(std::shared_ptr<StartTickets> seq, std::uint64_t n) : seq_(std::move(seq)), n_(n) {}
  StartTicket(StartTicket&& o) noexcept : seq_(std::move(o.seq_)), n_(o.n_) {}
  StartTicket& operator=(StartTicket&&) = delete;
  ~StartTicket() {
    if (seq_) seq_->finish(n_);
  }
  std::uint64_t number() const { return n_; }
  StartTickets& sequencer() const { return *seq_; }

 private:
  std::shared_ptr<StartTickets> seq_;
  std::uint64_t n_;
};

// Completes once every start with a lower ticket has finished.
boost::asio::awaitable<void> wait_turn(const StartTicket& t);

// What the start task runs each start with; the handler answers its request.
class StartRunner {
 public:
  virtual ~StartRunner() = default;
  // With a ticket for spawn and spawn_with_params, without for the others.
  virtual boost::asio::awaitable<void> run(const RawRequest& req, std::optional<StartTicket> ticket) = 0;
};

// The body of "runner session starts"; ends once the queue is closed and
// empty and no start is in flight. `gone` is the connection's broke-off flag.
boost::asio::awaitable<void> queue_task(std::shared_ptr<StartQueue> queue, std::shared_ptr<std::atomic<bool>> gone,
                                        std::shared_ptr<StartRunner> runner, std::shared_ptr<Outbound> out);

}  // namespace brisel::runner::link
