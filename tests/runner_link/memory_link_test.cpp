#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "runner/link/memory_link.hpp"
#include "testkit/testkit.hpp"

namespace asio = boost::asio;
using namespace brisel::runner::link;
using brisel::testkit::run;

namespace {

asio::awaitable<void> send_all(FrameLink& l, int n, std::size_t size, int* sent) {
  for (int k = 0; k < n; ++k) {
    if (!co_await l.send(Message::binary(std::string(size, static_cast<char>('a' + k % 26))))) co_return;
    ++*sent;
  }
}

asio::awaitable<std::optional<Message>> recv(FrameLink& l) { co_return co_await l.receive(); }

// Runs ready work until `sent` reaches `want` (generous real-time limit),
// then a little more, so that a count going past it would show.
void settle(asio::io_context& io, const int& sent, int want) {
  brisel::testkit::wait_until([&] {
    io.restart();
    io.poll();
    return sent >= want;
  });
  for (int k = 0; k < 100; ++k) {
    io.restart();
    io.poll();
  }
}

}  // namespace

TEST(MemoryLink, WholeFramesInOrderBothWays) {
  asio::io_context io;
  auto [a, b] = memory_link_pair();
  EXPECT_TRUE(run(io, a->send(Message::binary("one"))));
  EXPECT_TRUE(run(io, b->send(Message::binary("two"))));
  auto m1 = run(io, recv(*b));
  ASSERT_TRUE(m1);
  EXPECT_EQ(m1->bytes, "one");
  // larger than the whole budget: passes whole, through the empty pipe
  EXPECT_TRUE(run(io, a->send(Message::binary(std::string(70000, 'x')))));
  auto m2 = run(io, recv(*b));
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->bytes.size(), 70000u);
  auto m3 = run(io, recv(*a));
  ASSERT_TRUE(m3);
  EXPECT_EQ(m3->bytes, "two");
}

TEST(MemoryLink, SenderWaitsWhenTheBudgetIsFull) {
  asio::io_context io;
  auto [a, b] = memory_link_pair();
  int sent = 0;
  // 20 frames of 10,000 bytes: at most 6 fit in 64 KiB before anyone reads.
  asio::co_spawn(io, send_all(*a, 20, 10000, &sent), asio::detached);
  settle(io, sent, 6);
  EXPECT_EQ(sent, 6);
  EXPECT_LE(a->queued_out(), kLinkBudget);
  int got = 0;
  while (got < 20) {
    auto m = run(io, recv(*b));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bytes.size(), 10000u);
    EXPECT_EQ(m->bytes[0], static_cast<char>('a' + got % 26));  // never split, never reordered
    ++got;
  }
  EXPECT_EQ(sent, 20);
}

TEST(MemoryLink, CleanCloseDeliversCloseThenEnd) {
  asio::io_context io;
  auto [a, b] = memory_link_pair();
  EXPECT_TRUE(run(io, a->send(Message::binary("last"))));
  a->close();
  auto m1 = run(io, recv(*b));
  ASSERT_TRUE(m1);
  EXPECT_EQ(m1->bytes, "last");
  auto m2 = run(io, recv(*b));
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->kind, MessageKind::Close);
  EXPECT_FALSE(run(io, recv(*b)));
  EXPECT_FALSE(run(io, a->send(Message::binary("after"))));
}

TEST(MemoryLink, AbortEndsTheStreamWithoutCloseAndFailsWaitingSenders) {
  asio::io_context io;
  auto [a, b] = memory_link_pair();
  int sent = 0;
  asio::co_spawn(io, send_all(*b, 20, 30000, &sent), asio::detached);
  settle(io, sent, 2);
  EXPECT_EQ(sent, 2);
  a->abort();  // a broken end: b's waiting send fails, b's reads end
  settle(io, sent, 2);
  EXPECT_EQ(sent, 2);
  EXPECT_FALSE(run(io, recv(*b)));
}

TEST(MemoryLink, DroppingAnEndIsABrokenEnd) {
  asio::io_context io;
  auto [a, b] = memory_link_pair();
  a.reset();
  EXPECT_FALSE(run(io, recv(*b)));
  EXPECT_FALSE(run(io, b->send(Message::binary("x"))));
}
