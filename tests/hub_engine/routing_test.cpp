// The hub's routing over a runner link whose far end the test plays: ids
// replaced and put back, the limits on waiting and size, the answer limit on
// a quiet link, the end of a link, a leg too slow for its runner, and what
// the screening refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "hub_fixture.hpp"
#include "hub/engine/reply_shape.hpp"
#include "protocol/events.hpp"
#include "protocol/fill.hpp"
#include "protocol/replies.hpp"
#include "runtime/clock.hpp"

using namespace brisel;
using namespace brisel::hub;
using namespace brisel::hub::testing;
using runner::link::HubDriver;

namespace {

// The runner's side of the link, played by the test on its own io.
struct FakeRunner {
  asio::io_context io;
  std::unique_ptr<HubDriver> end;
  template <class T>
  T operator()(asio::awaitable<T> aw) {
    return testkit::run(io, std::move(aw));
  }
  std::optional<FrameView> next_request() {
    auto f = (*this)(end->next_frame());
    if (!f) return std::nullopt;
    return view_frame(*f);
  }
  void send(std::string frame) { ASSERT_TRUE((*this)(end->raw(std::move(frame)))); }
};

struct Routing : ::testing::Test {
  testkit::TempHome home;
  runtime::VirtualClock clock;
  std::unique_ptr<HubThread> hub;
  FakeRunner runner;

  void SetUp() override {
    hub = std::make_unique<HubThread>(&clock);
    auto [runner_end, hub_end] = runner::link::memory_link_pair();
    runner.end = std::make_unique<HubDriver>(std::move(runner_end));
    hub->link(std::shared_ptr<runner::link::FrameLink>(std::move(hub_end)));
  }
};

std::string reply_json(std::string_view op, std::uint64_t id, const std::string& extra = "") {
  return "\x03{\"op\":\"" + std::string(op) + "\",\"id\":" + std::to_string(id) + extra + "}";
}

}  // namespace

TEST_F(Routing, RequestsReachTheRunnerUnderHubIdsAndRepliesComeBackUnderTheAppsOwn) {
  auto a = hub->open();
  auto b = hub->open();
  // Both legs use the id 7; members arrive sorted, without blanks.
  a.send("\x03{ \"op\": \"list\", \"id\": 7, \"zz\": [1, {\"b\": 2}] }");
  b.send(req("list_dirs", 7));
  auto first = runner.next_request();
  auto second = runner.next_request();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->json, "{\"id\":1,\"op\":\"list\",\"zz\":[1,{\"b\":2}]}");
  EXPECT_EQ(second->json, "{\"id\":2,\"op\":\"list_dirs\"}");
  // A search reaches the runner with the leg's number as its client.
  a.send(req("search_dirs", 9, ",\"query\":\"x\",\"client\":99"));
  auto search = runner.next_request();
  ASSERT_TRUE(search);
  EXPECT_EQ(member_of(search->json, "client"), "0");

  runner.send(reply_json("dirs", 2, ",\"dirs\":[],\"default_cwd\":\"\",\"roots\":[],\"home\":\"/h\""));
  runner.send(reply_json("sessions", 1, ",\"sessions\":[]"));
  auto to_b = b.reply(7, "dirs");
  ASSERT_TRUE(to_b);
  EXPECT_EQ(to_b->json, "{\"op\":\"dirs\",\"id\":7,\"dirs\":[],\"default_cwd\":\"\",\"roots\":[],\"home\":\"/h\"}");
  auto to_a = a.reply(7, "sessions");
  ASSERT_TRUE(to_a);
  // A reply the hub cannot rewrite (id before op) reaches its leg as an error.
  runner.send("\x03{\"id\":3,\"op\":\"dir_matches\"}");
  auto odd = a.reply(9);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->name, "error");
  EXPECT_NE(odd->json.find("cannot pass on this runner's reply"), std::string::npos) << odd->json;
  // Runner output and events go to every leg of the runner unchanged.
  std::string out = runner::link::binary_frame(runner::link::Opcode::Stdout, runner::link::Uuid{1}, 5, "\x1b[1mhi");
  runner.send(out);
  EXPECT_EQ(a.next(), out);
  EXPECT_EQ(b.next(), out);
}

// Every reply kind as the runner's own writer writes it, bare and with every
// member filled: putting the app's id back changes only the id's digits, so the
// result is what that writer gives for the same reply under the app's id.
TEST(ReplyIds, OnlyTheDigitsOfARunnerWrittenReplyChange) {
  auto expect_kind = [](protocol::Reply reply, std::string_view what) {
    for (std::uint64_t app_id : {std::uint64_t{0}, std::uint64_t{7}, std::numeric_limits<std::uint64_t>::max()}) {
      const std::string from_runner = "\x03" + protocol::write_reply(reply);
      std::visit([&](auto& r) { r.id = app_id; }, reply);
      auto back = replies::restore_app_id(from_runner, app_id);
      ASSERT_TRUE(back) << what << ": " << from_runner;
      EXPECT_EQ(*back, "\x03" + protocol::write_reply(reply)) << what;
    }
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((expect_kind(protocol::Reply(std::in_place_index<I>), wire::Declared<protocol::Reply>::tags[I]),
      [&] {
        protocol::Reply filled(std::in_place_index<I>);
        protocol::testing::fill_record(std::get<I>(filled));
        expect_kind(std::move(filled), wire::Declared<protocol::Reply>::tags[I]);
      }()),
     ...);
  }(std::make_index_sequence<std::variant_size_v<protocol::Reply>>{});
  // The error reply that replaces one the hub cannot pass on is that writer's too.
  EXPECT_EQ(replies::error_reply_frame(9, "x"), "\x03" + protocol::write_reply(protocol::error_reply(9, "x")));
}

// A reply in any other shape is never guessed at.
TEST(ReplyIds, ARunnerReplyInAnotherShapeIsNotRewritten) {
  const std::string shapes[] = {
      "\x03{\"id\":3,\"op\":\"ok\"}",          // id before op
      "\x03{ \"op\":\"ok\",\"id\":3}",          // a blank
      "\x03{\"op\": \"ok\",\"id\":3}",
      "\x03{\"op\":\"ok\", \"id\":3}",
      "\x03{\"op\":\"ok\",\"id\": 3}",
      "\x03{\"op\":\"o\\u006b\",\"id\":3}",     // an escape in the op
      "\x03{\"op\":\"ok\",\"id\":\"3\"}",        // id as a text
      "\x03{\"op\":\"ok\",\"id\":-3}",
      "\x03{\"op\":\"ok\",\"id\":3.0}",
      "\x03{\"op\":\"ok\",\"id\":3e2}",
      "\x03{\"op\":\"ok\",\"id\":3",             // cut short
      "\x03{\"op\":\"ok\"}",                      // no id
      "\x03{\"op\":\"ok\",\"ids\":3}",
      "\x03[\"ok\",3]",                            // the array form
      "\x11{\"op\":\"ok\",\"id\":3}",             // not a control frame
      "\x03",
      "",
  };
  for (const auto& s : shapes) EXPECT_FALSE(replies::restore_app_id(s, 5)) << s;
}

TEST_F(Routing, TheWaitingCapAndTheSizeLimitAnswerTheAppAndSendNothing) {
  auto a = hub->open();
  for (int i = 1; i <= 1025; ++i) a.send(req("list", 10000 + i));
  auto refused = a.reply(11025);
  ASSERT_TRUE(refused);
  EXPECT_EQ(member_of(refused->json, "message"), "too many requests waiting for the runner (over 1024)");
  for (int i = 1; i <= 1024; ++i) {
    auto r = runner.next_request();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->id, static_cast<std::uint64_t>(i));
  }
  // One answered makes room for one more.
  runner.send(reply_json("sessions", 1, ",\"sessions\":[]"));
  ASSERT_TRUE(a.reply(10001, "sessions"));
  a.send(req("list", 20000));
  auto sent = runner.next_request();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->id, 1025u);

  // The rewritten frame "\x03{"id":N,"op":"list","zz":"..."}" of exactly 65,519
  // bytes passes; one byte more is refused. The next hub id has 4 digits.
  auto frame_of = [](std::size_t total) {
    std::size_t fixed = std::string("\x03{\"id\":1027,\"op\":\"list\",\"zz\":\"\"}").size();
    return std::string(total - fixed, 'x');
  };
  auto b = hub->open();
  b.send(req("list", 1, ",\"zz\":\"" + frame_of(65520) + "\""));
  auto big = b.reply(1);
  ASSERT_TRUE(big);
  EXPECT_EQ(member_of(big->json, "message"), "the request is too large to pass on");
  b.send(req("list", 2, ",\"zz\":\"" + frame_of(65519) + "\""));
  auto fits = runner.next_request();
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->id, 1027u);  // the refused one's hub id is not given out again
  EXPECT_EQ(fits->json.size() + 1, 65519u);
}

TEST_F(Routing, AQuietLinkAnswersAnUnansweredRequestAtItsLimitAndAClosedLinkAnswersEveryWaiter) {
  auto a = hub->open();
  ASSERT_TRUE(testkit::wait_until([&] { return clock.waiters() >= 1; }));  // the link's expiry timer
  a.send(req("list", 41));
  a.send(req("list_dirs", 42));
  ASSERT_TRUE(runner.next_request());
  ASSERT_TRUE(runner.next_request());
  clock.advance(std::chrono::seconds(290));
  ASSERT_TRUE(testkit::wait_until([&] { return clock.waiters() >= 1; }));
  EXPECT_FALSE(a.next(std::chrono::milliseconds(300)));
  // The leg is never closed for silence.
  EXPECT_FALSE(a.q.down->closed());
  clock.advance(std::chrono::seconds(20));
  for (std::uint64_t id : {41, 42}) {
    auto late = a.reply(id);
    ASSERT_TRUE(late) << id;
    EXPECT_EQ(member_of(late->json, "message"), "the runner did not answer within 300 s");
  }
  // A reply after the limit finds no waiter and goes nowhere.
  runner.send(reply_json("sessions", 1, ",\"sessions\":[]"));
  EXPECT_FALSE(a.next(std::chrono::milliseconds(300)));

  a.send(req("list", 43));
  a.send(req("list", 44));
  ASSERT_TRUE(runner.next_request());
  ASSERT_TRUE(runner.next_request());
  runner.end->drop();
  for (std::uint64_t id : {43, 44}) {
    auto failed = a.reply(id);
    ASSERT_TRUE(failed) << id;
    EXPECT_EQ(member_of(failed->json, "message"), "the connection to the runner closed before it answered");
  }
  EXPECT_TRUE(a.closes_within());
}

TEST_F(Routing, ALegThatStopsReadingIsCutAt256QueuedFramesAndTheOtherLegKeepsEverything) {
  testkit::LogCapture logs("warn");
  auto slow = hub->open();
  auto fast = hub->open();
  std::atomic<int> fast_got{0};
  std::thread reader([&] {
    while (fast_got < 900) {
      auto f = fast.q.down->recv_blocking(std::chrono::seconds(20));
      if (!f) break;
      ++fast_got;
    }
  });
  // In batches the reading leg keeps up with, however loaded the machine.
  for (int batch = 0; batch < 9; ++batch) {
    for (int i = batch * 100; i < (batch + 1) * 100; ++i)
      runner.send(runner::link::binary_frame(runner::link::Opcode::Stdout, runner::link::Uuid{2},
                                             static_cast<std::uint64_t>(i), "x"));
    ASSERT_TRUE(testkit::wait_until([&] { return fast_got >= (batch + 1) * 100; }));
  }
  reader.join();
  EXPECT_EQ(fast_got.load(), 900);
  EXPECT_EQ(logs.count("a client too slow for its queue is dropped; its connection closes"), 1u);
  // The slow page gets what was queued for it in order, then its leg ends.
  int got = 0;
  while (auto f = slow.q.down->recv_blocking(std::chrono::seconds(5))) {
    EXPECT_EQ(static_cast<unsigned char>((*f)[24]), static_cast<unsigned char>(got & 0xff));
    ++got;
  }
  EXPECT_TRUE(slow.q.down->closed());
  EXPECT_GE(got, 2 * 256);
  EXPECT_LT(got, 900);
  EXPECT_EQ(hub->hub.fanout->legs_of("local"), 1u);
}

TEST_F(Routing, TheScreeningRefusesUnderTheRequestsOwnIdAndClosesALegWithoutOne) {
  auto full = hub->open();
  full.send(req("move_send", 5, ",\"move_id\":\"00000000-0000-0000-0000-000000000001\""));
  auto hub_only = full.reply(5);
  ASSERT_TRUE(hub_only);
  EXPECT_EQ(member_of(hub_only->json, "message"), "only the hub sends this request");
  full.send(req("no_such_op", 6));
  auto unread = full.reply(6);
  ASSERT_TRUE(unread);
  EXPECT_EQ(member_of(unread->json, "message"), "a request this hub cannot read");

  auto viewer = hub->open("local", true);
  viewer.send(req("spawn", 8, ",\"session_type\":\"bash\""));
  auto no = viewer.reply(8);
  ASSERT_TRUE(no);
  EXPECT_EQ(member_of(no->json, "message"), "view-only: operation not permitted");
  viewer.send(req("list", 9));
  auto listed = runner.next_request();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->name, "list");
  // Keystrokes of a view-only leg vanish.
  viewer.send(runner::link::binary_frame(runner::link::Opcode::Stdin, runner::link::Uuid{3}, 0, "rm -rf"));
  viewer.send(req("list_dirs", 10));
  auto after = runner.next_request();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->name, "list_dirs");

  // Nothing shows an id: the leg is closed, with a log line.
  testkit::LogCapture logs("warn");
  full.send("\x03{\"op\":\"list\"");
  EXPECT_TRUE(full.closes_within());
  EXPECT_EQ(logs.count("edge-A request the hub cannot read — closing"), 1u);
}

TEST_F(Routing, ALegForARunnerWithoutALinkEndsAtOnceWithoutAFrame) {
  auto p = hub->open("elsewhere");
  EXPECT_TRUE(p.closes_within());
}

TEST(Attention, TheFileCountsUnreadSessionsPerRunnerAndDropsARunnersMarksAtOnce) {
  testkit::TempDir dir;
  auto file = dir.path() / "attention";
  auto read = [&] {
    std::ifstream in(file);
    std::string s;
    in >> s;
    return s;
  };
  AttentionCount count(file);
  EXPECT_EQ(read(), "0");
  auto unread = [](int n, bool on) {
    protocol::event::Unread u;
    u.session_id.bytes[15] = static_cast<std::uint8_t>(n);
    u.unread = on;
    return "\x02" + protocol::write_event(protocol::Event{u});
  };
  count.on_runner_frame("local", unread(1, true));
  count.on_runner_frame("local", unread(1, true));
  count.on_runner_frame("other", unread(1, true));
  count.on_runner_frame("local", unread(2, true));
  count.on_runner_frame("local", unread(3, false));
  count.on_runner_frame("local", std::string("\x02{\"ev\":\"unread\",\"session_id\""));
  EXPECT_EQ(read(), "3");
  count.on_runner_frame("local", unread(2, false));
  EXPECT_EQ(read(), "2");
  count.drop_runner("local");
  EXPECT_EQ(read(), "1");
}
