#include "runner/files/follow.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brisel::runner::follow {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<bool> ViewControl::send(session::PtyCommand cmd) {
  if (auto* c = std::get_if<session::pty_cmd::CloseConsole>(&cmd)) {
    c->reply.send(true);
    stop_.set(true);
  } else if (std::holds_alternative<session::pty_cmd::End>(cmd) || std::holds_alternative<session::pty_cmd::Kill>(cmd)) {
    stop_.set(true);
  }
  co_return true;
}

namespace {

// A step in flight, shared with the blocking worker that runs it.
struct Step {
  std::shared_ptr<Stepper> stepper;
  std::chrono::nanoseconds elapsed{};
  std::atomic<bool> done{false};
};

class TailStepper final : public Stepper {
 public:
  TailStepper(tail::TailState st, session::OutputChannel out, std::optional<file_view::FileActivity> activity)
      : state_(std::move(st)), out_(std::move(out)), activity_(std::move(activity)) {}
  void step(std::chrono::nanoseconds elapsed) override { result_ = tail::read_step(state_, elapsed); }
  asio::awaitable<bool> handle_result() override {
    auto r = std::move(result_);
    if (activity_) activity_->report(r.modified_ms);
    if (r.output.empty()) co_return true;
    auto chunk = std::make_shared<const std::string>(std::move(r.output));
    co_return co_await out_.send(std::move(chunk));
  }
  asio::awaitable<bool> handle_no_answer() override {
    auto notice = std::make_shared<const std::string>(tail::not_answering_chunk());
    co_return co_await out_.send(std::move(notice));
  }

 private:
  tail::TailState state_;
  tail::StepResult result_;
  session::OutputChannel out_;
  std::optional<file_view::FileActivity> activity_;
};

class WatchStepper final : public Stepper {
 public:
  WatchStepper(watch::WatchState st, WatchContext ctx) : state_(std::move(st)), ctx_(std::move(ctx)) {}
  void step(std::chrono::nanoseconds) override { watch::read_step(state_); }
  asio::awaitable<bool> handle_result() override {
    if (ctx_.view->replace(state_.cell())) publish();
    if (ctx_.activity) ctx_.activity->report(state_.modified_ms);
    co_return true;
  }
  asio::awaitable<bool> handle_no_answer() override {
    if (ctx_.view->set_state(protocol::FileState::no_answer) != protocol::FileState::no_answer) publish();
    co_return true;
  }

 private:
  void publish() {
    if (ctx_.publish) ctx_.publish(watch::changed_event(ctx_.session_id, *ctx_.view));
  }
  watch::WatchState state_;
  WatchContext ctx_;
};

}  // namespace

asio::awaitable<void> run(runtime::Clock& clock, std::shared_ptr<runtime::BlockingPool> pool,
                          std::shared_ptr<Stepper> stepper, std::chrono::nanoseconds period,
                          session::OutputChannel out, runtime::Watch<bool> stop,
                          runtime::OneshotSender<session::PtyExit> exit) {
  auto last_start = clock.now();
  auto next_tick = clock.now();
  std::shared_ptr<Step> pending;
  while (true) {
    // Wait for the tick, or for a stop.
    bool stopped = false;
    while (true) {
      auto seen = stop.version();
      if (stop.get()) {
        stopped = true;
        break;
      }
      if (clock.now() >= next_tick) break;
      auto tick = clock.sleep_until(next_tick);
      auto change = stop.changed(seen);
      co_await (std::move(tick) || std::move(change));
    }
    if (stopped) break;
    auto now = clock.now();
    next_tick = std::max(next_tick + period, now);
    if (pending) {
      if (!pending->done.load()) continue;  // never a second step while one hangs
      pending.reset();
    } else {
      auto step = std::make_shared<Step>();
      step->stepper = stepper;
      step->elapsed = std::max<std::chrono::nanoseconds>(now - last_start, std::chrono::nanoseconds(0));
      last_start = now;
      std::function<int()> work = [step] {
        step->stepper->step(step->elapsed);
        step->done.store(true);
        return 0;
      };
      auto deadline = clock.now() + kStepDeadline;
      auto seen = stop.version();
      auto running = pool->run_until(clock, deadline, std::move(work));
      auto change = stop.changed(seen);
      auto which = co_await (std::move(running) || std::move(change));
      if (which.index() == 1 && stop.get()) break;  // the step finishes on its own
      if (which.index() == 0 && !std::get<0>(which) && std::get<0>(which).error() == runtime::PoolError::Failed) break;
      if (!step->done.load()) {
        pending = step;
        bool going = co_await stepper->handle_no_answer();
        if (!going) break;
        continue;
      }
    }
    bool going = co_await stepper->handle_result();
    if (!going) break;
  }
  exit.send(session::PtyExit{0, true, false});
  out.close();
}

asio::awaitable<void> run_tail(runtime::Clock& clock, std::shared_ptr<runtime::BlockingPool> pool,
                               tail::TailState state, session::OutputChannel out, runtime::Watch<bool> stop,
                               runtime::OneshotSender<session::PtyExit> exit, std::chrono::nanoseconds period,
                               std::optional<file_view::FileActivity> activity) {
  auto stepper = std::make_shared<TailStepper>(std::move(state), out, std::move(activity));
  co_await run(clock, std::move(pool), std::move(stepper), period, std::move(out), std::move(stop), std::move(exit));
}

asio::awaitable<void> run_watch(runtime::Clock& clock, std::shared_ptr<runtime::BlockingPool> pool,
                                watch::WatchState state, WatchContext ctx, session::OutputChannel out,
                                runtime::Watch<bool> stop, runtime::OneshotSender<session::PtyExit> exit,
                                std::chrono::nanoseconds period) {
  auto stepper = std::make_shared<WatchStepper>(std::move(state), std::move(ctx));
  co_await run(clock, std::move(pool), std::move(stepper), period, std::move(out), std::move(stop), std::move(exit));
}

}  // namespace brisel::runner::follow
