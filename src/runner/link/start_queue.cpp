#include "runner/link/start_queue.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <limits>

#include "runner/link/replies.hpp"
#include "runner/link/request_ops.hpp"
#include "runtime/log.hpp"
#include "runtime/supervised.hpp"

namespace brisel::runner::link {

namespace asio = boost::asio;
constexpr std::string_view kTarget = "brisel_runner::ws::conn";

std::shared_ptr<StartTickets> StartTickets::create() {
  return std::shared_ptr<StartTickets>(new StartTickets());
}

StartTicket StartTickets::take_ticket() {
  std::lock_guard lk(mu_);
  return StartTicket(shared_from_this(), next_ticket_++);
}

std::int64_t StartTickets::order_start_ms(std::int64_t own_ms) {
  std::lock_guard lk(mu_);
  auto given = std::min(own_ms + kStartTimeLead, std::max(own_ms, last_started_ms_ + 1));
  last_started_ms_ = std::max(last_started_ms_, given);
  return given;
}

void StartTickets::finish(std::uint64_t n) {
  std::lock_guard lk(mu_);
  finished_.insert(n);
  std::uint64_t c = first_unfinished_.get();
  while (finished_.erase(c)) ++c;
  first_unfinished_.modify([&](std::uint64_t& cur) {
    if (cur == c) return false;
    cur = c;
    return true;
  });
}

asio::awaitable<void> wait_turn(const StartTicket& t) {
  auto& seq = t.sequencer();
  for (;;) {
    auto seen = seq.first_unfinished_.version();
    if (seq.first_unfinished_.get() >= t.number()) co_return;
    co_await seq.first_unfinished_.changed(seen);
  }
}

namespace {

// Runs one start; a start that fails is answered here so that the starts
// behind it go on. Its claims and its ticket are released on return.
asio::awaitable<void> run_start(QueuedStart entry, std::optional<StartTicket> ticket,
                                std::shared_ptr<StartRunner> runner, std::shared_ptr<Outbound> out) {
  std::uint64_t id = entry.request().id;
  bool failed = false;
  try {
    co_await runner->run(entry.request(), std::move(ticket));
  } catch (...) {
    failed = true;
  }
  if (!failed) co_return;
  log::error(kTarget, "a start panicked: answered with an error, and the starts behind it go on",
             {log::unum("id", id)});
  co_await out->send(Message::binary(error_reply_frame(id, kStartPanicked)));
}

}  // namespace

asio::awaitable<void> queue_task(std::shared_ptr<StartQueue> queue, std::shared_ptr<std::atomic<bool>> gone,
                                 std::shared_ptr<StartRunner> runner, std::shared_ptr<Outbound> out) {
  auto ex = co_await asio::this_coro::executor;
  auto seq = StartTickets::create();
  auto done = std::make_shared<runtime::Channel<int>>(std::numeric_limits<std::size_t>::max());
  std::size_t in_flight = 0;
  for (;;) {
    for (; in_flight >= kStartsInFlight; --in_flight) co_await done->recv();
    auto entry = co_await queue->recv();
    while (done->try_recv()) --in_flight;
    if (!entry) break;
    std::uint64_t id = entry->request().id;
    if (gone->load()) {
      log::info(kTarget, "a start dropped: its connection broke off before it began", {log::unum("id", id)});
      continue;
    }
    std::uint32_t op = entry->request().op;
    if (op == ops::spawn || op == ops::spawn_with_params) {
      ++in_flight;
      asio::co_spawn(ex, run_start(std::move(*entry), seq->take_ticket(), runner, out),
                     [done](std::exception_ptr) { done->try_send(1); });
      continue;
    }
    for (; in_flight > 0; --in_flight) co_await done->recv();
    if (gone->load()) {
      log::info(kTarget, "a start dropped: its connection broke off while it waited for the new sessions before it",
                {log::unum("id", id)});
      continue;
    }
    co_await run_start(std::move(*entry), std::nullopt, runner, out);
  }
  for (; in_flight > 0; --in_flight) co_await done->recv();
}

}  // namespace brisel::runner::link
