// Taking a session over: the refusal texts and ending the outside process;
// the command task of a session without a program; the bounded look-up of
// a missing program.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio/io_context.hpp>
#include <csignal>

#include "runner/pty/bounded_check.hpp"
#include "runner/pty/detached_control.hpp"
#include "runner/pty/take_over.hpp"
#include "testkit/testkit.hpp"

using namespace brisel::runner::pty;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// A clock whose blocking sleeps move it, so a blocking loop runs its whole
// schedule at once.
class SteppingClock : public brisel::runtime::Clock {
 public:
  steady_point now() const override { return now_; }
  wall_point wall_now() const override { return wall_point(std::chrono::seconds(1'700'000'000)); }
  boost::asio::awaitable<bool> sleep_until(steady_point d) override {
    if (d > now_) now_ = d;
    co_return true;
  }
  void sleep_blocking(std::chrono::nanoseconds d) override { now_ += d; }

 private:
  steady_point now_{std::chrono::hours(1)};
};

// An outside process as the loop sees it; records when it was terminated.
class FakeProcess : public OutsideProcess {
 public:
  FakeProcess(SteppingClock& c, bool dies) : clock_(c), dies_(dies), start_(c.now()) {}
  void terminate() override {
    kills.push_back(clock_.now() - start_);
    if (dies_) alive_ = false;
  }
  bool running() override { return alive_; }
  std::vector<std::chrono::nanoseconds> kills;

 private:
  SteppingClock& clock_;
  bool dies_;
  bool alive_ = true;
  SteppingClock::steady_point start_;
};

}  // namespace

TEST(TakeOver, RefusalTexts) {
  using R = TakeOverRefusal::Reason;
  const std::string d = " \xE2\x80\x94 ";
  EXPECT_EQ((TakeOverRefusal{R::AlreadyOpen}).text(),
            "that session is already open on this runner" + d +
                "switch to it instead of taking it over (taking over would kill our own agent only to start it again)");
  EXPECT_EQ((TakeOverRefusal{R::NothingRunning}).text(),
            "nothing is running that session" + d + "resume it instead of taking it over");
  EXPECT_EQ((TakeOverRefusal{R::Working, 4242}).text(),
            "that session is working right now (pid 4242)" + d +
                "stopping it would discard what it has not written yet; take it over once it goes idle");
  EXPECT_EQ((TakeOverRefusal{R::Unconfirmed, 4242}).text(),
            "pid 4242 cannot be confirmed as the process holding that session" + d + "close it there, then resume it");
  EXPECT_EQ((TakeOverRefusal{R::StillRunning, 4242}).text(),
            "could not stop pid 4242" + d + "it is still running, so resuming here would put two agents on one conversation");
}

TEST(TakeOver, EndsARealOutsideProcessByPidfd) {
  pid_t pid;
  const char* argv[] = {"sleep", "1000", nullptr};
  ASSERT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Ended, as seen through the handle (the process waits for its parent).
  EXPECT_FALSE(end_outside_process(static_cast<std::uint32_t>(pid)));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(TakeOver, TimingOfTheChecks) {
  SteppingClock clock;
  // Gone on the first termination: one check, no second termination.
  FakeProcess dies(clock, true);
  EXPECT_FALSE(end_outside_process_with(7, dies, clock));
  EXPECT_EQ(dies.kills.size(), 1u);

  // Ignores termination: a second one after 700 ms, then still running.
  auto start = clock.now();
  FakeProcess stubborn(clock, false);
  auto r = end_outside_process_with(4242, stubborn, clock);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason, TakeOverRefusal::Reason::StillRunning);
  EXPECT_EQ(r->pid, 4242u);
  ASSERT_EQ(stubborn.kills.size(), 2u);
  EXPECT_GE(stubborn.kills[1], 700ms);
  EXPECT_LT(stubborn.kills[1], 750ms);
  auto took = clock.now() - start;
  EXPECT_GE(took, 3s);
  EXPECT_GE(took - stubborn.kills[1], 2300ms);
  EXPECT_LT(took, 3100ms);
}

TEST(TakeOver, AProcessThatCannotBeAskedIsNotEnded) {
  SteppingClock clock;
  auto gone = outside_process(brisel::err(std::error_code(ESRCH, std::generic_category())));
  EXPECT_FALSE(end_outside_process_with(9, *gone, clock));
  auto denied = outside_process(brisel::err(std::error_code(EPERM, std::generic_category())));
  auto r = end_outside_process_with(9, *denied, clock);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason, TakeOverRefusal::Reason::StillRunning);
}

namespace {
boost::asio::awaitable<void> run_detached(std::shared_ptr<PtyCommandQueue> q, brisel::runtime::Watch<bool> ended) {
  co_await detached_source_control(std::move(q), std::move(ended));
}
}  // namespace

TEST(DetachedSource, EndRequestsSetTheFlagAndTheRestIsIgnored) {
  boost::asio::io_context io;
  auto q = PtyCommandQueue::create(true);
  ASSERT_TRUE(q.ok());
  brisel::runtime::Watch<bool> ended(false);
  auto sender = std::make_unique<PtyCommandSender>(*q);
  auto [tx1, rx1] = brisel::runtime::oneshot<bool>();
  auto [tx2, rx2] = brisel::runtime::oneshot<bool>();
  sender->try_send(PtyCommand{PtyCommand::Input{"ignored"}});
  sender->try_send(PtyCommand{PtyCommand::Resize::of(10, 10)});
  sender->try_send(PtyCommand{PtyCommand::Shutdown{}});
  sender->try_send(PtyCommand{PtyCommand::CloseConsole{std::move(tx1)}});
  sender->try_send(PtyCommand{PtyCommand::CloseConsole{std::move(tx2)}});
  auto fut = boost::asio::co_spawn(io, run_detached(*q, ended), boost::asio::use_future);
  io.run_for(200ms);
  EXPECT_EQ(rx1.wait_blocking(0ms), true);
  EXPECT_EQ(rx2.wait_blocking(0ms), true);  // answered again, the task goes on
  EXPECT_TRUE(ended.get());
  auto seen = ended.version();
  EXPECT_NE(fut.wait_for(0s), std::future_status::ready);
  sender.reset();  // the last sender: the task ends and sets the flag again
  io.restart();
  io.run_for(200ms);
  EXPECT_EQ(fut.wait_for(0s), std::future_status::ready);
  EXPECT_GT(ended.version(), seen);
}

TEST(BoundedCheck, ReportsOnlyMissingBareNames) {
  boost::asio::io_context io;
  auto types = programs::builtin_agents();
  types[0].program = "no-such-claude-x9";
  SessionType off = types[1];
  off.id = "claude";
  off.enabled = false;
  off.program = "never-looked-at";
  SessionType full;
  full.id = "full";
  full.program = "/nonexistent/full/path";
  types.insert(types.begin(), off);
  types.push_back(full);
  auto& clock = brisel::runtime::system_clock();
  auto ask = [&](const std::string& id) {
    return brisel::testkit::run(io, spawn_resolve::resolve_bounded(clock, types, id));
  };
  EXPECT_EQ(ask("claude"), std::string("no-such-claude-x9"));  // the first enabled entry decides
  EXPECT_EQ(ask("bash"), std::nullopt);
  EXPECT_EQ(ask("full"), std::nullopt);
  EXPECT_EQ(ask("unknown"), std::nullopt);
}
