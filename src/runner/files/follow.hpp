#pragma once
// The Tail view's follow loop: on a fixed tick one read step on the blocking
// pool, waited for at most 2 s; a step that does not answer is told once and
// never stacked; a stop ends the loop at once. The view's program side for
// the session task: output chunks, a control that stops it, its exit.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

#include "runner/files/tail.hpp"
#include "runner/session/program.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/watch.hpp"

namespace brisel::runner::follow {

inline constexpr std::chrono::seconds kStepDeadline{2};

// The view's control side: input and sizes are dropped; an end, a kill or a
// console close stops the view, and so does the session dropping it.
class ViewControl final : public session::PtyControl {
 public:
  explicit ViewControl(runtime::Watch<bool> stop) : stop_(std::move(stop)) {}
  ~ViewControl() override { stop_.set(true); }
  boost::asio::awaitable<bool> send(session::PtyCommand cmd) override;

 private:
  runtime::Watch<bool> stop_;
};

// Runs until stopped, or until the session no longer takes output; then
// reports exit code 0 with success.
boost::asio::awaitable<void> run_tail(runtime::Clock& clock, std::shared_ptr<runtime::BlockingPool> pool,
                                      tail::TailState state, session::OutputChannel out, runtime::Watch<bool> stop,
                                      runtime::OneshotSender<session::PtyExit> exit,
                                      std::chrono::nanoseconds period = tail::kPeriod);

}  // namespace brisel::runner::follow
