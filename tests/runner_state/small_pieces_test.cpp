#include <gtest/gtest.h>

#include <sstream>

#include "fakes.hpp"
#include "runner/state/small_pieces.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::test;

TEST(EndCheck, EndsLiveProcessesAndReportsThem) {
  runtime::VirtualClock clock;
  auto table = std::make_shared<SessionTable>();
  std::ostringstream report;
  { RunnerHolder quiet("desktop", table, &report); }
  EXPECT_EQ(report.str(), "");  // no session: nothing written

  auto shell = std::make_shared<FakeSession>(clock, "a", "shell", FakeSession::Mode::Polite);
  shell->pid = 4242;
  shell->running = true;
  auto ended = std::make_shared<FakeSession>(clock, "b", "claude", FakeSession::Mode::Polite);
  ended->pid = 7;
  ended->running = true;
  ended->exited_ = true;  // marked ended: left alone even though its process runs
  auto gone = std::make_shared<FakeSession>(clock, "c", "codex", FakeSession::Mode::Polite);
  gone->pid = 8;
  table->insert(shell);
  table->insert(ended);
  table->insert(gone);
  { RunnerHolder last("desktop", table, &report); }
  EXPECT_EQ(report.str(),
            "desktop left sessions of its runner running (session type, pid): [(\"shell\", 4242)]; end each and "
            "wait for it to be gone\n");
  EXPECT_EQ(shell->process_ends, 1);
  EXPECT_EQ(ended->process_ends, 0);
  EXPECT_EQ(gone->process_ends, 0);
}

TEST(EndCheck, BusyTableSkipsTheCheck) {
  runtime::VirtualClock clock;
  SessionTable table;
  auto s = std::make_shared<FakeSession>(clock, "a", "shell", FakeSession::Mode::Polite);
  s->pid = 1;
  s->running = true;
  table.insert(s);
  std::string msg = table.with_lock([&](const auto&) {
    std::string m;
    std::thread t([&] { m = end_check("x", table); });
    t.join();
    return m;
  });
  EXPECT_EQ(msg, "");
  EXPECT_EQ(s->process_ends, 0);
}

TEST(HostKey, FingerprintTokens) {
  EXPECT_EQ(host_key::take_fingerprint("abc+/=9Z. Please", true), "abc+/=9Z");
  EXPECT_EQ(host_key::take_fingerprint("AbC123 rest", true), "AbC123");
  EXPECT_EQ(host_key::take_fingerprint("de:AD:00:ff.", false), "de:AD:00:ff");
  EXPECT_EQ(host_key::take_fingerprint("xy", false), "");
}

TEST(SessionParamsForPath, AlwaysTwoEntries) {
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(session_params_for_path("", true), (P{{"path", ""}, {"from", "local"}}));
  EXPECT_EQ(session_params_for_path("/x y", false), (P{{"path", "/x y"}, {"from", "remote"}}));
}
