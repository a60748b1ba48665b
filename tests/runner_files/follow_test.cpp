#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>

#include "runner/files/follow.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// A Tail's follow loop on a virtual clock; its steps on a real pool.
struct Loop {
  asio::io_context io;
  runtime::VirtualClock clock;
  std::shared_ptr<runtime::BlockingPool> pool = std::make_shared<runtime::BlockingPool>(2);
  session::OutputChannel out{256};
  runtime::Watch<bool> stop{false};
  std::optional<runtime::OneshotReceiver<session::PtyExit>> exit;

  void start(tail::FileCheck check) {
    auto [tx, rx] = runtime::oneshot<session::PtyExit>();
    exit.emplace(std::move(rx));
    tail::TailState st;
    st.check = std::move(check);
    asio::co_spawn(io, follow::run_tail(clock, pool, std::move(st), out, stop, std::move(tx)), asio::detached);
  }
  // Output until `needle` shows, running the loop's tasks.
  std::string until(std::string_view needle) {
    std::string got;
    testkit::wait_until([&] {
      io.restart();
      io.poll();
      while (auto c = out.try_recv()) got += **c;
      return got.find(needle) != std::string::npos;
    });
    return got;
  }
  bool waiting() {
    return testkit::wait_until([&] {
      io.restart();
      io.poll();
      return clock.waiters() > 0;
    });
  }
};

}  // namespace

TEST(FollowLoop, TicksOnTheClockAndEndsOnStop) {
  testkit::TempDir tmp;
  auto log = fs::canonical(tmp.path()) / "a.log";
  std::ofstream(log) << "one\n";
  Loop l;
  l.start([p = log.string()] { return browse::check_in_roots(p, std::nullopt); });
  EXPECT_EQ(l.until("one"), "one\r\n");  // the first step at once
  std::ofstream(log, std::ios::app) << "two\n";
  ASSERT_TRUE(l.waiting());
  l.io.poll();
  EXPECT_FALSE(l.out.try_recv());  // nothing before the tick
  l.clock.advance(500ms);
  EXPECT_EQ(l.until("two"), "two\r\n");
  ASSERT_TRUE(l.waiting());
  l.stop.set(true);  // ends at once, not at the tick
  auto code = testkit::run(l.io, l.exit->wait());
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, (session::PtyExit{0, true, false}));
}

// A named pipe a blocking step hangs on until the test lets it go.
struct FifoGate {
  fs::path path;
  explicit FifoGate(const fs::path& dir) : path(fs::canonical(dir) / "gate") {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  // Hangs until release().
  void hang() const {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) ::close(fd);
  }
  bool release() const {
    int w = -1;
    bool opened = testkit::wait_until([&] { return (w = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
    if (opened) ::close(w);
    return opened;
  }
};

TEST(FollowLoop, AStepThatHangsIsToldOnceAndNeverStacked) {
  testkit::TempDir tmp;
  auto gate = std::make_shared<FifoGate>(tmp.path());
  auto calls = std::make_shared<std::atomic<int>>(0);
  Loop l;
  l.start([gate, calls]() -> Result<browse::OpenFile, browse::RootCheckFailure> {
    ++*calls;
    gate->hang();
    return err(browse::RootCheckFailure::NotFound);
  });
  ASSERT_TRUE(l.waiting());
  ASSERT_TRUE(testkit::wait_until([&] { return *calls == 1; }));  // the step hangs on the FIFO
  l.clock.advance(2s);
  EXPECT_EQ(l.until("waiting for it"), tail::not_answering_chunk());
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(l.waiting());
    l.clock.advance(500ms);
  }
  l.io.poll();
  EXPECT_FALSE(l.out.try_recv());  // said once
  EXPECT_EQ(*calls, 1);            // no second step while one hangs
  ASSERT_TRUE(gate->release());
  // The late result is handled at the next tick: the first step's notice.
  ASSERT_TRUE(testkit::wait_until([&] {
    l.io.restart();
    l.io.poll();
    if (l.clock.waiters() > 0) l.clock.advance(500ms);
    return l.out.size() > 0;
  }));
  EXPECT_EQ(**l.out.try_recv(), tail::notice_line("file unavailable: no such file"));
  l.stop.set(true);
  EXPECT_TRUE(testkit::run(l.io, l.exit->wait()));
}

// A Watch's loop: the first step publishes the document; a step that hangs
// shows "no answer" once after 2 s, and its late result replaces it; each
// change of the view is announced once.
TEST(FollowLoop, WatchPublishesChangesAndAHangOnce) {
  testkit::TempDir tmp;
  auto doc = fs::canonical(tmp.path()) / "a.md";
  std::ofstream(doc) << "# Title\n";
  auto gate = std::make_shared<FifoGate>(tmp.path());
  auto hang = std::make_shared<std::atomic<bool>>(false);
  Loop l;
  auto view = std::make_shared<file_view::SharedFileView>(doc.string(), protocol::FileMode::watch, false);
  std::vector<std::string> events;
  auto [tx, rx] = runtime::oneshot<session::PtyExit>();
  l.exit.emplace(std::move(rx));
  watch::WatchState st;
  st.format = view->format();
  auto hung = std::make_shared<std::atomic<int>>(0);
  st.check = [p = doc.string(), gate, hang, hung]() {
    if (hang->load()) {
      ++*hung;
      gate->hang();
    }
    return browse::check_in_roots(p, std::nullopt);
  };
  follow::WatchContext ctx{view, wire::Uuid{}, [&](std::string e) { events.push_back(std::move(e)); }, std::nullopt};
  asio::co_spawn(l.io, follow::run_watch(l.clock, l.pool, std::move(st), ctx, l.out, l.stop, std::move(tx)),
                 asio::detached);
  auto poll_until = [&](std::size_t n) {
    return testkit::wait_until([&] {
      l.io.restart();
      l.io.poll();
      return events.size() >= n;
    });
  };
  ASSERT_TRUE(poll_until(1));  // the first step at once
  EXPECT_NE(events[0].find("\"rev\":1,\"format\":\"markdown\",\"state\":\"ok\",\"len\":8"), std::string::npos)
      << events[0];
  ASSERT_EQ(view->cell().document->sections.at(0).title, "Title");

  hang->store(true);
  ASSERT_TRUE(l.waiting());
  l.clock.advance(200ms);  // the next step hangs
  ASSERT_TRUE(l.waiting());
  ASSERT_TRUE(testkit::wait_until([&] { return *hung == 1; }));
  l.clock.advance(2s);
  ASSERT_TRUE(poll_until(2));
  EXPECT_NE(events[1].find("\"state\":\"no_answer\""), std::string::npos) << events[1];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(l.waiting());
    l.clock.advance(200ms);
  }
  l.io.poll();
  EXPECT_EQ(events.size(), 2u);  // said once
  EXPECT_EQ(*hung, 1);           // no second step while one hangs
  hang->store(false);
  ASSERT_TRUE(gate->release());
  ASSERT_TRUE(testkit::wait_until([&] {
    l.io.restart();
    l.io.poll();
    if (l.clock.waiters() > 0) l.clock.advance(200ms);
    return events.size() >= 3;
  }));
  EXPECT_NE(events[2].find("\"state\":\"ok\""), std::string::npos) << events[2];
  EXPECT_EQ(view->snapshot().state, protocol::FileState::ok);
  l.stop.set(true);
  auto code = testkit::run(l.io, l.exit->wait());
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, (session::PtyExit{0, true, false}));
}
