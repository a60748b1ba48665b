// The connection's outgoing lanes: turns between views, order within a view,
// replies queued before a view frame going first, and room for a view.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "runner/link/frame_lanes.hpp"
#include "testkit/testkit.hpp"

namespace brisel::runner::link {
namespace {

namespace asio = boost::asio;

Uuid view(int n) {
  Uuid u{};
  u[15] = static_cast<std::uint8_t>(n);
  return u;
}

struct Lanes {
  asio::io_context io;
  std::shared_ptr<Outbound> out = std::make_shared<Outbound>(256);
  FrameLanes lanes{out, 100};

  void push(int v, const std::string& s) {
    testkit::run(io, lanes.reserve(view(v)));
    lanes.push(view(v), s);
  }
  // The next n messages' bytes.
  std::vector<std::string> take(std::size_t n) {
    std::vector<std::string> got;
    for (std::size_t i = 0; i < n; ++i) {
      auto m = testkit::run(io, lanes.next());
      got.push_back(m ? m->bytes : "<end>");
    }
    return got;
  }
};

TEST(FrameLanes, ViewsTakeTurnsAndEachKeepsItsOrder) {
  Lanes l;
  for (int k = 0; k < 4; ++k) l.push(1, "a" + std::to_string(k));
  l.push(2, "b0");
  l.push(2, "b1");
  l.push(3, "c0");
  EXPECT_EQ(l.take(7), (std::vector<std::string>{"a0", "b0", "c0", "a1", "b1", "a2", "a3"}));
}

TEST(FrameLanes, OutboundMessagesQueuedBeforeAViewFrameGoFirst) {
  Lanes l;
  l.push(2, "b0");
  // Two replies queued before the view's first frame (as an attach reply
  // before the view's output): both go before it, though the outbound queue
  // gives one message per turn.
  l.out->try_send(Message::binary("r1"));
  l.out->try_send(Message::binary("r2"));
  l.push(1, "a0");
  l.push(1, "a1");
  EXPECT_EQ(l.take(5), (std::vector<std::string>{"r1", "b0", "r2", "a0", "a1"}));
}

TEST(FrameLanes, AViewFrameWakesAWaitingWriterAndAFullLaneWaitsForRoom) {
  asio::io_context io;
  auto out = std::make_shared<Outbound>(16);
  FrameLanes lanes(out, 2);
  auto next = asio::co_spawn(io, lanes.next(), asio::use_future);
  io.poll();
  EXPECT_EQ(next.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(testkit::run(io, lanes.reserve(view(1))));
  lanes.push(view(1), "a0");
  io.poll();
  ASSERT_EQ(next.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(next.get()->bytes, "a0");

  // Two frames fill the lane; a third waits until the writer takes one.
  for (const char* f : {"a1", "a2"}) {
    EXPECT_TRUE(testkit::run(io, lanes.reserve(view(1))));
    lanes.push(view(1), f);
  }
  auto third = asio::co_spawn(io, lanes.reserve(view(1)), asio::use_future);
  io.poll();
  EXPECT_EQ(third.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(testkit::run(io, lanes.next())->bytes, "a1");
  io.poll();
  ASSERT_EQ(third.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(third.get());

  // A reservation that brought nothing gives its room back.
  lanes.unreserve(view(1));
  EXPECT_EQ(lanes.queued(view(1)), 1u);
  out->close();
  EXPECT_EQ(testkit::run(io, lanes.next())->bytes, "a2");
  EXPECT_FALSE(testkit::run(io, lanes.next()));
}

}  // namespace
}  // namespace brisel::runner::link
