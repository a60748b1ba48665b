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

// A step's state and result, shared with the blocking worker that runs it.
struct Step {
  tail::TailState state;
  std::chrono::nanoseconds elapsed{};
  std::optional<tail::StepResult> result;
  std::atomic<bool> done{false};
};

}  // namespace

asio::awaitable<void> run_tail(runtime::Clock& clock, std::shared_ptr<runtime::BlockingPool> pool,
                               tail::TailState state, session::OutputChannel out, runtime::Watch<bool> stop,
                               runtime::OneshotSender<session::PtyExit> exit, std::chrono::nanoseconds period) {
  auto last_start = clock.now();
  auto next_tick = clock.now();
  std::optional<tail::TailState> held(std::move(state));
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
    std::shared_ptr<Step> step;
    if (pending) {
      if (!pending->done.load()) continue;  // never a second step while one hangs
      step = std::exchange(pending, nullptr);
    } else {
      step = std::make_shared<Step>();
      step->state = std::move(*held);
      held.reset();
      step->elapsed = std::max<std::chrono::nanoseconds>(now - last_start, std::chrono::nanoseconds(0));
      last_start = now;
      std::function<int()> work = [step] {
        step->result = tail::read_step(step->state, step->elapsed);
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
        auto notice = std::make_shared<const std::string>(tail::not_answering_chunk());
        bool sent = co_await out.send(std::move(notice));
        if (!sent) break;
        continue;
      }
    }
    held = std::move(step->state);
    auto result = std::move(*step->result);
    if (!result.output.empty()) {
      auto chunk = std::make_shared<const std::string>(std::move(result.output));
      bool sent = co_await out.send(std::move(chunk));
      if (!sent) break;
    }
  }
  exit.send(session::PtyExit{0, true, false});
  out.close();
}

}  // namespace brisel::runner::follow
