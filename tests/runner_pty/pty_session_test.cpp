// Real programs in a pseudo-terminal: environment, output, input, size, and
// every way a session's program ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/pidfd.hpp"
#include "platform/proc_info.hpp"
#include "runner/pty/spawn.hpp"
#include "runtime/clock.hpp"
#include "testkit/testkit.hpp"

using namespace brisel::runner::pty;
using namespace std::chrono_literals;
using brisel::testkit::wait_until;

namespace {

// Threads of a session outlive a test by a little; their clock must not.
brisel::runtime::VirtualClock& vclock() {
  static auto* c = new brisel::runtime::VirtualClock();
  return *c;
}

ResolvedSpawn bash(const std::string& script) {
  ResolvedSpawn s;
  s.program = "bash";
  s.args = {"--norc", "--noprofile", "-c", script};
  return s;
}

SpawnContext context(bool virtual_clock = false) {
  SpawnContext c;
  if (virtual_clock) c.clock = &vclock();
  return c;
}

// Collects a session's output.
struct Output {
  std::string text;
  std::size_t chunks = 0;
  std::size_t largest = 0;
  bool closed = false;
  void take(OutputChannel& ch, std::chrono::milliseconds wait = 20ms) {
    while (auto c = ch.recv_blocking(wait)) {
      text += **c;
      ++chunks;
      largest = std::max(largest, (*c)->size());
      wait = 0ms;
    }
    if (ch.closed() && ch.size() == 0) closed = true;
  }
  bool until(OutputChannel& ch, const std::string& needle) {
    return wait_until([&] {
      take(ch);
      return text.find(needle) != std::string::npos;
    });
  }
  bool until_closed(OutputChannel& ch) {
    return wait_until([&] {
      take(ch);
      return closed;
    });
  }
};

std::optional<PtyExit> wait_exit(PtyStart& s, std::chrono::milliseconds limit = 20000ms) {
  return s.exit.wait_blocking(limit);
}

// With an end requested, the reaper checks every 50 ms (virtual) that the
// program's processes are gone before it publishes the exit; killed ones
// can take a moment to finish dying. Moves the clock along meanwhile.
std::optional<PtyExit> wait_exit_advancing(PtyStart& s, std::chrono::nanoseconds* advanced = nullptr) {
  std::optional<PtyExit> exit;
  std::chrono::nanoseconds total{0};
  wait_until([&] {
    exit = s.exit.wait_blocking(5ms);
    if (!exit) {
      vclock().advance(50ms);
      total += 50ms;
    }
    return exit.has_value();
  });
  if (advanced) *advanced = total;
  return exit;
}

// Starts bash with `script` and waits for it to print "ready".
PtyStart start_ready(const std::string& script, Output& out, bool virtual_clock = false) {
  auto r = spawn_session_program(bash(script), context(virtual_clock));
  if (!r.ok()) throw std::runtime_error(r.error().text());
  if (!out.until(r->output, "ready")) throw std::runtime_error("no ready: " + out.text);
  return std::move(*r);
}

bool send(PtyStart& s, PtyCommand c) { return s.control.send_blocking(std::move(c)); }

std::optional<bool> close_console(PtyStart& s) {
  auto [tx, rx] = brisel::runtime::oneshot<bool>();
  if (!send(s, PtyCommand{PtyCommand::CloseConsole{std::move(tx)}})) return std::nullopt;
  return rx.wait_blocking(20000ms);
}

pid_t number_after(const std::string& text, const std::string& key) {
  return static_cast<pid_t>(std::stol(text.substr(text.find(key) + key.size())));
}

// Whether a reaper thread of this process sleeps (clock_nanosleep) rather
// than waits for its program.
bool reaper_pauses() {
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm"), call(t.path() / "syscall");
    std::string name, nr;
    std::getline(comm, name);
    call >> nr;
    if (name == "pty-reaper" && nr == std::to_string(SYS_clock_nanosleep)) return true;
  }
  return false;
}

class PtySession : public ::testing::Test {
 protected:
  // Every deadline of a virtual-clock test lies behind it afterwards.
  void TearDown() override { vclock().advance(1h); }
  brisel::testkit::TempHome home;
};

}  // namespace

TEST_F(PtySession, BashGetsTheChildEnvironmentAndFolder) {
  brisel::testkit::TempDir dir;
  auto spec = bash("env; echo folder=$(pwd); echo __END__");
  spec.cwd = dir.path().string();
  spec.env = {{"MY_VAR", "mine"}};
  auto ctx = context();
  ctx.env.base.emplace_back("CLAUDE_CODE_SESSION_ID", "outer");
  ctx.env.base.emplace_back("BRISEL_RUNNER_SECRET", "s3cret");
  ctx.env.base.emplace_back("BRISEL_HOME_USER", "");
  ctx.env.user_home = std::optional<std::string>{};
  ctx.env.bus_command_dir = "/opt/brisel-bus";
  auto started = spawn_session_program(spec, ctx);
  ASSERT_TRUE(started.ok()) << started.error().text();
  Output out;
  ASSERT_TRUE(out.until(started->output, "__END__")) << out.text;
  for (auto* want : {"TERM=xterm-256color\r\n", "COLORTERM=truecolor\r\n", "MY_VAR=mine\r\n", "PATH=/opt/brisel-bus:"})
    EXPECT_NE(out.text.find(want), std::string::npos) << want;
  for (auto* gone : {"CLAUDE_CODE_SESSION_ID", "BRISEL_RUNNER_SECRET", "BRISEL_HOME=", "BRISEL_HOME_USER"})
    EXPECT_EQ(out.text.find(gone), std::string::npos) << gone;
  EXPECT_NE(out.text.find("folder=" + std::filesystem::canonical(dir.path()).string()), std::string::npos);

  // The exit comes first, the end of output after it.
  EXPECT_TRUE(out.until_closed(started->output));
  EXPECT_TRUE(started->exit.ready());
  auto exit = wait_exit(*started);
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, (PtyExit{0, true, false}));
  EXPECT_TRUE(started->pid);
  EXPECT_EQ(started->launch.program.substr(started->launch.program.rfind('/')), "/bash");
  EXPECT_EQ(started->launch.args, spec.args);
  EXPECT_EQ(started->launch.env_fingerprint.size(), 16u);
}

TEST_F(PtySession, FailedStartsGiveTheirTexts) {
  brisel::testkit::TempDir dir;
  auto plain = dir.path() / "plain";
  std::ofstream(plain) << "#!/bin/sh\n";
  ::chmod(plain.c_str(), 0644);
  struct Case {
    std::string program;
    std::optional<std::string> agent;
    std::string text;
  } cases[] = {
      {"/nonexistent/prog", std::nullopt, "spawn failed: spawn_command: No such file or directory"},
      {plain.string(), std::nullopt, "spawn failed: spawn_command: Permission denied"},
      {"no-such-prog-x1", std::nullopt, "no-such-prog-x1 is not installed on this runner (`no-such-prog-x1` is not on its PATH)"},
      {"no-such-claude", std::string("claude"), "Claude Code is not installed on this runner (`no-such-claude` is not on its PATH)"},
      {"no-such-codex", std::string("codex"), "Codex is not installed on this runner (`no-such-codex` is not on its PATH)"},
  };
  for (auto& c : cases) {
    ResolvedSpawn s;
    s.program = c.program;
    s.agent = c.agent;
    auto r = spawn_session_program(s, context());
    ASSERT_FALSE(r.ok()) << c.program;
    EXPECT_EQ(r.error().text(), c.text);
  }
  EXPECT_EQ(spawn_error_text("openpty", std::error_code(EMFILE, std::generic_category())).message,
            "openpty: too many open files: the runner has reached its limit (Too many open files)");
}

TEST_F(PtySession, OutputComesInBoundedChunksAndPushesBack) {
  constexpr std::size_t kTotal = 24 * 1024 * 1024;
  auto started = spawn_session_program(bash("head -c " + std::to_string(kTotal) + " /dev/zero"), context());
  ASSERT_TRUE(started.ok());
  // Nobody reads: the channel fills and the program is held up.
  ASSERT_TRUE(wait_until([&] { return started->output.size() == kQueueSize; }));
  EXPECT_FALSE(started->exit.ready());
  Output out;
  EXPECT_TRUE(out.until_closed(started->output));
  EXPECT_EQ(out.text.size(), kTotal);
  EXPECT_LE(out.largest, kChunkMax);
  EXPECT_GE(out.chunks, kTotal / kChunkMax);
  auto exit = wait_exit(*started);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success);
}

TEST_F(PtySession, ResizeReachesTheProgram) {
  auto spec = bash("stty size; trap 'stty size; exit 3' WINCH; echo ready; while :; do sleep 0.05; done");
  spec.cols = 90;
  spec.rows = 30;
  auto started = spawn_session_program(spec, context());
  ASSERT_TRUE(started.ok());
  Output out;
  ASSERT_TRUE(out.until(started->output, "ready"));
  EXPECT_NE(out.text.find("30 90"), std::string::npos);
  ASSERT_TRUE(send(*started, PtyCommand{PtyCommand::Resize::of(120, 40)}));
  EXPECT_TRUE(out.until(started->output, "40 120")) << out.text;
  auto exit = wait_exit(*started);
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, (PtyExit{3, false, false}));
}

TEST_F(PtySession, InputReachesTheProgramAndQueryIsEmpty) {
  auto started = spawn_session_program(bash("read line; echo got:$line"), context());
  ASSERT_TRUE(started.ok());
  ASSERT_TRUE(send(*started, PtyCommand{PtyCommand::Input{"hello\r"}}));
  Output out;
  EXPECT_TRUE(out.until(started->output, "got:hello"));
  auto [tx, rx] = brisel::runtime::oneshot<ConsoleQueryAnswer>();
  send(*started, PtyCommand{PtyCommand::Query{std::move(tx)}});
  EXPECT_TRUE(wait_exit(*started));
  auto answer = rx.wait_blocking(20000ms);
  if (answer) {  // the thread may have stopped before the query came
    ASSERT_TRUE(answer->ok());
    EXPECT_FALSE(answer->value());
  }
}

TEST_F(PtySession, AProgramThatDoesNotReadHoldsUpNoCommand) {
  Output out;
  auto started = start_ready("stty raw -echo; echo ready; exec sleep 1000", out);
  // Far more input than the terminal holds; the program never reads it.
  for (int i = 0; i < 200; ++i) ASSERT_FALSE(started.control.try_send(PtyCommand{PtyCommand::Input{std::string(8192, 'x')}}));
  auto closed = close_console(started);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(*closed);
  send(started, PtyCommand{PtyCommand::Kill{}});
  auto exit = wait_exit(started);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 128u + SIGKILL);
}

TEST_F(PtySession, CloseGracefullyWaitsTenSecondsFromTheStart) {
  Output out;
  auto started = start_ready("echo ready; exec sleep 1000", out, true);
  vclock().advance(2s);
  EXPECT_EQ(close_console(started), true);
  EXPECT_EQ(started.console_closed_at->load(), kCloseScheduled);
  // A second close keeps the first deadline.
  EXPECT_EQ(close_console(started), false);
  vclock().advance(7s);
  EXPECT_EQ(started.console_closed_at->load(), kCloseScheduled);
  EXPECT_FALSE(started.exit.ready());
  vclock().advance(1s);
  ASSERT_TRUE(wait_until([&] { return started.console_closed_at->load() != kCloseScheduled; }));
  EXPECT_EQ(started.console_closed_at->load(), brisel::runtime::now_ms(vclock()));
  // The hang-up ends the program.
  auto exit = wait_exit_advancing(started);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 128u + SIGHUP);
  EXPECT_TRUE(out.until_closed(started.output));
  EXPECT_EQ(started.ended_at->load(), 0u);
}

TEST_F(PtySession, CloseGracefullyLateClosesAtOnce) {
  Output out;
  auto started = start_ready("echo ready; exec sleep 1000", out, true);
  vclock().advance(30s);
  EXPECT_EQ(close_console(started), true);
  EXPECT_TRUE(wait_until([&] { auto v = started.console_closed_at->load(); return v != 0 && v != kCloseScheduled; }));
  EXPECT_TRUE(wait_exit_advancing(started));
}

TEST_F(PtySession, EndNowLeavesABackstopThreeSecondsAfterTheClose) {
  // Survives the hang-up, so only the backstop ends it.
  Output out;
  auto started = start_ready("trap '' HUP; echo ready; while :; do sleep 0.05; done", out, true);
  ASSERT_TRUE(send(started, PtyCommand{PtyCommand::End{}}));
  ASSERT_TRUE(wait_until([&] { auto v = started.console_closed_at->load(); return v != 0 && v != kCloseScheduled; }));
  EXPECT_TRUE(out.until_closed(started.output));
  EXPECT_FALSE(started.exit.ready());
  vclock().advance(2900ms);
  EXPECT_FALSE(started.exit.wait_blocking(100ms));
  EXPECT_EQ(started.ended_at->load(), 0u);
  vclock().advance(100ms);
  auto exit = wait_exit(started);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 128u + SIGKILL);
  EXPECT_TRUE(wait_until([&] { return started.ended_at->load() != 0; }));
}

TEST_F(PtySession, EndAfterCloseWaitsForTheCloseDeadline) {
  Output out;
  auto started = start_ready("trap '' HUP; echo ready; while :; do sleep 0.05; done", out, true);
  vclock().advance(1s);
  EXPECT_EQ(close_console(started), true);  // due at start + 10 s
  vclock().advance(1s);
  ASSERT_TRUE(send(started, PtyCommand{PtyCommand::End{}}));  // backstop at start + 13 s
  auto closed_seen = [&] { auto v = started.console_closed_at->load(); return v != 0 && v != kCloseScheduled; };
  vclock().advance(8s);
  ASSERT_TRUE(wait_until(closed_seen));
  vclock().advance(2900ms);
  EXPECT_FALSE(started.exit.wait_blocking(100ms));
  vclock().advance(100ms);
  std::chrono::nanoseconds grace{0};
  auto exit = wait_exit_advancing(started, &grace);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 128u + SIGKILL);
  EXPECT_LT(grace, 6s);  // killed by the backstop, not by the job's grace
}

TEST_F(PtySession, ReleaseVoidsThePendingBackstop) {
  Output out;
  auto started = start_ready("trap '' HUP; echo ready; while :; do sleep 0.05; done", out, true);
  ASSERT_TRUE(send(started, PtyCommand{PtyCommand::End{}}));
  ASSERT_TRUE(send(started, PtyCommand{PtyCommand::Release{}}));
  // The release is carried out once a later command is answered.
  ASSERT_TRUE(close_console(started).has_value());
  vclock().advance(5s);
  EXPECT_FALSE(started.exit.wait_blocking(300ms));
  EXPECT_EQ(started.ended_at->load(), 0u);
  send(started, PtyCommand{PtyCommand::Kill{}});
  EXPECT_TRUE(wait_exit_advancing(started));
}

TEST_F(PtySession, KillEndsTheWholeTreeAtOnce) {
  Output out;
  auto started = start_ready("sleep 1000 & echo child=$!; echo ready; wait", out);
  auto child = brisel::platform::Pidfd::open(number_after(out.text, "child="));
  ASSERT_TRUE(child.ok());
  send(started, PtyCommand{PtyCommand::Kill{}});
  auto exit = wait_exit(started);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 128u + SIGKILL);
  EXPECT_TRUE(child->wait_ended(20000ms));
}

namespace {

// A program (on the virtual clock) with a background child that ignores
// the hang-up, as a process that detached from the console would outlive
// its close; answers the child once nohup has made way for sleep.
std::optional<brisel::platform::Pidfd> start_with_leftover(std::optional<PtyStart>& started, Output& out) {
  const char* script = "nohup sleep 1000 >/dev/null 2>&1 & echo child=$!; echo ready; exec sleep 1000";
  auto r = spawn_session_program(bash(script), context(true));
  if (!r.ok()) return std::nullopt;
  started.emplace(std::move(*r));
  if (!out.until(started->output, "ready")) return std::nullopt;
  auto child = brisel::platform::Pidfd::open(number_after(out.text, "child="));
  if (!child.ok()) return std::nullopt;
  if (!wait_until([&] { return brisel::platform::process_image_name(child->pid()) == std::string("sleep"); }))
    return std::nullopt;
  return std::move(*child);
}

}  // namespace

TEST_F(PtySession, ABackgroundChildDiesWithARequestedEndOnly) {
  for (bool requested : {true, false}) {
    std::optional<PtyStart> started;
    Output out;
    auto child = start_with_leftover(started, out);
    ASSERT_TRUE(child);
    if (requested) {
      auto program = brisel::platform::Pidfd::open(static_cast<pid_t>(*started->pid));
      ASSERT_TRUE(program.ok());
      vclock().advance(10s);
      EXPECT_EQ(close_console(*started), true);
      // The program goes with the hang-up; the child gets 6 s to end by
      // itself before the job is killed, and only then is the exit published.
      ASSERT_TRUE(program->wait_ended(20000ms));
      EXPECT_TRUE(child->running());
      EXPECT_FALSE(started->exit.ready());
      std::chrono::nanoseconds grace{0};
      auto exit = wait_exit_advancing(*started, &grace);
      EXPECT_GE(grace, 6s);
      EXPECT_EQ(exit->code, 128u + SIGHUP);
      EXPECT_TRUE(child->wait_ended(20000ms));
    } else {
      // The program ends by itself; nobody asked for the end.
      send(*started, PtyCommand{PtyCommand::Input{""}});
      auto program = brisel::platform::Pidfd::open(static_cast<pid_t>(*started->pid));
      ASSERT_TRUE(program.ok());
      program->signal(SIGTERM);
      ASSERT_TRUE(wait_exit(*started));
      EXPECT_TRUE(out.until_closed(started->output));
      vclock().advance(10s);
      EXPECT_FALSE(child->wait_ended(300ms));
      child->signal(SIGKILL);
    }
  }
}

TEST_F(PtySession, ALeftoverChildThatDiesEndsTheGraceWithoutTheClockMoving) {
  std::optional<PtyStart> started;
  Output out;
  auto child = start_with_leftover(started, out);
  ASSERT_TRUE(child);
  auto program = brisel::platform::Pidfd::open(static_cast<pid_t>(*started->pid));
  ASSERT_TRUE(program.ok());
  vclock().advance(10s);
  EXPECT_EQ(close_console(*started), true);
  ASSERT_TRUE(program->wait_ended(20000ms));
  EXPECT_FALSE(started->exit.ready());
  // The reaper took the program and pauses between looks at the child. The
  // child goes by other hands; the virtual clock stays where it is.
  ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(*started->pid)); }));
  ASSERT_TRUE(wait_until(reaper_pauses));
  EXPECT_FALSE(started->exit.ready());
  child->signal(SIGKILL);
  auto exit = wait_exit(*started);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 128u + SIGHUP);
}
