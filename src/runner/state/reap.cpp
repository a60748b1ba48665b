#include "runner/state/reap.hpp"

#include <algorithm>

#include "runner/state/gather.hpp"
#include "runtime/log.hpp"

namespace brisel::runner {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

constexpr auto kOrderLimit = 1s;
constexpr auto kExitWait = 1s;
constexpr auto kWaitPoll = 10ms;
constexpr auto kReapPoll = 20ms;
constexpr std::int64_t kGraceBaseMs = 13'000;
constexpr std::int64_t kGraceFloorMs = 2'000;
constexpr std::int64_t kGraceCeilingMs = 12'000;
constexpr auto kClosingExtra = 1s;
constexpr std::int64_t kSettleAfterCloseMs = 2'000;
constexpr auto kProgramWait = 1s;

asio::awaitable<bool> stop_order(SessionRef s) {
  co_await s->stop();
  co_return true;
}

bool all_exited(const std::vector<SessionRef>& v) {
  return std::all_of(v.begin(), v.end(), [](const SessionRef& s) { return s->exited(); });
}

std::chrono::nanoseconds since(runtime::Clock& clock, runtime::Clock::steady_point start) {
  auto d = clock.now() - start;
  return d < std::chrono::nanoseconds(0) ? std::chrono::nanoseconds(0) : d;
}

}  // namespace

namespace state {

asio::awaitable<void> wait_sessions(runtime::Clock& clock, std::vector<SessionRef> sessions) {
  std::vector<asio::awaitable<bool>> orders;
  for (auto& s : sessions) orders.push_back(s->kill());
  auto outcomes = co_await detail::gather_before(clock, std::move(orders), clock.now() + kOrderLimit);
  std::vector<SessionRef> kept;
  for (std::size_t i = 0; i < sessions.size(); ++i)
    if (outcomes[i].value_or(false)) kept.push_back(sessions[i]);
  auto start = clock.now();
  for (;;) {
    if (since(clock, start) >= kExitWait) break;
    if (all_exited(kept)) break;
    co_await clock.sleep_for(kWaitPoll);
  }
}

}  // namespace state

namespace reap_sessions {

asio::awaitable<Summary> stop_then_kill(runtime::Clock& clock, std::vector<SessionRef> sessions,
                                        IsAgentType is_agent) {
  Summary sum;
  sum.count = sessions.size();
  std::vector<SessionRef> agents, programs;
  for (auto& s : sessions) (is_agent(s->session_type()) ? agents : programs).push_back(s);

  // Polite round: both groups at once, every order under the same limit.
  auto deadline = clock.now() + kOrderLimit;
  std::vector<asio::awaitable<bool>> asks;
  for (auto& s : agents) asks.push_back(s->close_console());
  for (auto& s : programs) asks.push_back(stop_order(s));
  auto answers = co_await detail::gather_before(clock, std::move(asks), deadline);
  for (std::size_t i = 0; i < agents.size(); ++i) sum.asked = sum.asked || answers[i].value_or(false);

  std::int64_t grace = 0;
  if (sum.asked) {
    auto now = static_cast<std::int64_t>(runtime::now_ms(clock));
    for (auto& s : agents) {
      auto age = std::max<std::int64_t>(0, now - static_cast<std::int64_t>(s->started_ms()));
      auto share = age >= kGraceBaseMs ? kGraceFloorMs : std::max(kGraceBaseMs - age, kGraceFloorMs);
      grace = std::max(grace, share);
    }
    grace = std::min(grace, kGraceCeilingMs);
  }
  sum.grace_ms = static_cast<std::uint64_t>(grace);
  auto agent_limit = std::chrono::milliseconds(grace);
  auto closing_limit = agent_limit + kClosingExtra;
  auto program_limit = programs.empty() ? std::chrono::nanoseconds(0) : std::chrono::nanoseconds(kProgramWait);

  auto start = clock.now();
  for (;;) {
    auto elapsed = since(clock, start);
    auto now = static_cast<std::int64_t>(runtime::now_ms(clock));
    if (elapsed < agent_limit && !all_exited(agents)) {
      co_await clock.sleep_for(kReapPoll);
      continue;
    }
    if (elapsed < closing_limit && !agents.empty()) {
      bool closing = std::any_of(agents.begin(), agents.end(), [&](const SessionRef& s) {
        if (s->exited()) return false;
        auto c = s->console_closed_ms();
        if (c == 0) return false;
        return c == -1 || now < c + kSettleAfterCloseMs;
      });
      if (closing) {
        co_await clock.sleep_for(kReapPoll);
        continue;
      }
    }
    if (elapsed < program_limit && !all_exited(programs)) {
      co_await clock.sleep_for(kReapPoll);
      continue;
    }
    break;
  }
  sum.waited_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since(clock, start)).count());

  std::vector<SessionRef> to_kill;
  for (auto& s : sessions)
    if (!s->exited()) to_kill.push_back(s);
  sum.killed = to_kill.size();
  co_await state::wait_sessions(clock, to_kill);
  sum.still_there = static_cast<std::uint64_t>(
      std::count_if(to_kill.begin(), to_kill.end(), [](const SessionRef& s) { return !s->exited(); }));
  log::info("brisel_runner::state", "reap_sessions: asked every session to stop, then killed what was left",
            {log::unum("count", sum.count), log::display("asked", sum.asked ? "true" : "false"),
             log::unum("grace_ms", sum.grace_ms), log::unum("waited_ms", sum.waited_ms),
             log::unum("killed", sum.killed), log::unum("still_there", sum.still_there),
             log::unum("signalled", sum.signalled)});
  co_return sum;
}

}  // namespace reap_sessions

}  // namespace brisel::runner
