#include <gtest/gtest.h>

#include "runner/fscall/pending_calls.hpp"

using namespace brisel::runner::fscall;

TEST(PendingCalls, LaterCallWaitsForEarlierAndOwnsTheKeyAfterwards) {
  auto before = pending_calls::size();
  auto a = std::make_unique<PendingCall>(pending_calls::register_key("/pc/f"));
  EXPECT_TRUE(a->earlier().empty());
  auto b = std::make_unique<PendingCall>(pending_calls::register_key("/pc/f"));
  ASSERT_EQ(b->earlier().size(), 1u);
  EXPECT_TRUE(b->earlier()[0].same_signal(a->own()));
  EXPECT_FALSE(b->earlier()[0].fired());
  auto c = pending_calls::register_key("/pc/f");
  ASSERT_EQ(c.earlier().size(), 1u);
  EXPECT_TRUE(c.earlier()[0].same_signal(b->own()));  // C queues behind B, not A

  auto a_signal = b->earlier()[0];
  a.reset();
  EXPECT_TRUE(a_signal.fired());
  EXPECT_EQ(pending_calls::size(), before + 1);  // the entry is C's now
  b.reset();
  EXPECT_EQ(pending_calls::size(), before + 1);
  c.release();
  EXPECT_EQ(pending_calls::size(), before);
}

TEST(PendingCalls, EmptyKeyIsSharedAndNoKeyFormTouchesNothing) {
  auto before = pending_calls::size();
  auto none = pending_calls::register_none();
  EXPECT_TRUE(none.earlier().empty());
  EXPECT_TRUE(none.keys().empty());
  EXPECT_EQ(pending_calls::size(), before);
  auto x = pending_calls::register_key("");
  auto y = pending_calls::register_key("");
  ASSERT_EQ(y.earlier().size(), 1u);
  EXPECT_TRUE(y.earlier()[0].same_signal(x.own()));
}

TEST(PendingCalls, KeysAreSortedWithoutDuplicates) {
  auto call = pending_calls::register_keys({"/pc/b", "/pc/a", "/pc/b"});
  EXPECT_EQ(call.keys(), (std::vector<std::string>{"/pc/a", "/pc/b"}));
}

TEST(PendingCalls, FinishWaitingReleasesOnlyAfterTheEarlierCallEnds) {
  auto a = std::make_unique<PendingCall>(pending_calls::register_key("/pc/g"));
  auto b = pending_calls::register_key("/pc/g");
  auto b_signal = b.own();
  finish_waiting(std::move(b));
  EXPECT_FALSE(b_signal.fired());
  a.reset();
  EXPECT_TRUE(b_signal.fired());
}

TEST(PathKey, SpellingsOfOneFolderShareAKey) {
  EXPECT_EQ(path_key("/a/b/"), "/a/b");
  EXPECT_EQ(path_key("/a/./b//"), "/a/b");
  EXPECT_EQ(path_key("/a/c/../b"), "/a/b");
  EXPECT_EQ(path_key("/"), "/");
  EXPECT_EQ(path_key(""), "");
}
