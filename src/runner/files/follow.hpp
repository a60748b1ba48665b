#pragma once
// The follow loop of file views: on a fixed tick one read step on the
// blocking pool, waited for at most 2 s; a step that does not answer is told
// once and never stacked; a stop ends the loop at once. The mode (Tail or
// Watch) gives the step and what its result and a silent step do. Also the
// view's program side for the session task: a control that stops it, its
// exit, and the output channel closed at the end.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "runner/files/file_view.hpp"
#include "runner/files/tail.hpp"
#include "runner/files/watch.hpp"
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

// One mode of the loop. The step runs on the pool while the loop waits; the
// loop touches the step's state again only after the step has returned.
class Stepper {
 public:
  virtual ~Stepper() = default;
  // Blocking; `elapsed` since the previous step began.
  virtual void step(std::chrono::nanoseconds elapsed) = 0;
  // On the loop once a step returned; false ends the loop.
  virtual boost::asio::awaitable<bool> handle_result() = 0;
  // On the loop when a step passed its deadline; false ends the loop.
  virtual boost::asio::awaitable<bool> handle_no_answer() = 0;
};

// Runs until stopped, or until the mode ends it; then reports exit code 0
// with success and closes the output.
boost::asio::awaitable<void> run(runtime::Clock& clock, std::shared_ptr<runtime::BlockingPool> pool,
                                 std::shared_ptr<Stepper> stepper, std::chrono::nanoseconds period,
                                 session::OutputChannel out, runtime::Watch<bool> stop,
                                 runtime::OneshotSender<session::PtyExit> exit);

// The Tail: the step's text goes to the session's output.
boost::asio::awaitable<void> run_tail(runtime::Clock& clock, std::shared_ptr<runtime::BlockingPool> pool,
                                      tail::TailState state, session::OutputChannel out, runtime::Watch<bool> stop,
                                      runtime::OneshotSender<session::PtyExit> exit,
                                      std::chrono::nanoseconds period = tail::kPeriod,
                                      std::optional<file_view::FileActivity> activity = std::nullopt);

// The Watch: results go to the view's cell, announced by "file_changed"
// through `publish` when it changed.
struct WatchContext {
  file_view::ViewRef view;
  wire::Uuid session_id{};
  std::function<void(std::string)> publish;
  std::optional<file_view::FileActivity> activity;
};
boost::asio::awaitable<void> run_watch(runtime::Clock& clock, std::shared_ptr<runtime::BlockingPool> pool,
                                       watch::WatchState state, WatchContext ctx, session::OutputChannel out,
                                       runtime::Watch<bool> stop, runtime::OneshotSender<session::PtyExit> exit,
                                       std::chrono::nanoseconds period = watch::kPeriod);

}  // namespace brisel::runner::follow
