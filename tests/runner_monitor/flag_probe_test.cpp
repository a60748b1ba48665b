#include "runner/monitor/flag_probe.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include "testkit/testkit.hpp"

namespace brisel::runner::monitor {
namespace {

namespace fs = std::filesystem;

std::string script(const fs::path& dir, const std::string& name, const std::string& body) {
  auto p = dir / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  ::chmod(p.c_str(), 0755);
  return p.string();
}

// Probes with a short deadline, so a hanging program costs the test little.
ProbeCache short_cache() {
  return ProbeCache([](const std::string& p, const std::vector<std::string>& a) {
    return platform::run_program(p, a, std::chrono::milliseconds(300));
  });
}

TEST(ProgramProbe, AnswersAndTheirCache) {
  testkit::TempDir dir;
  ProbeCache cache;
  auto err_only = script(dir.path(), "err", "echo 'usage: err [--no-daemon] [-c <key>=<value>]' >&2");
  auto answer = cache.program_output(err_only, "--help");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "\nusage: err [--no-daemon] [-c <key>=<value>]\n");
  EXPECT_TRUE(cache.knows_flag(err_only, "--no-daemon"));
  EXPECT_EQ(cache.runs(), 1) << "the help text is asked for once";

  auto silent = script(dir.path(), "silent", "exit 3");
  EXPECT_EQ(cache.program_output(silent, "--help"), std::nullopt);
  EXPECT_EQ(cache.program_output(silent, "--help"), std::nullopt);
  EXPECT_EQ(cache.runs(), 2) << "a program that printed nothing is not asked again at once";

  EXPECT_EQ(cache.program_output((dir.path() / "missing").string(), "--help"), std::nullopt);
  EXPECT_EQ(cache.runs(), 2) << "a program that is not there is never run";

  // An updated program (new modification time) is asked again.
  auto v = script(dir.path(), "tool", "echo 1.0.0");
  EXPECT_EQ(cache.program_output(v, "--version"), "1.0.0\n\n");
  script(dir.path(), "tool", "echo 2.0.0");
  fs::last_write_time(v, fs::last_write_time(v) + std::chrono::hours(1));
  EXPECT_EQ(cache.program_output(v, "--version"), "2.0.0\n\n");
}

TEST(ProgramProbe, HangingProgramsNeverBlock) {
  testkit::TempDir dir;
  auto cache = short_cache();
  auto hangs = script(dir.path(), "hangs", "echo started; exec sleep 1000");
  auto closes_and_hangs = script(dir.path(), "quiet", "echo started; exec >&- 2>&-; exec sleep 1000");
  for (const auto& p : {hangs, closes_and_hangs}) {
    auto outcome = platform::run_program(p, {}, std::chrono::milliseconds(300));
    EXPECT_FALSE(outcome.run.has_value()) << p;
    EXPECT_EQ(outcome.failure, platform::RunFailure::TimedOut) << p;
    EXPECT_EQ(cache.program_output(p, "--version"), std::nullopt) << p;
  }
  auto not_started = platform::run_program((dir.path() / "nothing").string(), {});
  EXPECT_EQ(not_started.failure, platform::RunFailure::NotStarted);
}

TEST(ProgramProbe, ArgumentsAreNeverReadByAShellAndSecretsStayOut) {
  testkit::TempDir dir;
  ::setenv("BRISEL_RUNNER_SECRET", "s3cret", 1);
  ::setenv("BRISEL_PROBE_VISIBLE", "seen", 1);
  auto env = script(dir.path(), "env", "env; printf '%s\\n' \"$1\"");
  auto run = platform::run_with_deadline(env, {"$(touch pwned); ;|"});
  ::unsetenv("BRISEL_RUNNER_SECRET");
  ::unsetenv("BRISEL_PROBE_VISIBLE");
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->out.find("s3cret"), std::string::npos);
  EXPECT_NE(run->out.find("BRISEL_PROBE_VISIBLE=seen"), std::string::npos);
  EXPECT_NE(run->out.find("$(touch pwned); ;|\n"), std::string::npos) << "the argument arrives as written";
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST(ProgramProbe, OneRunForConcurrentAskers) {
  testkit::TempDir dir;
  ProbeCache cache;
  auto slow = script(dir.path(), "slow", "sleep 0.2; echo 'usage: slow [--fast]'");
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> answers(4);
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { answers[i] = cache.program_output(slow, "--help"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(cache.runs(), 1);
  for (const auto& a : answers) EXPECT_EQ(a, "usage: slow [--fast]\n\n");
}

// Two starts probing at once each get their own program's answer; the
// program sees the one argument and nothing else.
TEST(ProgramProbe, VersionProbesOnTheBlockingPool) {
  using namespace boost::asio::experimental::awaitable_operators;
  testkit::TempDir dir;
  runtime::BlockingPool pool(2);
  std::mutex mu;
  std::vector<std::vector<std::string>> asked;
  ProbeCache cache([&](const std::string& p, const std::vector<std::string>& a) {
    {
      std::lock_guard lk(mu);
      asked.push_back(a);
    }
    return platform::run_program(p, a);
  });
  auto claude = script(dir.path(), "claude", "echo \"2.1.0 $# $1\"");
  auto codex = script(dir.path(), "codex", "echo \"codex-cli 0.9.0 $# $1\"");
  auto missing = (dir.path() / "missing").string();
  boost::asio::io_context io;
  auto both = testkit::run(io, [&]() -> boost::asio::awaitable<std::tuple<std::optional<std::string>, std::optional<std::string>>> {
    co_return co_await (version_probe_task(pool, claude, cache) && version_probe_task(pool, codex, cache));
  }());
  EXPECT_EQ(std::get<0>(both), "2.1.0 1 --version\n\n");
  EXPECT_EQ(std::get<1>(both), "codex-cli 0.9.0 1 --version\n\n");
  EXPECT_EQ(testkit::run(io, version_probe_task(pool, missing, cache)), std::nullopt);
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"--version"}, {"--version"}}));
}

TEST(ProgramProbe, FlagWordsAndVersionWords) {
  struct FlagCase {
    const char* help;
    bool listed;
  } flags[] = {{"  --no-daemon  run alone", true}, {"[--no-daemon]", true}, {"-n, --no-daemon", true},
               {"--no-daemon=<when>", true},       {"--no-daemon-mode", false}, {"see --no-daemon.", false},
               {"\u00a0--no-daemon\u3000", true}};
  for (const auto& c : flags) EXPECT_EQ(lists_flag(c.help, "--no-daemon"), c.listed) << c.help;

  struct VersionCase {
    const char* answer;
    std::optional<std::string_view> word;
  } versions[] = {
      {"2.1.3 (Claude Code)\n", "2.1.3"},
      {"2.1.3-beta.1 (build 7)\r\nmore", "2.1.3-beta.1"},
      {"1.0.0+abc", "1.0.0+abc"},
      {"  2.1.3  ", "2.1.3"},
      {"2.1.3-", "2.1.3-"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"18446744073709551616.0.0", std::nullopt},
      {"2.1", std::nullopt},
      {"2.1.3.4", std::nullopt},
      {"2..3", std::nullopt},
      {"2.1.x", std::nullopt},
      {"v2.1.3", std::nullopt},
      {"Claude Code 2.1.3", std::nullopt},
      {"\n2.1.3", std::nullopt},
      {"-2.1.3", std::nullopt},
  };
  for (const auto& c : versions) EXPECT_EQ(version_word(c.answer), c.word) << c.answer;
}

}  // namespace
}  // namespace brisel::runner::monitor
