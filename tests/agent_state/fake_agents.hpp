#pragma once
// Starts the fake agent programs (tests/fixtures/agents) as child processes
// in a folder with an environment of the test's choosing, and waits until
// they have written their files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace brisel::agent_state::testing {

class FakeAgent {
 public:
  // `program` is "claude" or "codex". Ends the child when destroyed.
  FakeAgent(const std::string& program, const std::filesystem::path& cwd, std::map<std::string, std::string> env,
            std::vector<std::string> args = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::filesystem::create_directories(cwd);
    const std::string exe = (std::filesystem::path(FAKE_AGENTS_BIN) / program).string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    // Generous: the machine may be loaded.
    pollfd p{stdout_, POLLIN, 0};
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.find("ready\n") == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("fake agent did not start");
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[64];
      ssize_t n = ::read(stdout_, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("fake agent ended early");
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;
  ~FakeAgent() { end(); }

  pid_t pid() const { return pid_; }
  // Ends it at once, leaving its files behind as a crash would.
  void kill_hard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(stdin_);
    ::close(stdout_);
    pid_ = -1;
  }
  // Closes its input and reaps it; it removes its session record first.
  void end() {
    if (pid_ <= 0) return;
    ::close(stdin_);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ::usleep(10'000);
    }
    ::close(stdout_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

}  // namespace brisel::agent_state::testing
