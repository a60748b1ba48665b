// The runner state over real sessions: the open-session snapshot writes the
// sessions that have a conversation, and the shutdown ends them, lists them
// in open-sessions.json first and takes their ends into the ended states.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fstream>

#include "config_common/paths.hpp"
#include "start_rig.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace brisel;
using namespace brisel::runner;
using namespace std::chrono_literals;
using brisel::testkit::wait_until;

TEST(StateWithSessions, SnapshotWritesConversationsAndTheShutdownEndsTheSessions) {
  testkit::TempHome home;
  auto dir = *config_common::paths::config_dir();
  auto work = home.root() / "work";
  fs::create_directories(work);
  // The state's own workers never end: they run on a loop of their own,
  // halted once the sessions' loop has run out, and their pool is drained
  // before that loop goes.
  struct Loops {
    test::IoThread state;
    runtime::BlockingPool pool{2};
    test::IoThread sessions;
    ~Loops() {
      sessions.finish();
      state.halt();
    }
  } loops;
  auto& t = loops.sessions;

  RunnerConfig config;
  SessionType shell;
  shell.id = "shell";
  shell.program = "/bin/sh";
  config.programs = {shell};
  config.pool = std::shared_ptr<runtime::BlockingPool>(&loops.pool, [](runtime::BlockingPool*) {});
  auto state = runner_state::start(loops.state.io.get_executor(), config);

  // One session with a conversation, one plain shell; both run sh.
  std::vector<LiveRef> sessions;
  for (std::uint8_t n : {1, 2}) {
    auto start = test::folder_start({"sh"}, work.string(), n);
    if (n == 1) start.origin.prior = "conv-1";
    start.task.env = session::runner_session_env(state);
    auto out = session::start_in_folder(t.io.get_executor(), std::move(start));
    ASSERT_TRUE(out) << out.error().text();
    (*out)->set_origin("end-" + std::to_string(n));
    state.sessions->insert(*out);
    sessions.push_back(*out);
  }

  auto list = runner_state::snapshot(state);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].session_id.to_string(), test::id_text(1));
  EXPECT_EQ(list[0].prior, "conv-1");
  EXPECT_EQ(list[0].cwd, work.string());
  EXPECT_EQ(list[0].session_type, "shell");
  EXPECT_EQ(list[0].started_ms, static_cast<std::int64_t>(sessions[0]->started_ms()));
  EXPECT_GE(list[0].last_ts, 1);

  // Earlier ends under the same keys, which the shutdown's records replace.
  for (auto key : {"end-1", "end-2"}) state.ended->record(key, LastState::Done, 5);

  auto done = boost::asio::co_spawn(t.io, runner_state::reap_sessions(state), boost::asio::use_future);
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  done.get();
  for (auto& s : sessions) EXPECT_TRUE(s->exited()) << s->id();

  std::ifstream in(dir / open_sessions::kFileName);
  auto saved = open_sessions::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].prior, "conv-1");
  // Both ends were taken into the store under their end keys: a running
  // shell ended on request leaves no ended state, so its key is cleared.
  for (auto& s : sessions) EXPECT_FALSE(s->take_end()) << s->id();
  for (auto key : {"end-1", "end-2"}) EXPECT_EQ(state.ended->lookup(key).first, LastState::Clear) << key;
  // Ended sessions leave the table, so that their tasks finish.
  for (auto& s : sessions) state.sessions->erase(s->id());
}
