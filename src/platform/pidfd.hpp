#pragma once
// Process handles. A pidfd names one process for good: once the process is
// gone a signal through it fails instead of reaching whatever process got
// the id next. Every process this program signals is signalled this way.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>

#include "platform/unique_fd.hpp"
#include "runtime/result.hpp"

namespace brisel::platform {

// How a waited-for child ended.
struct ChildExit {
  int code = 0;                  // exit status when it exited
  std::optional<int> signal;     // the signal that ended it, if any
};

class Pidfd {
 public:
  // Opens a handle on the process `pid`. Failure: the process is gone
  // (ESRCH) or may not be opened.
  static Result<Pidfd, std::error_code> open(pid_t pid);

  Pidfd(Pidfd&&) noexcept = default;
  Pidfd& operator=(Pidfd&&) noexcept = default;

  pid_t pid() const { return pid_; }
  int fd() const { return fd_.get(); }

  // Sends `sig` to the process; false when it could not be sent (it is gone,
  // or we may not signal it).
  bool signal(int sig) const;
  // True while the process has not ended (zero-time check).
  bool running() const;
  // Waits up to `timeout` for the process to end; true when it has.
  bool wait_ended(std::chrono::milliseconds timeout) const;
  // Reaps the process, which must be a child of this one; blocks until it
  // ends. Interrupted waits are retried.
  Result<ChildExit, std::error_code> wait_child() const;

 private:
  Pidfd(UniqueFd fd, pid_t pid) : fd_(std::move(fd)), pid_(pid) {}
  UniqueFd fd_;
  pid_t pid_ = 0;
};

}  // namespace brisel::platform
