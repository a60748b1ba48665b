#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <fstream>
#include <future>

#include "runner/fscall/bounded.hpp"
#include "runtime/thread.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner::fscall;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// A work gate: calls that wait on it hang until the test opens it.
struct Gate {
  std::promise<void> p;
  std::shared_future<void> f = p.get_future().share();
  void open() { p.set_value(); }
};

bool pump(asio::io_context& io, const std::function<bool()>& pred) {
  return testkit::wait_until([&] {
    io.restart();
    io.poll();
    return pred();
  });
}

template <class T>
asio::awaitable<void> call_into(runtime::Clock& clock, std::string path, std::chrono::nanoseconds timeout,
                                std::function<T()> work, std::optional<Bounded<T>>& out) {
  std::vector<std::string> paths(1, path);
  out = co_await run(clock, paths, timeout, nullptr, std::move(work));
}

std::function<int()> hanging(std::shared_future<void> f, int v = 1) {
  return [f, v] {
    f.wait();
    return v;
  };
}

}  // namespace

TEST(Bounded, AnswersDoneOnAWorkerThreadNamedForIt) {
  asio::io_context io;
  runtime::VirtualClock clock;
  std::optional<Bounded<std::string>> out;
  asio::co_spawn(io,
                 call_into<std::string>(clock, "/b/name", 10s, [] { return runtime::current_thread_name(); }, out),
                 asio::detached);
  ASSERT_TRUE(pump(io, [&] { return out.has_value(); }));
  ASSERT_EQ(out->kind, BoundedKind::Done);
  EXPECT_EQ(*out->value, "brisel-fs");
}

TEST(Bounded, HangingCallTimesOutThenBlocksTheNextAndFreesTheKeyWhenItReturns) {
  asio::io_context io;
  runtime::VirtualClock clock;
  Gate gate;
  auto base = process_limit().in_flight.load();
  std::optional<Bounded<int>> first, second, third;
  asio::co_spawn(io, call_into<int>(clock, "/b/hang", 10s, hanging(gate.f), first), asio::detached);
  ASSERT_TRUE(pump(io, [&] { return clock.waiters() == 1; }));
  clock.advance(10s);
  ASSERT_TRUE(pump(io, [&] { return first.has_value(); }));
  EXPECT_EQ(first->kind, BoundedKind::TimedOut);
  EXPECT_EQ(process_limit().in_flight.load(), base + 1);  // the thread still hangs

  std::atomic<bool> second_ran{false};
  asio::co_spawn(io,
                 call_into<int>(clock, "/b/hang/", 5s,
                                [&] {
                                  second_ran = true;
                                  return 2;
                                },
                                second),
                 asio::detached);
  ASSERT_TRUE(pump(io, [&] { return clock.waiters() == 1; }));
  clock.advance(5s);
  ASSERT_TRUE(pump(io, [&] { return second.has_value(); }));
  EXPECT_EQ(second->kind, BoundedKind::Blocked);
  EXPECT_EQ(process_limit().in_flight.load(), base + 1);  // no second thread

  // A third call queues behind both; once the hang ends it runs.
  asio::co_spawn(io, call_into<int>(clock, "/b/hang", 60s, [] { return 3; }, third), asio::detached);
  ASSERT_TRUE(pump(io, [&] { return clock.waiters() == 1; }));
  EXPECT_FALSE(third.has_value());
  gate.open();
  ASSERT_TRUE(pump(io, [&] { return third.has_value(); }));
  EXPECT_EQ(third->kind, BoundedKind::Done);
  EXPECT_EQ(*third->value, 3);
  EXPECT_FALSE(second_ran.load());
  ASSERT_TRUE(testkit::wait_until([&] { return process_limit().in_flight.load() == base; }));
}

TEST(Bounded, SixtyFifthCallIsBusyAndStartsNoThread) {
  asio::io_context io;
  runtime::VirtualClock clock;
  Gate gate;
  ASSERT_EQ(process_limit().in_flight.load(), 0u);
  std::vector<std::optional<Bounded<int>>> outs(kProcessMaxCalls + 1);
  for (std::size_t i = 0; i < kProcessMaxCalls; ++i)
    asio::co_spawn(io, call_into<int>(clock, "/busy/" + std::to_string(i), 10s, hanging(gate.f), outs[i]),
                   asio::detached);
  ASSERT_TRUE(pump(io, [&] { return process_limit().in_flight.load() == kProcessMaxCalls; }));
  std::atomic<bool> ran{false};
  asio::co_spawn(io,
                 call_into<int>(clock, "/busy/extra", 10s,
                                [&] {
                                  ran = true;
                                  return 0;
                                },
                                outs.back()),
                 asio::detached);
  ASSERT_TRUE(pump(io, [&] { return outs.back().has_value(); }));
  EXPECT_EQ(outs.back()->kind, BoundedKind::Busy);
  EXPECT_EQ(process_limit().in_flight.load(), kProcessMaxCalls);

  // A caller's own limit is taken after the process-wide one.
  CallLimit own(0);
  auto r = run_blocking({"/busy/own"}, 1s, &own, [] { return 1; });
  EXPECT_EQ(r.kind, BoundedKind::Busy);
  gate.open();
  ASSERT_TRUE(pump(io, [&] {
    for (std::size_t i = 0; i < kProcessMaxCalls; ++i)
      if (!outs[i]) return false;
    return true;
  }));
  for (std::size_t i = 0; i < kProcessMaxCalls; ++i) EXPECT_EQ(outs[i]->kind, BoundedKind::Done);
  ASSERT_TRUE(testkit::wait_until([&] { return process_limit().in_flight.load() == 0; }));
  EXPECT_EQ(own.in_flight.load(), 0u);
  EXPECT_FALSE(ran.load());
}

TEST(Bounded, WorkThatFailsAbruptlyAnswersFailedAndFreesItsSlot) {
  asio::io_context io;
  runtime::VirtualClock clock;
  auto base = process_limit().in_flight.load();
  std::optional<Bounded<int>> out;
  asio::co_spawn(io,
                 call_into<int>(clock, "/b/throw", 10s, []() -> int { throw std::runtime_error("boom"); }, out),
                 asio::detached);
  ASSERT_TRUE(pump(io, [&] { return out.has_value(); }));
  EXPECT_EQ(out->kind, BoundedKind::Failed);
  ASSERT_TRUE(testkit::wait_until([&] { return process_limit().in_flight.load() == base; }));
  EXPECT_EQ(run_blocking({"/b/throw"}, 1s, nullptr, []() -> int { throw 1; }).kind, BoundedKind::Failed);
}

TEST(Bounded, BlockingFormTimesOutAndBlocks) {
  Gate gate;
  auto first = run_blocking({"/bb/hang"}, 50ms, nullptr, hanging(gate.f));
  EXPECT_EQ(first.kind, BoundedKind::TimedOut);
  auto second = run_blocking({"/bb/hang"}, 50ms, nullptr, [] { return 2; });
  EXPECT_EQ(second.kind, BoundedKind::Blocked);
  gate.open();
  ASSERT_TRUE(testkit::wait_until([] {
    auto r = run_blocking({"/bb/hang"}, 5s, nullptr, [] { return 3; });
    return r.done() && *r.value == 3;
  }));
  auto none = run_blocking({}, 5s, nullptr, [] { return 4; });
  EXPECT_EQ(*none.value, 4);
}

TEST(RunMany, ProbesInBatchesUnderOneBudget) {
  testkit::TempDir dir;
  auto folder = (dir.path() / "sub").string();
  std::filesystem::create_directory(folder);
  auto file = (dir.path() / "f").string();
  std::ofstream(file) << "x";
  asio::io_context io;
  runtime::VirtualClock clock;

  struct Case {
    std::vector<std::string> paths;
    std::size_t batch;
    std::size_t max_found;
    std::chrono::nanoseconds budget;
    std::vector<FolderProbe> want;
  };
  using P = FolderProbe;
  std::vector<Case> cases = {
      {{}, 1, SIZE_MAX, 10s, {}},
      {{folder, file, "", "//server/share", folder}, 0, SIZE_MAX, 10s, {P::Yes, P::No, P::No, P::NoAnswer, P::Yes}},
      {{folder, folder, file}, 2, 1, 10s, {P::Yes, P::Yes, P::NoAnswer}},
      {{folder, file}, 2, SIZE_MAX, 0s, {P::NoAnswer, P::NoAnswer}},
  };
  for (auto& c : cases) {
    ProbeBatch req;
    req.per_call = 2s;
    req.budget = c.budget;
    req.paths = c.paths;
    req.batch = c.batch;
    req.max_found = c.max_found;
    req.is_remote = [](const std::string& p) { return p.rfind("//", 0) == 0; };
    EXPECT_EQ(testkit::run(io, run_many(clock, req)), c.want);
  }
}

TEST(IsFolder, FollowsLinksAndAnswersFalseOnErrors) {
  testkit::TempDir dir;
  auto folder = dir.path() / "d";
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory_symlink(folder, dir.path() / "link");
  std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "broken");
  EXPECT_TRUE(is_folder(folder.string()));
  EXPECT_TRUE(is_folder((dir.path() / "link").string()));
  EXPECT_FALSE(is_folder((dir.path() / "broken").string()));
  EXPECT_FALSE(is_folder(""));
}
