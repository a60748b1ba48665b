// The window's control leg: its catch-up, the workspace documents with their
// compare-and-set across sessions, the refusals of this edition, and the
// workspace store's own rules.
#include <gtest/gtest.h>

#include <fstream>

#include "hub/engine/control.hpp"
#include "hub/engine/workspace_store.hpp"
#include "hub_fixture.hpp"

using namespace brisel;
using namespace brisel::hub;
using namespace brisel::hub::testing;

namespace {

struct ControlLeg {
  PageQueues q;
  ControlEvent next() {
    auto f = q.down->recv_blocking(std::chrono::seconds(20));
    EXPECT_TRUE(f) << "no event";
    if (!f) return control_event::RunnerRemoved{"<none>"};
    EXPECT_EQ((*f)[0], 17);
    auto e = read_control_event(std::string_view(*f).substr(1));
    EXPECT_TRUE(e) << *f;
    if (!e) return control_event::RunnerRemoved{"<unreadable>"};
    return *e;
  }
  void send(const ControlHello& h) { ASSERT_TRUE(q.up->send_blocking("\x10" + write_control_hello(h))); }
  // The catch-up: the snapshot, the seven documents, the exposure.
  std::vector<control_event::Workspace> catch_up() {
    auto snap = next();
    EXPECT_TRUE(std::holds_alternative<control_event::Snapshot>(snap)) << control_event_kind(snap);
    std::vector<control_event::Workspace> docs;
    for (int i = 0; i < 7; ++i) {
      auto e = next();
      if (auto* w = std::get_if<control_event::Workspace>(&e)) docs.push_back(*w);
    }
    auto exposure = next();
    EXPECT_TRUE(std::holds_alternative<control_event::HubExposure>(exposure)) << control_event_kind(exposure);
    return docs;
  }
};

ControlLeg open_control(HubThread& hub, std::string user = "local") {
  return ControlLeg{hub.on_hub([&] { return open_local_control_leg(hub.hub, user); })};
}

}  // namespace

TEST(ControlLeg, CatchUpThenWorkspaceCompareAndSetAcrossTwoSessions) {
  testkit::TempHome home;
  HubThread hub;
  auto [runner_end, hub_end] = runner::link::memory_link_pair();
  hub.link(std::shared_ptr<runner::link::FrameLink>(std::move(hub_end)), "box");

  auto first = open_control(hub);
  auto snap_event = first.next();
  auto* snap = std::get_if<control_event::Snapshot>(&snap_event);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->runners.size(), 1u);
  EXPECT_EQ(snap->runners[0].id, "local");
  EXPECT_EQ(snap->runners[0].name, "box");
  EXPECT_EQ(snap->runners[0].addr, "dial-in");
  EXPECT_TRUE(snap->runners[0].online);
  EXPECT_EQ(snap->hub_version, "1.7.0");
  ASSERT_TRUE(snap->hub);
  EXPECT_FALSE(snap->hub->renamable);
  std::vector<std::string> names;
  for (int i = 0; i < 7; ++i) {
    auto e = first.next();
    auto* w = std::get_if<control_event::Workspace>(&e);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->owner, "local");
    EXPECT_EQ(w->version, 0u);
    EXPECT_EQ(w->workspace, "");
    names.push_back(w->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ownlist", "runnerorder", "sshbook", "recents", "avatars", "keymap", "views"}));
  EXPECT_TRUE(std::holds_alternative<control_event::HubExposure>(first.next()));

  auto second = open_control(hub);
  second.catch_up();
  // Both based on version 0: the first is stored, the second gets the first's document.
  // Every session of the user is told what is stored after each put.
  auto both_see = [&](std::uint64_t version, const std::string& text) {
    for (auto* leg : {&first, &second}) {
      auto e = leg->next();
      auto* w = std::get_if<control_event::Workspace>(&e);
      ASSERT_TRUE(w) << control_event_kind(e);
      EXPECT_EQ(w->name, "views");
      EXPECT_EQ(w->version, version);
      EXPECT_EQ(w->workspace, text);
    }
  };
  first.send(control_hello::PutWorkspace{"views", 0, "[\"a\"]"});
  both_see(1, "[\"a\"]");
  second.send(control_hello::PutWorkspace{"views", 0, "[\"b\"]"});
  both_see(1, "[\"a\"]");
  // A new session starts from what is stored.
  auto third = open_control(hub);
  auto docs = third.catch_up();
  ASSERT_EQ(docs.size(), 7u);
  EXPECT_EQ(docs[6].version, 1u);
  EXPECT_EQ(docs[6].workspace, "[\"a\"]");

  // Another user's documents reach no session of "local"; unknown names are refused unanswered.
  first.send(control_hello::PutWorkspace{"Views", 1, "x"});
  // This edition opens no port and keeps no settings file.
  first.send(control_hello::SetHubExposure{std::nullopt, 0, true, std::nullopt});
  auto exposure = first.next();
  auto* rejected = std::get_if<control_event::HubExposureRejected>(&exposure);
  ASSERT_TRUE(rejected) << control_event_kind(exposure);
  EXPECT_TRUE(std::holds_alternative<exposure_refusal::Off>(rejected->reason));
  first.send(control_hello::SetHubName{std::string("den")});
  auto name = first.next();
  auto* name_rejected = std::get_if<control_event::HubNameRejected>(&name);
  ASSERT_TRUE(name_rejected) << control_event_kind(name);
  EXPECT_EQ(name_rejected->code, "unsaved");
  first.send(control_hello::ForgetRunner{"local"});
  auto forget = first.next();
  auto* forget_rejected = std::get_if<control_event::RunnerForgetRejected>(&forget);
  ASSERT_TRUE(forget_rejected) << control_event_kind(forget);
  EXPECT_EQ(forget_rejected->reason, ForgetRefusal::online);
  // Frames that are not control operations get nothing and end nothing.
  ASSERT_TRUE(first.q.up->send_blocking("\x11{}"));
  ASSERT_TRUE(first.q.up->send_blocking("\x10{\"op\":\"bogus\"}"));
  first.send(control_hello::ForgetRunner{"gone"});
  auto unknown = first.next();
  auto* unknown_rejected = std::get_if<control_event::RunnerForgetRejected>(&unknown);
  ASSERT_TRUE(unknown_rejected) << control_event_kind(unknown);
  EXPECT_EQ(unknown_rejected->reason, ForgetRefusal::unknown);

  first.q.up->close();
  ASSERT_TRUE(testkit::wait_until([&] { return first.q.down->closed() && !first.q.down->try_recv(); }));
}

// The operations this edition has no stores or move table for are answered,
// never left without a word; move_cancel alone has no answer by design.
TEST(ControlLeg, OperationsWithoutTheirStoresAreAnsweredOff) {
  testkit::TempHome home;
  HubThread hub;
  auto [runner_end, hub_end] = runner::link::memory_link_pair();
  hub.link(std::shared_ptr<runner::link::FrameLink>(std::move(hub_end)), "box");
  auto leg = open_control(hub);
  leg.catch_up();

  using namespace control_hello;
  const auto sid = *wire::Uuid::parse("0190d5a8-7b2c-7def-8123-456789abcdef");
  const auto mid = *wire::Uuid::parse("0190d5a8-7b2c-7def-8123-000000000001");
  auto rejected_move = [&](MoveRejection why) {
    control_event::MoveRejected r;
    r.from = "local";
    r.session_id = sid;
    r.reason = why;
    return ControlEvent{r};
  };
  auto drop = [&](DropRejection why) {
    control_event::MoveDropRefused r;
    r.move_id = mid;
    r.reason = why;
    return ControlEvent{r};
  };
  auto depot = [&](DepotKind kind, std::string runner, std::optional<protocol::SessionId> s) {
    control_event::DepotRejected r;
    r.kind = kind;
    r.runner = std::move(runner);
    r.session_id = s;
    r.reason = DepotReason::off;
    return ControlEvent{r};
  };
  const std::vector<std::pair<ControlHello, ControlEvent>> cases = {
      {MoveSession{"local", sid, "other", std::string("/w")}, rejected_move(MoveRejection::off)},
      {control_hello::MoveFolder{"local", sid, "conv-1", "other"},
       control_event::MoveFolder{"local", sid, "other", std::nullopt}},
      {MoveDropSource{mid, true, std::nullopt, false, false}, drop(DropRejection::expired)},
      {MoveDropCheck{mid}, drop(DropRejection::expired)},
      {MoveDropAgain{mid, "local", "/w"}, drop(DropRejection::off)},
      {DepotBackup{"local", sid, false, protocol::DepotRulesMode::standard, std::nullopt}, depot(DepotKind::backup, "local", sid)},
      {DepotTemplate{"local", sid}, depot(DepotKind::template_, "local", sid)},
      {DepotList{std::nullopt}, depot(DepotKind::list, "", std::nullopt)},
      {DepotRestore{mid, "local", "/w", false, std::nullopt}, depot(DepotKind::restore, "local", std::nullopt)},
      {UserList{}, control_event::UserRejected{"", UserRejection::off}},
      {UserAdd{"ann", UserRole::full, std::nullopt}, control_event::UserRejected{"ann", UserRejection::off}},
      {UserSetPassword{"local", "long enough"}, control_event::UserRejected{"local", UserRejection::off}},
      {FailedLoginList{}, control_event::UserRejected{"", UserRejection::off}},
      {DeviceList{}, control_event::DeviceRejected{"", DeviceRejection::off}},
      {DeviceRevoke{"abc"}, control_event::DeviceRejected{"abc", DeviceRejection::off}},
      {SignOutEverywhere{}, control_event::DeviceRejected{"", DeviceRejection::off}},
      {AccessAllow{"r1", "ann"}, control_event::AccessRejected{"r1", AccessRejection::off}},
      {AccessDeny{"r2"}, control_event::AccessRejected{"r2", AccessRejection::off}},
  };
  for (const auto& [op, expected] : cases) {
    SCOPED_TRACE(write_control_hello(op));
    // A move_cancel first: had it been answered, its answer would come first.
    leg.send(MoveCancel{mid});
    leg.send(op);
    auto answer = leg.next();
    EXPECT_EQ(answer, expected) << write_control_event(answer);
  }
  leg.q.up->close();
}

TEST(WorkspaceStore, CompareAndSetAndTheRulesOfNames) {
  testkit::TempHome home;
  auto stored = workspace::put("ann", "views", 0, "one \"quoted\"\n");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->version, 1u);
  auto stale = workspace::put("ann", "views", 0, "two");
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->version, 1u);
  EXPECT_EQ(stale->workspace, "one \"quoted\"\n");
  auto ahead = workspace::put("ann", "views", 5, "three");
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ahead->version, 1u);
  auto path = workspace::document_path("ann", "views");
  ASSERT_TRUE(path);
  {
    std::ifstream in(*path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "{\"version\":1,\"workspace\":\"one \\\"quoted\\\"\\n\"}");
  }
  // A file that does not read counts as empty at version 0, and a write based on 0 replaces it.
  {
    std::ofstream out(*path);
    out << "{\"version\":3}";
  }
  EXPECT_EQ(workspace::get("ann", "views").version, 0u);
  auto replaced = workspace::put("ann", "views", 0, "fresh");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->version, 1u);

  // Names are one path segment: nothing else is ever joined into a path.
  auto home_dir = home.home() / ".brisel";
  for (std::string bad : {std::string(".."), std::string("a/b"), std::string("a b"), std::string(65, 'u'),
                          std::string("x\0y", 3), std::string("")}) {
    auto r = workspace::put(bad, "views", 0, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, workspace::kBadUser);
    EXPECT_EQ(workspace::get(bad, "views").version, 0u);
  }
  auto bad_doc = workspace::put("ann", "../views", 0, "x");
  ASSERT_FALSE(bad_doc);
  EXPECT_EQ(bad_doc.error().text, workspace::kBadDocument);
  EXPECT_FALSE(std::filesystem::exists(home_dir / "views.json"));

  // Folders are told apart by case on Linux: a user whose name differs only in
  // case from another's has a folder of its own.
  auto other = workspace::put("Ann", "views", 0, "x");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->version, 1u);
  EXPECT_EQ(workspace::get("Ann", "views").workspace, "x");
  EXPECT_EQ(workspace::get("ann", "views").workspace, "fresh");
}
