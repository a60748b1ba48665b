// The edition core: the hub engine and the runner "local" joined in memory,
// the window's legs through the hub, and the shutdown that ends the sessions
// before the hub and the program go.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <csignal>
#include <thread>

#include "hub/records/control_event.hpp"
#include "ondo/core.hpp"
#include "ondo/edition.hpp"
#include "hub_engine/hub_fixture.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;

namespace {

runner::pty::SessionType plain_bash() {
  runner::pty::SessionType t;
  t.id = "bash";
  t.label = "Bash";
  t.program = "/bin/bash";
  t.args = {"--norc", "--noprofile", "-i"};
  t.env = {{"PS1", "$ "}};
  return t;
}

// The shared task run time on two threads, as the program runs it.
struct RunTime {
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{io.get_executor()};
  std::vector<std::thread> threads;
  RunTime() {
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~RunTime() {
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }
};

hub::ControlEvent next_event(const hub::PageQueues& q) {
  auto f = q.down->recv_blocking(std::chrono::seconds(60));
  if (!f || f->empty() || (*f)[0] != 17) return hub::control_event::RunnerRemoved{"<no control event>"};
  auto e = hub::read_control_event(std::string_view(*f).substr(1));
  if (!e) return hub::control_event::RunnerRemoved{"<unreadable>"};
  return *e;
}

// Whether the leg's down queue ends (drained and closed) in time.
bool leg_ends(const hub::PageQueues& q) {
  hub::testing::HubThread::Page page;
  page.q = q;
  return page.closes_within(std::chrono::seconds(60));
}

}  // namespace

TEST(OndoCore, LocalDisplayName) {
  struct Case {
    std::string runner_name, shown;
  } cases[] = {
      {"studio", "studio"},
      {"   ", "local"},
      {"", "local"},
      {"la\u200bptop", "laptop"},
      {"\u200b\u2066", "local"},
  };
  for (const auto& c : cases) EXPECT_EQ(ondo::local_display_name(c.runner_name), c.shown) << c.runner_name;
}

TEST(OndoCore, APageLegReachesTheRunnerThroughTheHubAndQuittingEndsSessionsThenTheHub) {
  testkit::TempHome home;
  testkit::TempDir folder;
  RunTime rt;
  auto core =
      ondo::start(rt.io.get_executor(), ondo::CoreOptions{std::make_shared<runtime::BlockingPool>(4), {plain_bash()}});

  // The control leg's catch-up starts with the snapshot that lists the runner "local", online.
  auto control = hub::open_local_control_leg(core.hub, "local");
  auto first = next_event(control);
  auto* snap = std::get_if<hub::control_event::Snapshot>(&first);
  ASSERT_TRUE(snap) << hub::control_event_kind(first);
  ASSERT_EQ(snap->runners.size(), 1u);
  EXPECT_EQ(snap->runners[0].id, "local");
  EXPECT_TRUE(snap->runners[0].online);
  EXPECT_EQ(snap->runners[0].name, ondo::local_display_name(core.runner.settings->runner_name()));
  ASSERT_TRUE(snap->hub);

  // An app leg of "local": a session started through the hub runs in the runner.
  hub::testing::HubThread::Page leg;
  leg.q = hub::open_local_edge_leg(core.hub, "local", false);
  leg.send(hub::testing::req("spawn", 1, ",\"session_type\":\"bash\",\"cwd\":\"" + folder.path().string() + "\""));
  auto spawned = leg.reply(1);
  ASSERT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "no reply");
  auto handles = core.runner.sessions->handles();
  ASSERT_EQ(handles.size(), 1u);
  auto pid = handles[0]->process_id();
  ASSERT_TRUE(pid);
  EXPECT_EQ(kill(static_cast<pid_t>(*pid), 0), 0);

  EXPECT_TRUE(ondo::shutdown(rt.io.get_executor(), core));
  for (const auto& h : handles) EXPECT_FALSE(h->process_running());
  // Both ends of the runner's link are gone, and with the hub every page leg.
  EXPECT_TRUE(core.link_ended->load());
  EXPECT_FALSE(core.local.alive->load());
  EXPECT_TRUE(leg.closes_within(std::chrono::seconds(60)));
  EXPECT_TRUE(leg_ends(control));
}

TEST(OndoEdition, LegsOpenThroughItsHubPortUntilItShutsDown) {
  testkit::TempHome home;
  RunTime rt;
  auto edition = ondo::start_edition(rt.io.get_executor());
  auto* port = edition->hub();
  ASSERT_NE(port, nullptr);
  auto control = port->open_control_leg();
  ASSERT_TRUE(control) << control.error();
  auto snap = next_event(hub::PageQueues{control->up, control->down});
  EXPECT_TRUE(std::holds_alternative<hub::control_event::Snapshot>(snap)) << hub::control_event_kind(snap);
  // A leg of a runner the hub does not have ends at once.
  auto unknown = port->open_app_leg("elsewhere", false);
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_TRUE(leg_ends(hub::PageQueues{unknown->up, unknown->down}));
  EXPECT_EQ(edition->live_sessions(), 0u);

  edition->shutdown();
  EXPECT_TRUE(leg_ends(hub::PageQueues{control->up, control->down}));
  auto late = port->open_control_leg();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "the hub is not running");
  edition->shutdown();  // a second call does nothing
}
