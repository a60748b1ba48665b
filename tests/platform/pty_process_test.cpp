// The Linux stand-ins for the pseudo console, process handles and jobs,
// with real programs.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/pidfd.hpp"
#include "platform/proc_info.hpp"
#include "platform/process_job.hpp"
#include "platform/pty.hpp"
#include <boost/asio/use_future.hpp>

#include "testkit/testkit.hpp"

using namespace brisel::platform;
using brisel::testkit::wait_until;

namespace {

ChildSpec shell(const std::string& script) {
  ChildSpec s;
  s.path = "/bin/sh";
  s.argv = {"sh", "-c", script};
  s.envp = {"PATH=/usr/bin:/bin", "TERM=xterm-256color"};
  return s;
}

// Reads the master until `needle` shows up (or the limit passes).
std::string read_until(int master, const std::string& needle) {
  std::string got;
  wait_until([&] {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got.find(needle) != std::string::npos;
  });
  return got;
}

}  // namespace

TEST(Pty, ProgramRunsAsSessionLeaderOnTheTerminalWithItsSize) {
  auto pair = open_pty(100, 30);
  ASSERT_TRUE(pair.ok());
  auto child = spawn_on_pty(pair->slave.get(), shell("stty size; tty; echo done"));
  ASSERT_TRUE(child.ok()) << child.error().message();
  auto out = read_until(pair->master.get(), "done");
  EXPECT_NE(out.find("30 100"), std::string::npos) << out;
  EXPECT_NE(out.find("/dev/pts/"), std::string::npos) << out;  // a controlling terminal
  auto exit = child->process.wait_child();
  ASSERT_TRUE(exit.ok());
  EXPECT_EQ(exit->code, 0);
  EXPECT_FALSE(exit->signal);
}

TEST(Pty, ResizeReachesTheProgram) {
  auto pair = open_pty(80, 24);
  ASSERT_TRUE(pair.ok());
  auto child = spawn_on_pty(pair->slave.get(), shell("trap 'stty size; exit 0' WINCH; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(child.ok());
  read_until(pair->master.get(), "ready");
  ASSERT_TRUE(set_window_size(pair->master.get(), 132, 50));
  auto out = read_until(pair->master.get(), "50 132");
  EXPECT_NE(out.find("50 132"), std::string::npos) << out;
  EXPECT_TRUE(child->process.wait_child().ok());
}

TEST(Pty, ExecFailuresComeBackAsErrors) {
  brisel::testkit::TempDir dir;
  std::string plain = (dir.path() / "not-executable").string();
  { std::FILE* f = std::fopen(plain.c_str(), "w"); std::fputs("#!/bin/sh\n", f); std::fclose(f); }
  struct Case {
    const char* path;
    const char* cwd;
    int err;
  } cases[] = {
      {"/nonexistent/program", "", ENOENT},
      {"/bin/sh", "/nonexistent/folder", ENOENT},
      {plain.c_str(), "", EACCES},
  };
  for (auto& c : cases) {
    auto pair = open_pty(80, 24);
    ASSERT_TRUE(pair.ok());
    ChildSpec s = shell("true");
    s.path = c.path;
    s.cwd = c.cwd;
    auto child = spawn_on_pty(pair->slave.get(), s);
    ASSERT_FALSE(child.ok()) << c.path;
    EXPECT_EQ(child.error().value(), c.err) << c.path;
  }
}

TEST(Pidfd, SignalsOnlyTheProcessItNames) {
  auto pair = open_pty(80, 24);
  ASSERT_TRUE(pair.ok());
  auto child = spawn_on_pty(pair->slave.get(), shell("exec sleep 1000"));
  ASSERT_TRUE(child.ok());
  EXPECT_TRUE(child->process.running());
  EXPECT_TRUE(child->process.signal(SIGTERM));
  auto exit = child->process.wait_child();
  ASSERT_TRUE(exit.ok());
  EXPECT_EQ(exit->signal, SIGTERM);
  EXPECT_FALSE(child->process.running());
  // Once reaped, the handle reaches nothing, whoever gets the id next.
  EXPECT_FALSE(child->process.signal(SIGTERM));

  EXPECT_FALSE(Pidfd::open(0).ok());
}

TEST(ProcessJob, ReachesTheWholeSessionButNotWhatBrokeAway) {
  auto pair = open_pty(80, 24);
  ASSERT_TRUE(pair.ok());
  auto child = spawn_on_pty(pair->slave.get(),
                            shell("sleep 1000 & echo member=$!; setsid sleep 1000 & echo away=$!; echo ready; wait"));
  ASSERT_TRUE(child.ok());
  auto out = read_until(pair->master.get(), "ready");
  auto job = ProcessJob::of_session_leader(child->process);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->session_id(), child->process.pid());
  auto pid_after = [&](const std::string& key) {
    auto at = out.find(key);
    return static_cast<pid_t>(std::stol(out.substr(at + key.size())));
  };
  auto member = Pidfd::open(pid_after("member="));
  auto away = Pidfd::open(pid_after("away="));
  ASSERT_TRUE(member.ok());
  ASSERT_TRUE(away.ok());
  // The shell and its sleep; the process that started its own session is out.
  EXPECT_TRUE(wait_until([&] { return job->active_processes() == std::optional<std::size_t>(2); }));

  job->terminate();
  EXPECT_TRUE(member->wait_ended(std::chrono::seconds(20)));
  auto exit = child->process.wait_child();
  ASSERT_TRUE(exit.ok());
  EXPECT_EQ(exit->signal, SIGKILL);
  EXPECT_TRUE(away->running());
  away->signal(SIGKILL);
}

TEST(ProcessJob, KillOnCloseDecidesWhetherMembersOutliveTheJob) {
  for (bool armed : {false, true}) {
    auto pair = open_pty(80, 24);
    ASSERT_TRUE(pair.ok());
    auto child = spawn_on_pty(pair->slave.get(), shell("sleep 1000 & echo member=$!; echo ready; wait"));
    ASSERT_TRUE(child.ok());
    auto out = read_until(pair->master.get(), "ready");
    auto member = Pidfd::open(static_cast<pid_t>(std::stol(out.substr(out.find("member=") + 7))));
    ASSERT_TRUE(member.ok());
    {
      auto job = ProcessJob::of_session_leader(child->process);
      ASSERT_TRUE(job);
      job->set_kill_on_close(armed);
    }
    if (armed) {
      EXPECT_TRUE(member->wait_ended(std::chrono::seconds(20)));
    } else {
      EXPECT_TRUE(member->running());
      member->signal(SIGKILL);
      child->process.signal(SIGKILL);
    }
    EXPECT_TRUE(child->process.wait_child().ok());
  }
}

TEST(ProcInfo, ReadsStatImageAndStartTime) {
  auto st = parse_proc_stat("42 (a b) c) S 1 40 41 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 12345 0 0");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->pid, 42);
  EXPECT_EQ(st->state, 'S');
  EXPECT_EQ(st->ppid, 1);
  EXPECT_EQ(st->pgrp, 40);
  EXPECT_EQ(st->session, 41);
  EXPECT_EQ(st->start_ticks, 12345u);
  EXPECT_FALSE(parse_proc_stat("garbage"));

  auto self = read_proc_stat(::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->pid, ::getpid());
  EXPECT_EQ(process_image_name(::getpid()), std::string("platform_tests"));
  auto started = process_start_unix_ms(::getpid());
  ASSERT_TRUE(started);
  auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  EXPECT_LE(*started, now + 1000);
  EXPECT_GT(*started + 3'600'000, now);
}
