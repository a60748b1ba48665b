#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "config_common/paths.hpp"
#include "fakes.hpp"
#include "runner/state/open_sessions.hpp"
#include "runner/state/read_file.hpp"
#include "runner/state/runner_state.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const char* kId = "0195f1a2-3b4c-7d5e-8f60-718293a4b5c6";

PersistedSession record(const std::string& id = kId, const std::string& prior = "conv-1") {
  PersistedSession r;
  r.session_id = *wire::Uuid::parse(id);
  r.session_type = "claude";
  r.cwd = "/work";
  r.prior = prior;
  return r;
}

std::string entry(const std::string& extra) {
  return std::string(R"({"session_id": ")") + kId + R"(", "session_type": "claude", "cwd": "/w", "prior": "p")" +
         extra + "}";
}

}  // namespace

TEST(OpenSessionsFile, WritesTheLayoutAndReadsItBack) {
  EXPECT_EQ(open_sessions::serialize({}), "{\n  \"sessions\": []\n}");
  auto r = record();
  r.last_ts = 5;
  auto text = open_sessions::serialize({r});
  EXPECT_EQ(text.find("\"agent\""), std::string::npos);  // absent optionals are left out
  EXPECT_EQ(text.find("\"compact_at\""), std::string::npos);
  EXPECT_NE(text.find("    {\n      \"session_id\": \"0195f1a2-3b4c-7d5e-8f60-718293a4b5c6\",\n"), std::string::npos);
  EXPECT_NE(text.find("\"params\": [],"), std::string::npos);
  EXPECT_NE(text.find("\"launch\": {\n        \"runner_version\": \"\",\n        \"program\": \"\",\n        \"args\": "
                      "[],"),
            std::string::npos);
  EXPECT_EQ(open_sessions::parse(text), std::vector<PersistedSession>{r});
  r.agent = "claude";
  r.part = SessionPart::Maintainer;
  r.compact_at = 80;
  r.mail = false;
  r.claude_dir = "/c";
  r.params = {{"host", "h"}};
  EXPECT_EQ(open_sessions::parse(open_sessions::serialize({r})), std::vector<PersistedSession>{r});
}

TEST(OpenSessionsFile, ReadingRules) {
  struct Case {
    std::string text;
    std::size_t sessions;
  };
  std::vector<Case> cases = {
      {"{\"sessions\": [" + entry(R"(, "agent": null, "part": null, "compact_at": null, "mail": null, "claude_dir": null)") +
           "]}",
       1},
      {"{\"other\": 1, \"sessions\": [" + entry("") + "]}", 1},
      {"{\"sessions\": [], \"sessions\": []}", 0},
      {"{\"sessions\": [" + entry("") + "]} x", 0},
      {"{\"sessions\": [" + entry("") + "]}  \n", 1},
      // One entry that does not read drops only itself.
      {"{\"sessions\": [" + entry("") + R"(, {"session_id": "x"}, )" + entry(R"(, "compact_at": 300)") + ", " +
           entry(R"(, "name": "a", "name": "b")") + ", " + entry("") + "]}",
       2},
      {"[]", 0},
  };
  for (auto& c : cases) EXPECT_EQ(open_sessions::parse(c.text).size(), c.sessions) << c.text;
  auto parts = open_sessions::parse("{\"sessions\": [" + entry(R"(, "part": "maintainer")") + ", " +
                                    entry(R"(, "part": "Maintainer")") + "]}");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].part, SessionPart::Maintainer);
  EXPECT_EQ(parts[1].part, SessionPart::Unknown);
}

TEST(OpenSessionsFile, AgeFilterOwnerOnlyWritesAndLoad) {
  testkit::TempHome home;
  auto dir = *config_common::paths::config_dir();
  std::int64_t now = 1'700'000'000'000;
  auto keep = record(kId, "edge");
  keep.last_ts = now - open_sessions::kMaxAgeMs;
  auto old = record("0195f1a2-3b4c-7d5e-8f60-000000000001", "old");
  old.last_ts = now - open_sessions::kMaxAgeMs - 1;
  auto none = record("0195f1a2-3b4c-7d5e-8f60-000000000002", "none");
  auto future = record("0195f1a2-3b4c-7d5e-8f60-000000000003", "future");
  future.last_ts = now + open_sessions::kMaxAgeMs;
  open_sessions::save_on_shutdown({keep, old, none, future});
  struct stat st {};
  ASSERT_EQ(::stat((dir / "open-sessions.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto loaded = open_sessions::load(now);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].prior, "edge");
  EXPECT_EQ(loaded[1].prior, "future");
  std::ofstream(dir / "open-sessions.json") << "{";
  EXPECT_TRUE(open_sessions::load(now).empty());
}

TEST(Restorable, TakeRefuseDismissAndRelease) {
  const std::string a = kId, b = "0195f1a2-3b4c-7d5e-8f60-00000000000b";
  auto r1 = record(a, "p1");
  r1.part = SessionPart::Maintainer;
  auto store = std::make_shared<RestorableList>(std::vector<PersistedSession>{r1, record(b, "p2"), record(b, "p3")});
  EXPECT_TRUE(restorable::take(store, {}).entries().empty());
  {
    auto first = restorable::take(store, {a});
    EXPECT_EQ(first.entries().size(), 1u);
    EXPECT_TRUE(restorable::take(store, {a}).entries().empty());  // taken once
    restorable::refuse(first, a, "no", "detail", true, true);
    auto e = store->entries()[0];
    EXPECT_FALSE(e.taken);
    EXPECT_FALSE(e.record.part);
    EXPECT_EQ(e.refused, "no");
    EXPECT_TRUE(e.resume_anyway);
    auto again = restorable::take(store, {a});
    EXPECT_EQ(again.entries().size(), 1u);
  }  // a dropped claim gives its entries back
  EXPECT_EQ(restorable::take(store, {a}).entries().size(), 1u);
  auto both = restorable::take(store, {b});
  EXPECT_EQ(both.entries().size(), 2u);
  restorable::dismiss(both, b);
  EXPECT_EQ(store->entries().size(), 1u);
  EXPECT_TRUE(both.held().empty());
}

// The runner is killed with sessions open; the next start offers them, each
// can be taken once, and the snapshot keeps only resumable sessions.
TEST(OpenSessions, SessionsComeBackAfterARestart) {
  testkit::TempHome home;
  asio::io_context io;
  runtime::VirtualClock clock(std::chrono::system_clock::now());
  auto pool = std::make_shared<runtime::BlockingPool>(2);
  RunnerConfig c;
  c.clock = &clock;
  c.pool = pool;
  auto pump = [&](const std::function<bool()>& pred) {
    return testkit::wait_until([&] {
      io.restart();
      io.poll();
      return pred();
    });
  };
  auto st = runner_state::start(io.get_executor(), c);
  auto live = std::make_shared<FakeSession>(clock, "a", "claude", FakeSession::Mode::Polite);
  live->facts_.record = record(kId, "conv-live");
  live->facts_.has_prior = true;
  live->facts_.has_cwd = true;
  auto shell = std::make_shared<FakeSession>(clock, "b", "shell", FakeSession::Mode::Polite);
  shell->facts_.has_cwd = true;  // no conversation: never written
  auto ended = std::make_shared<FakeSession>(clock, "c", "claude", FakeSession::Mode::Polite);
  ended->facts_.record = record("0195f1a2-3b4c-7d5e-8f60-00000000000c", "conv-ended");
  ended->facts_.has_prior = true;
  ended->facts_.has_cwd = true;
  ended->exited_ = true;  // ended, not held, not resumable, no parameters
  st.sessions->insert(live);
  st.sessions->insert(shell);
  st.sessions->insert(ended);
  for (int i = 0; i < 70; ++i) st.changes->send(0);  // far behind: still one more notice
  auto path = *config_common::paths::config_dir() / "open-sessions.json";
  ASSERT_TRUE(pump([&] { return clock.waiters() >= 2; }));
  clock.advance(500ms);
  ASSERT_TRUE(pump([&] { return fs::exists(path); }));
  auto written = open_sessions::parse(*read_state_file(path));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].prior, "conv-live");

  // A later notice is still served after the lag.
  st.sessions->erase("a");
  st.changes->send(0);
  ASSERT_TRUE(pump([&] { return clock.waiters() >= 2; }));
  clock.advance(500ms);
  ASSERT_TRUE(pump([&] { return open_sessions::parse(*read_state_file(path)).empty(); }));
  std::ofstream(path) << open_sessions::serialize(written);  // as the killed runner left it

  asio::io_context io2;
  auto st2 = runner_state::start(io2.get_executor(), c);
  auto entries = st2.restorable->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].record.prior, "conv-live");
  EXPECT_TRUE(st2.sessions->handles().empty());  // offered, not started
  auto first = restorable::take(st2.restorable, {kId});
  EXPECT_EQ(first.entries().size(), 1u);
  EXPECT_TRUE(restorable::take(st2.restorable, {kId}).entries().empty());
  io.stop();
  io2.stop();
}
