#pragma once
// The start gate and admission: a start may begin only while the runner is
// not stopping, and the session it launched joins the session table only if
// the runner has neither begun to stop nor begun an update meanwhile; else
// the session is ended and the start refused. Written over the gate's shape
// (a mutex guarding the starts in flight and the stopping flag) so that the
// runner state's own gate is used as it is.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "runner/link/replies.hpp"
#include "runner/state/reap.hpp"
#include "runner/state/session_entry.hpp"
#include "runtime/log.hpp"
#include "runtime/result.hpp"

namespace brisel::runner::requests {

// Held while a start is in flight; gives its count back exactly once.
template <class Gate>
class StartToken {
 public:
  explicit StartToken(std::shared_ptr<Gate> g) : gate_(std::move(g)) {}
  StartToken(StartToken&& o) noexcept : gate_(std::move(o.gate_)) {}
  StartToken& operator=(StartToken&&) = delete;
  ~StartToken() { release(); }
  void release() {
    if (!gate_) return;
    std::lock_guard lk(gate_->mu);
    --gate_->in_flight;
    gate_.reset();
  }

 private:
  std::shared_ptr<Gate> gate_;
};

// None once the runner is stopping; otherwise one more start in flight.
template <class Gate>
std::optional<StartToken<Gate>> begin_start(const std::shared_ptr<Gate>& gate) {
  std::lock_guard lk(gate->mu);
  if (gate->stopping) return std::nullopt;
  ++gate->in_flight;
  return StartToken<Gate>(gate);
}

template <class Gate>
bool stopping_now(Gate& gate) {
  std::lock_guard lk(gate.mu);
  return gate.stopping;
}

// Everything an admission looks at.
template <class Gate>
struct Admission {
  Admission(SessionTable& t, std::shared_ptr<Gate> g, std::mutex& l, std::function<bool()> u, runtime::Clock& c)
      : table(t), gate(std::move(g)), start_lock(l), being_updated(std::move(u)), clock(c) {}
  SessionTable& table;
  std::shared_ptr<Gate> gate;
  // Admissions of every connection and path, one at a time.
  std::mutex& start_lock;
  std::function<bool()> being_updated;
  runtime::Clock& clock;
};

// The session's id once it is in the table, or the refusal text once the
// session has been ended.
template <class Gate>
boost::asio::awaitable<Result<std::string>> admit_start(Admission<Gate> a, StartToken<Gate> token,
                                                        SessionRef entry) {
  std::optional<std::string_view> refusal;
  {
    std::lock_guard lk(a.start_lock);
    if (stopping_now(*a.gate)) {
      refusal = link::kStoppingEnded;
    } else if (a.being_updated && a.being_updated()) {
      refusal = link::kUpdating;
    } else {
      a.table.insert(entry);
    }
  }
  if (!refusal) {
    token.release();
    co_return entry->id();
  }
  // A refused session never stays behind outside the table: it is told to
  // end and watched; one that outlives the watch is killed once more.
  std::vector<SessionRef> ending(1, entry);  // g++ 12 cannot take a braced list inside co_await
  co_await state::wait_sessions(a.clock, std::move(ending));
  if (!entry->exited()) {
    log::warn("brisel_runner::ws::conn", "a refused start's program did not end; killed again",
              {log::text("session", entry->id())});
    co_await entry->kill();
  }
  token.release();
  co_return err(std::string(*refusal));
}

}  // namespace brisel::runner::requests
