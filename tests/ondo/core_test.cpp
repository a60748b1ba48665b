// The edition core: the runner "local" behind the in-memory link, and the
// shutdown that ends its sessions before the program goes.
#include <gtest/gtest.h>

#include "ondo/core.hpp"
#include "runner_link/connection_fixture.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;

namespace {

// The hub's end as the test drives it.
class Borrowed final : public FrameLink {
 public:
  explicit Borrowed(std::shared_ptr<FrameLink> l) : l_(std::move(l)) {}
  boost::asio::awaitable<std::optional<Message>> receive() override { return l_->receive(); }
  boost::asio::awaitable<bool> send(Message m) override { return l_->send(std::move(m)); }
  void close() override { l_->close(); }
  void abort() override { l_->abort(); }

 private:
  std::shared_ptr<FrameLink> l_;
};

runner::pty::SessionType plain_bash() {
  runner::pty::SessionType t;
  t.id = "bash";
  t.label = "Bash";
  t.program = "/bin/bash";
  t.args = {"--norc", "--noprofile", "-i"};
  t.env = {{"PS1", "$ "}};
  return t;
}

}  // namespace

TEST(OndoCore, SessionsOfTheLocalRunnerEndAtShutdown) {
  testkit::TempHome home;
  testkit::TempDir folder;
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread th([&] { io.run(); });
  {
    auto core = ondo::start(io.get_executor(), ondo::CoreOptions{std::make_shared<runtime::BlockingPool>(4), {plain_bash()}});
    HubDriver hub(std::make_unique<Borrowed>(core.hub_end));
    call(io, hub.request(req_json("spawn", 1, ",\"session_type\":\"bash\",\"cwd\":\"" + folder.path().string() + "\"")));
    auto spawned = call(io, hub.reply(1));
    ASSERT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "no reply");
    auto handles = core.runner.sessions->handles();
    ASSERT_EQ(handles.size(), 1u);
    auto pid = handles[0]->process_id();
    ASSERT_TRUE(pid);
    EXPECT_EQ(kill(static_cast<pid_t>(*pid), 0), 0);

    EXPECT_TRUE(ondo::shutdown_runner(io.get_executor(), core));
    for (const auto& h : handles) EXPECT_FALSE(h->process_running());
    // The runner's end of the link goes once the sessions are ended.
    EXPECT_TRUE(testkit::wait_until([&] { return core.link_ended->load(); }));
  }
  work.reset();
  io.stop();
  th.join();
}
