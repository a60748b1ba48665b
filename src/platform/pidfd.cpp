#include "platform/pidfd.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace brisel::platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

Result<Pidfd, std::error_code> Pidfd::open(pid_t pid) {
  if (pid <= 0) return err(std::error_code(ESRCH, std::generic_category()));
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return err(last_error());
  return Pidfd(UniqueFd(fd), pid);
}

bool Pidfd::signal(int sig) const {
  if (!fd_) return false;
  return ::syscall(SYS_pidfd_send_signal, fd_.get(), sig, nullptr, 0) == 0;
}

bool Pidfd::running() const { return !wait_ended(std::chrono::milliseconds(0)); }

bool Pidfd::wait_ended(std::chrono::milliseconds timeout) const {
  if (!fd_) return true;
  pollfd p{fd_.get(), POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r < 0 && errno == EINTR) continue;
    // A failed poll cannot tell: count the process as running.
    return r > 0;
  }
}

Result<ChildExit, std::error_code> Pidfd::wait_child() const {
  siginfo_t info{};
  for (;;) {
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_.get()), &info, WEXITED) == 0) break;
    if (errno == EINTR) continue;
    return err(last_error());
  }
  ChildExit e;
  if (info.si_code == CLD_EXITED) {
    e.code = info.si_status;
  } else {
    e.signal = info.si_status;
  }
  return e;
}

}  // namespace brisel::platform
