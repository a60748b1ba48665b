#pragma once
// Pseudo-terminals: a master/slave pair with a window size, a program
// started as the leader of a new session with the slave as its controlling
// terminal, and an eventfd to wake threads that poll the master.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/pidfd.hpp"
#include "platform/unique_fd.hpp"
#include "runtime/result.hpp"

namespace brisel::platform {

struct PtyPair {
  UniqueFd master;  // non-blocking, close-on-exec
  UniqueFd slave;   // close-on-exec; the child gets it as fds 0 to 2
};

// Opens a pair with the given size (pixel sizes 0).
Result<PtyPair, std::error_code> open_pty(std::uint16_t cols, std::uint16_t rows);
// Sets the window size of a terminal (the program gets SIGWINCH).
bool set_window_size(int fd, std::uint16_t cols, std::uint16_t rows);
// Reads a terminal's size as {cols, rows}.
std::optional<std::pair<std::uint16_t, std::uint16_t>> window_size(int fd);

// A counter that wakes poll(): signal() makes it readable, drain() resets it.
class EventFd {
 public:
  static Result<EventFd, std::error_code> create();
  int fd() const { return fd_.get(); }
  void signal() const;
  void drain() const;

 private:
  explicit EventFd(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

struct ChildSpec {
  std::string path;                // the executable to run, as execve takes it
  std::vector<std::string> argv;   // argv[0] first
  std::vector<std::string> envp;   // "NAME=value", the whole environment
  std::string cwd;                 // empty: the current folder
};

struct SpawnedChild {
  Pidfd process;  // held from the start; the only way this child is signalled
};

// Starts the child on `slave`: a new session (setsid) with the slave as its
// controlling terminal, default signal handling, nothing else inherited. A
// failure before or at exec (a missing program, a folder that cannot be
// entered) comes back through a close-on-exec pipe as the error, and the
// child is reaped; nothing keeps running.
Result<SpawnedChild, std::error_code> spawn_on_pty(int slave, const ChildSpec& spec);

}  // namespace brisel::platform
