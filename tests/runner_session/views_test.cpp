#include <gtest/gtest.h>

#include "runner/session/views.hpp"

using namespace brisel::runner::session;

namespace {
const SessionId kId = {9};
View view(std::size_t cap, Size size = {80, 24}, ViewAccess access = ViewAccess::rw) {
  return View{std::nullopt, "v", std::nullopt, ViewQueue(cap), size, ViewKind::browser, access};
}
}  // namespace

TEST(BroadcastEvent, OffersWithoutWaitingAndKeepsOrder) {
  ViewTable views;
  ViewId a{1}, b{2}, c{3};
  views.emplace(a, view(8));
  views.emplace(b, view(1));  // fills after one event
  views.emplace(c, view(8));
  views.at(c).queue.close();  // writer gone
  broadcast_event(views, MuteEvent{kId, true});
  broadcast_event(views, MuteEvent{kId, false});
  auto& qa = views.at(a).queue;
  ASSERT_EQ(qa.size(), 2u);
  EXPECT_TRUE(std::get<MuteEvent>(*std::get<EventPtr>(*qa.try_recv())).muted);
  EXPECT_FALSE(std::get<MuteEvent>(*std::get<EventPtr>(*qa.try_recv())).muted);
  EXPECT_EQ(views.at(b).queue.size(), 1u);
  ViewTable empty;
  broadcast_event(empty, MuteEvent{kId, true});  // nothing to do, nothing fails
}

TEST(Presence, SortedByIdWithOwnerMarkedAndSkip) {
  ViewTable views;
  ViewId a{}, b{};
  a[0] = 2;
  b[0] = 1;
  views.emplace(a, view(4));
  views.emplace(b, view(4));
  auto list = presence_views(views, a);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].view_id, wire_id(b));
  EXPECT_FALSE(list[0].is_size_owner);
  EXPECT_TRUE(list[1].is_size_owner);
  send_presence(views, kId, a, {80, 24}, b);
  EXPECT_EQ(views.at(a).queue.size(), 1u);
  EXPECT_EQ(views.at(b).queue.size(), 0u);
}

TEST(EffectiveSize, OwnerSizeClamped) {
  ViewTable views;
  ViewId a{1};
  views.emplace(a, view(4, {0, 5000}));
  EXPECT_EQ(effective_size_of(views, a, {80, 24}), (Size{1, 1000}));
  EXPECT_EQ(effective_size_of(views, std::nullopt, {80, 24}), (Size{80, 24}));
  EXPECT_EQ(effective_size_of(views, ViewId{7}, {80, 24}), (Size{80, 24}));
  EXPECT_EQ(effective_size_of({}, a, {0, 24}), (Size{1, 24}));
}

TEST(ViewIds, Version7AndTimeOrdered) {
  auto a = new_view_id(1000), b = new_view_id(2000);
  EXPECT_EQ(a[6] >> 4, 7);
  EXPECT_EQ(a[8] >> 6, 2);
  EXPECT_LT(a, b);
  EXPECT_NE(new_view_id(1000), new_view_id(1000));
}

TEST(UnreadEventValues, QuietOnlyWhileUnread) {
  auto on = unread_event(kId, 123, true, 5);
  EXPECT_TRUE(on.unread);
  EXPECT_TRUE(on.quiet);
  auto off = unread_event(kId, 0, true, 0);
  EXPECT_FALSE(off.unread);
  EXPECT_FALSE(off.quiet);
  EXPECT_EQ(off.now_ms, 1);
}
