#include <gtest/gtest.h>

#include "connection_fixture.hpp"

using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;
using brisel::testkit::wait_until;

TEST(Connection, SenderRuleAndUnreadableRequestsAreAnswered) {
  struct Case {
    ConnKind kind;
    bool order;
    std::string op;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {ConnKind::InProcess, false, "depot_stage", "only the hub sends this request"},
           {ConnKind::InProcess, true, "list", "not an order of the hub"},
           {ConnKind::LocalClient, true, "depot_stage", "an order of the hub, but not on the leg to the hub"},
           {ConnKind::HubLeg, true, "depot_pull", "an order of the hub, but not on the leg to the hub"},
           {ConnKind::InProcess, false, "frobnicate", "runner 0.14.0 cannot handle request `frobnicate`"},
       }) {
    ConnFixture f(c.kind);
    if (c.order) {
      f(f.hub->order(req_json(c.op, 7)));
    } else {
      f(f.hub->request(req_json(c.op, 7)));
    }
    auto r = f(f.hub->reply(7));
    ASSERT_TRUE(r) << c.op;
    EXPECT_EQ(r->name, "error");
    EXPECT_EQ(member_of(r->json, "message"), c.message);
    EXPECT_FALSE(member_of(r->json, "code"));
    EXPECT_TRUE(f.handlers->log().empty()) << c.op;  // never dispatched
  }
}

TEST(Connection, MalformedFramesAreIgnoredAndTheConnectionGoesOn) {
  brisel::testkit::LogCapture logs("debug");
  ConnFixture f;
  for (std::string frame : {std::string(), std::string(1, '\x06'), std::string(24, '\x01'), std::string("\x03{"),
                            std::string("\x04{\"cols\":1}"), std::string("\x00hello", 6), std::string("\x10{}")}) {
    f(f.hub->raw(frame));
  }
  auto r = f.ask(req_json("list", 1), 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "ok");
  EXPECT_EQ(logs.count("ignored inbound frame"), 7u);
  EXPECT_EQ(logs.count("op=6 len=1"), 1u);
}

// A megabyte request is refused unread with a warning; no reply is owed for
// a frame whose id was never read, and the connection goes on.
TEST(Connection, AFrameOverTheCeilingIsRefusedUnread) {
  brisel::testkit::LogCapture logs("debug");
  ConnFixture f;
  f(f.hub->raw("\x03" + req_json("list", 1, ",\"pad\":\"" + std::string(1 << 20, 'x') + "\"")));
  auto r = f.ask(req_json("list", 2), 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "ok");
  EXPECT_FALSE(f.handlers->has("list 1"));
  EXPECT_TRUE(f.handlers->has("list 2"));
  EXPECT_EQ(logs.count("WARN brisel_runner::ws::conn: inbound frame over the frame ceiling"), 1u);
  EXPECT_EQ(logs.count("op=3 len=1048"), 1u);
}

TEST(Connection, InputAndResizeOnlyThroughAViewOnThisConnection) {
  ConnFixture f;
  auto a = f.handlers->session(uuid(1));
  auto b = f.handlers->session(uuid(2));
  f.ask(req_json("attach", 1, sid_member(uuid(1))), 1);
  f(f.hub->input(uuid(1), "echo hi\r"));
  f(f.hub->input(uuid(2), "not viewed"));  // no view of b here: dropped
  // a resize naming a view of another session applies to a view of the named one
  Uuid view_a = uuid(1);
  view_a[0] = 1;
  f(f.hub->resize("{\"session_id\":\"" + uuid_text(uuid(1)) + "\",\"cols\":100,\"rows\":30,\"view_id\":\"" +
                  uuid_text(uuid(9)) + "\"}"));
  f(f.hub->resize("{\"session_id\":\"" + uuid_text(uuid(2)) + "\",\"cols\":90,\"rows\":20}"));
  ASSERT_TRUE(wait_until([&] { return a->input() == "echo hi\r" && a->resizes().size() == 1; }));
  EXPECT_EQ(a->resizes()[0].view, view_a);
  EXPECT_EQ(a->resizes()[0].cols, 100);
  a->ended_ = true;  // an ended session takes no more resizes
  f(f.hub->resize("{\"session_id\":\"" + uuid_text(uuid(1)) + "\",\"cols\":1,\"rows\":1}"));
  f.ask(req_json("list", 2), 2);
  EXPECT_EQ(a->resizes().size(), 1u);
  EXPECT_TRUE(b->input().empty());
  EXPECT_TRUE(b->resizes().empty());
}

TEST(Connection, AProgramThatStopsReadingHoldsUpNobodyElse) {
  ConnFixture f;
  auto stalled = f.handlers->session(uuid(1), /*stalls=*/true);
  auto b = f.handlers->session(uuid(2));
  f.ask(req_json("attach", 1, sid_member(uuid(1))), 1);
  f.ask(req_json("attach", 2, sid_member(uuid(2))), 2);
  for (int k = 0; k < 300; ++k) f(f.hub->input(uuid(1), "x"));
  f(f.hub->input(uuid(2), "typed"));
  ASSERT_TRUE(wait_until([&] { return b->input() == "typed"; }));
  auto r = f.ask(req_json("list", 3), 3);
  ASSERT_TRUE(r);
  // and output of the other session still flows
  Uuid view_b = uuid(2);
  view_b[0] = 2;
  f.handlers->stream(view_b)->ch->try_send(binary_frame(Opcode::Stdout, uuid(2), 0, "out"));
  auto out = f(f.hub->output_until(uuid(2), "out"));
  EXPECT_TRUE(out);
  stalled->unstall();
  // one chunk in the session's hands, a full queue behind it; the rest was
  // dropped rather than queued without end
  ASSERT_TRUE(wait_until([&] { return stalled->input().size() == kSessionInputLen + 1; }));
}

TEST(Connection, ViewOutputIsForwardedUnchangedInOrder) {
  ConnFixture f;
  f.handlers->session(uuid(1));
  f.ask(req_json("attach", 1, sid_member(uuid(1))), 1);
  Uuid view = uuid(1);
  view[0] = 1;
  auto s = f.handlers->stream(view);
  for (int k = 0; k < 5; ++k) s->ch->try_send(binary_frame(Opcode::Stdout, uuid(1), k, std::to_string(k)));
  s->ch->try_send(event_frame("{\"ev\":\"title\"}"));
  for (int k = 0; k < 5; ++k) {
    auto fr = f(f.hub->next_frame());
    ASSERT_TRUE(fr);
    EXPECT_EQ(*fr, binary_frame(Opcode::Stdout, uuid(1), k, std::to_string(k)));
  }
  auto ev = f(f.hub->event("title"));
  EXPECT_TRUE(ev);
}

TEST(Connection, AFloodingViewHoldsBackAnotherViewByAFewFramesAtMost) {
  ConnFixture f;
  f.handlers->session(uuid(1));
  f.handlers->session(uuid(2));
  f.ask(req_json("attach", 1, sid_member(uuid(1))), 1);
  f.ask(req_json("attach", 2, sid_member(uuid(2))), 2);
  Uuid va = uuid(1), vb = uuid(2);
  va[0] = 1;
  vb[0] = 2;
  auto a = f.handlers->stream(va);
  const std::string big(16000, 'x');
  for (int k = 0; k < 60; ++k) a->ch->try_send(binary_frame(Opcode::Stdout, uuid(1), k, big));
  // The hub reads nothing yet: the link fills with the flood's first frames.
  ASSERT_TRUE(wait_until([&] { return a->ch->size() <= 56; }));
  const std::string echo = binary_frame(Opcode::Stdout, uuid(2), 0, "echo");
  f.handlers->stream(vb)->ch->try_send(std::string(echo));
  int before = 0;
  for (;;) {
    auto fr = f(f.hub->next_frame());
    ASSERT_TRUE(fr);
    if (*fr == echo) break;
    EXPECT_EQ(*fr, binary_frame(Opcode::Stdout, uuid(1), before, big));
    ++before;
  }
  // What the link already held, the writer's frame and the flood's short lane.
  EXPECT_LE(before, 8);
  for (int k = before; k < 60; ++k) {
    auto fr = f(f.hub->next_frame());
    ASSERT_TRUE(fr);
    EXPECT_EQ(*fr, binary_frame(Opcode::Stdout, uuid(1), k, big));
  }
}

// A session that ended lets its views go: each leaves the connection (so
// nothing on a link that never closes keeps the session), input for it is
// no longer routed, and the session can be viewed again.
TEST(Connection, AViewLeavesTheConnectionWhenItsSessionLetsItGo) {
  brisel::testkit::LogCapture logs("debug");
  ConnFixture f;
  auto a = f.handlers->session(uuid(1));
  f.ask(req_json("attach", 1, sid_member(uuid(1))), 1);
  f(f.hub->input(uuid(1), "a"));
  ASSERT_TRUE(wait_until([&] { return a->input() == "a"; }));
  Uuid view = uuid(1);
  view[0] = 1;
  f.handlers->stream(view)->close();
  ASSERT_TRUE(wait_until([&] { return logs.count("a view's session let it go") == 1; }));
  f(f.hub->input(uuid(1), "b"));
  ASSERT_TRUE(f.ask(req_json("list", 2), 2));
  EXPECT_EQ(a->input(), "a");
  f.ask(req_json("attach", 3, sid_member(uuid(1))), 3);
  f(f.hub->input(uuid(1), "c"));
  ASSERT_TRUE(wait_until([&] { return a->input() == "ac"; }));
}

TEST(Connection, CloseDetachesEveryViewAndNeverStopsASession) {
  for (bool clean : {true, false}) {
    // Ending the writer at the close is its normal end, not a failure.
    brisel::testkit::LogCapture logs("debug");
    auto f = std::make_unique<ConnFixture>();
    auto a = f->handlers->session(uuid(1));
    f->ask(req_json("attach", 1, sid_member(uuid(1))), 1);
    f->ask(req_json("attach", 2, sid_member(uuid(1))), 2);
    if (clean) {
      f->hub->close();
    } else {
      f->hub->drop();
    }
    ASSERT_TRUE(wait_until([&] { return f->ended.load(); }));
    ASSERT_TRUE(wait_until([&] { return a->detached().size() == 2; })) << clean;
    EXPECT_FALSE(a->ended());
    EXPECT_EQ(f->handlers->log(), (std::vector<std::string>{"attach 1", "attach 2"}));
    f.reset();
    EXPECT_EQ(logs.count(" ERROR "), 0u) << clean;
    EXPECT_EQ(logs.count("connection closed"), 1u) << clean;
  }
}

TEST(Connection, RequestsForASessionWaitForItsStartAndCleanCloseStillRunsThem) {
  ConnFixture f;
  f(f.hub->request(req_json("resume_session", 10, sid_member(uuid(5)))));
  ASSERT_TRUE(wait_until([&] { return f.handlers->has("start 10"); }));
  f(f.hub->request(req_json("kill", 11, sid_member(uuid(5)))));
  f(f.hub->request(req_json("kill", 12, sid_member(uuid(6)))));  // another session: at once
  auto r12 = f(f.hub->reply(12));
  ASSERT_TRUE(r12);
  EXPECT_FALSE(f.handlers->has("kill 11"));
  f.handlers->gate(10)->try_send(1);
  auto r10 = f(f.hub->reply(10));
  auto r11 = f(f.hub->reply(11));
  ASSERT_TRUE(r10 && r11);
  EXPECT_EQ(r10->name, "spawned");
  auto log = f.handlers->log();
  EXPECT_EQ(log, (std::vector<std::string>{"start 10", "kill 12", "kill 11"}));
}

TEST(Connection, ABrokenConnectionDropsWaitingStartsAndHeldRequests) {
  auto f = std::make_unique<ConnFixture>();
  (*f)(f->hub->request(req_json("resume", 1)));
  (*f)(f->hub->request(req_json("resume_session", 2, sid_member(uuid(5)))));
  (*f)(f->hub->request(req_json("kill", 3, sid_member(uuid(5)))));
  ASSERT_TRUE(wait_until([&] { return f->handlers->has("start 1"); }));
  (*f)(f->hub->request(req_json("list", 4)));
  ASSERT_TRUE((*f)(f->hub->reply(4)));
  f->hub->drop();
  f->handlers->gate(1)->try_send(1);
  ASSERT_TRUE(wait_until([&] { return f->ended.load(); }));
  EXPECT_FALSE(f->handlers->has("start 2"));
  EXPECT_FALSE(f->handlers->has("kill 3"));
}

TEST(Connection, AReplyOverTheCeilingIsAnsweredWithAnErrorForItsId) {
  ConnFixture f;
  auto r = f.ask(req_json("list_recent", 9), 9);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "error");
  EXPECT_EQ(member_of(r->json, "message"), "the reply is too large for one frame");
}

TEST(Connection, SessionListNoticesOfOtherConnectionsArePushed) {
  ConnFixture f;
  f.ask(req_json("list", 1), 1);
  std::uint64_t own = f.handlers->conn;
  f.services->session_list_notices->send(own);  // this connection already has the change
  f.services->session_list_notices->send(0);    // everyone refreshes
  auto push = f(f.hub->reply(0));
  ASSERT_TRUE(push);
  EXPECT_EQ(push->name, "sessions");
  f.ask(req_json("list", 2), 2);
  // exactly one push arrived
  f.services->runner_events->send("{\"ev\":\"marker\"}");
  auto marker = f(f.hub->event("marker"));
  ASSERT_TRUE(marker);
  std::vector<std::string> pushes;
  // nothing else was kept back
  f.hub->drop();
  while (auto fr = f(f.hub->next_frame())) pushes.push_back(*fr);
  EXPECT_TRUE(pushes.empty());
}

TEST(Connection, RunnerEventsFollowTheConnectionsPermissions) {
  LinkServices sv;
  ConnPermissions full;
  full.manage_bus = full.run_commands = true;
  ConnPermissions bare;
  std::string bus = R"({"ev":"bus_state","state":{}})";
  std::string other = R"({"ev":"title","title":"x"})";
  EXPECT_EQ(filter_event_for_connection(bus, full, sv), bus);
  EXPECT_EQ(filter_event_for_connection("not json", full, sv), "not json");
  EXPECT_EQ(filter_event_for_connection(other, bare, sv), other);
  EXPECT_FALSE(filter_event_for_connection("not json", bare, sv));
  EXPECT_FALSE(filter_event_for_connection(R"({"op":"x","ev":"title"})", bare, sv));
  EXPECT_FALSE(filter_event_for_connection(bus, bare, sv));  // no rewriter: never leaked
  sv.bus_state_filter = [](std::string_view, const ConnPermissions&) { return std::optional<std::string>("cut"); };
  EXPECT_EQ(filter_event_for_connection(bus, bare, sv), "cut");
}

TEST(Connection, IdleClientConnectionsEndTheInProcessLinkNever) {
  for (auto kind : {ConnKind::LocalClient, ConnKind::InProcess}) {
    brisel::runtime::VirtualClock clock;
    auto f = std::make_unique<ConnFixture>(kind, &clock);
    f->ask(req_json("list", 1), 1);
    if (kind == ConnKind::InProcess) {
      EXPECT_EQ(clock.waiters(), 0u);
      continue;
    }
    ASSERT_TRUE(wait_until([&] { return clock.waiters() == 1; }));
    clock.advance(std::chrono::seconds(20));  // alive: a ping
    ASSERT_TRUE(wait_until([&] { return clock.waiters() == 1; }));
    clock.advance(std::chrono::seconds(20));
    ASSERT_TRUE(wait_until([&] { return clock.waiters() == 1; }));
    EXPECT_FALSE(f->ended.load());
    clock.advance(std::chrono::seconds(20));  // 60 s of silence
    ASSERT_TRUE(wait_until([&] { return f->ended.load(); }));
  }
}

TEST(ConnKinds, TraitsAndPermissions) {
  ConnPermissions local;
  local.run_commands = local.depot = true;
  ConnPermissions remote;
  remote.run_commands = remote.ssh_terminal = true;
  EXPECT_TRUE(permissions_for(ConnKind::InProcess, false, local, remote).run_commands);
  EXPECT_FALSE(permissions_for(ConnKind::LocalClient, false, local, remote).run_commands);
  EXPECT_TRUE(permissions_for(ConnKind::LocalClient, false, local, remote).depot);
  EXPECT_TRUE(permissions_for(ConnKind::NetworkClient, false, local, remote).ssh_terminal);
  EXPECT_FALSE(permissions_for(ConnKind::HubLeg, false, local, remote).run_commands);
  EXPECT_TRUE(permissions_for(ConnKind::HubLeg, true, local, remote).run_commands);
  EXPECT_TRUE(traits_of(ConnKind::HubLeg, true).accepts_hub_orders);
  EXPECT_FALSE(traits_of(ConnKind::HubLeg, false).accepts_hub_orders);
  EXPECT_FALSE(traits_of(ConnKind::InProcess, false).idle_check);
  EXPECT_EQ(conn_kind_of(9), ConnKind::HubLeg);
  auto a = next_connection_number();
  EXPECT_EQ(next_connection_number(), a + 1);
}
