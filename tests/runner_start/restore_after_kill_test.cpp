// A runner killed outright (SIGKILL) with sessions open: started again over
// the same home, it offers each of those sessions for restore, and each can
// be taken exactly once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "config_common/paths.hpp"
#include "platform/pidfd.hpp"
#include "platform/proc_info.hpp"
#include "runner/state/runner_state.hpp"
#include "testkit/testkit.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace brisel;
using namespace brisel::runner;
using namespace std::chrono_literals;

namespace {

// The helper's process and the shells it left behind; whatever still runs
// at the end of the test is killed, through handles opened while each
// process was known to be the one meant.
struct Processes {
  std::optional<platform::Pidfd> helper;
  std::vector<platform::Pidfd> shells;
  ~Processes() {
    for (auto& s : shells) s.signal(SIGKILL);
    if (helper) {
      helper->signal(SIGKILL);
      ::waitpid(helper->pid(), nullptr, 0);
    }
  }
};

// Starts the helper with its output on a pipe; answers the pipe's end.
platform::UniqueFd start_helper(Processes& procs, const std::vector<std::string>& conversations) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  platform::UniqueFd rd(fds[0]), wr(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, wr.get(), 1);
  std::vector<std::string> args{KILL_HELPER};
  args.insert(args.end(), conversations.begin(), conversations.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, KILL_HELPER, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn");
  auto fd = platform::Pidfd::open(pid);  // our unreaped child: it is the helper
  if (!fd) throw std::runtime_error("pidfd");
  procs.helper.emplace(std::move(*fd));
  return rd;
}

// The first line the helper writes, or none once `limit` has passed.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds limit) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return std::nullopt;  // the helper ended without a line
    got.append(buf, static_cast<std::size_t>(n));
    if (auto nl = got.find('\n'); nl != std::string::npos) return got.substr(0, nl);
  }
}

}  // namespace

TEST(RestoreAfterKill, SessionsOpenWhenTheRunnerWasKilledAreOfferedAndTakenExactlyOnce) {
  testkit::TempHome home;
  auto dir = *config_common::paths::config_dir();
  Processes procs;
  auto out = start_helper(procs, {"conv-a", "conv-b"});
  auto line = read_line(out.get(), 120s);
  ASSERT_TRUE(line) << "the helper never reported ready";

  // "ready <id> <pid> <id> <pid>"
  std::istringstream words(*line);
  std::string word;
  words >> word;
  ASSERT_EQ(word, "ready");
  std::map<std::string, std::string> conversation_of;  // session id -> conversation
  std::string id;
  std::uint32_t pid = 0;
  for (const char* conv : {"conv-a", "conv-b"}) {
    ASSERT_TRUE(words >> id >> pid) << *line;
    conversation_of[id] = conv;
    // A shell leads its own session; anything else under that id is not ours.
    auto fd = platform::Pidfd::open(static_cast<pid_t>(pid));
    auto stat = platform::read_proc_stat(static_cast<pid_t>(pid));
    if (fd && stat && stat->session == static_cast<pid_t>(pid)) procs.shells.push_back(std::move(*fd));
  }
  ASSERT_EQ(conversation_of.size(), 2u);

  ASSERT_TRUE(procs.helper->signal(SIGKILL));
  ASSERT_EQ(::waitpid(procs.helper->pid(), nullptr, 0), procs.helper->pid());
  procs.helper.reset();

  // Started again over the same home.
  boost::asio::io_context io;
  RunnerConfig config;
  config.pool = std::make_shared<runtime::BlockingPool>(2);
  auto state = runner_state::start(io.get_executor(), config);

  auto offered = state.restorable->entries();
  ASSERT_EQ(offered.size(), 2u);
  for (const auto& e : offered) {
    auto sid = e.record.session_id.to_string();
    ASSERT_TRUE(conversation_of.count(sid)) << sid;
    EXPECT_EQ(e.record.prior, conversation_of[sid]);
    EXPECT_EQ(e.record.session_type, "shell");
    EXPECT_EQ(e.record.cwd, (dir / (e.record.prior == "conv-a" ? "work-1" : "work-2")).string());
    EXPECT_GE(e.record.started_ms, 1);
    EXPECT_FALSE(e.taken);
  }

  // Eight restore requests at once for both sessions: each session goes to
  // exactly one of them.
  std::set<std::string> both;
  for (auto& [sid, conv] : conversation_of) both.insert(sid);
  std::vector<std::optional<RestoreClaim>> claims(8);
  {
    std::vector<std::jthread> askers;
    for (auto& c : claims) askers.emplace_back([&c, &state, &both] { c.emplace(restorable::take(state.restorable, both)); });
  }
  std::map<std::string, int> taken;
  for (auto& c : claims)
    for (auto& e : c->entries()) ++taken[e.record.session_id.to_string()];
  for (auto& sid : both) EXPECT_EQ(taken[sid], 1) << sid;

  // Each restore puts its session back and so removes it from the list:
  // nothing is offered a second time, even after every claim is given up.
  for (auto& c : claims) {
    auto held = c->held();
    for (const auto& sid : held) restorable::dismiss(*c, sid);
  }
  claims.clear();
  EXPECT_TRUE(state.restorable->entries().empty());
  EXPECT_TRUE(restorable::take(state.restorable, both).entries().empty());
}
