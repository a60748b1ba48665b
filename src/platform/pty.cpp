#include "platform/pty.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace brisel::platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

Result<PtyPair, std::error_code> open_pty(std::uint16_t cols, std::uint16_t rows) {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return err(last_error());
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return err(last_error());
  char name[128];
  if (int e = ::ptsname_r(master.get(), name, sizeof name); e != 0) return err(std::error_code(e, std::generic_category()));
  UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) return err(last_error());
  // Programs get UTF-8 aware line editing (erase removes a whole character).
  termios t{};
  if (::tcgetattr(slave.get(), &t) == 0) {
    t.c_iflag |= IUTF8;
    ::tcsetattr(slave.get(), TCSANOW, &t);
  }
  set_window_size(master.get(), cols, rows);
  int fl = ::fcntl(master.get(), F_GETFL);
  if (fl < 0 || ::fcntl(master.get(), F_SETFL, fl | O_NONBLOCK) < 0) return err(last_error());
  return PtyPair{std::move(master), std::move(slave)};
}

bool set_window_size(int fd, std::uint16_t cols, std::uint16_t rows) {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  return ::ioctl(fd, TIOCSWINSZ, &ws) == 0;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> window_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return std::make_pair(ws.ws_col, ws.ws_row);
}

Result<EventFd, std::error_code> EventFd::create() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return err(last_error());
  return EventFd(UniqueFd(fd));
}

void EventFd::signal() const {
  std::uint64_t one = 1;
  // A full counter already wakes every poller; nothing else can fail here.
  [[maybe_unused]] auto n = ::write(fd_.get(), &one, sizeof one);
}

void EventFd::drain() const {
  std::uint64_t v;
  [[maybe_unused]] auto n = ::read(fd_.get(), &v, sizeof v);
}

namespace {

// Runs in the forked child: only async-signal-safe calls from here on; it
// never returns (exec or _exit).
void child_main(int slave, int report, const char* path, char* const* argv, char* const* envp,
                             const char* cwd) {
  auto fail = [report]() {
    int e = errno;
    [[maybe_unused]] auto n = ::write(report, &e, sizeof e);
    ::_exit(127);
  };
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
  if (::setsid() < 0) fail();
  if (::ioctl(slave, TIOCSCTTY, 0) < 0) fail();
  for (int fd = 0; fd < 3; ++fd) {
    if (::dup2(slave, fd) < 0) fail();
  }
  if (slave > 2) ::close(slave);
  if (cwd[0] != '\0' && ::chdir(cwd) < 0) fail();
  // Nothing of this process's other descriptors reaches the program; the
  // report pipe closes by itself when exec succeeds.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(path, argv, envp);
  fail();
}

}  // namespace

Result<SpawnedChild, std::error_code> spawn_on_pty(int slave, const ChildSpec& spec) {
  // Everything the child needs is built before the fork.
  std::vector<char*> argv;
  for (auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : spec.envp) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return err(last_error());
  UniqueFd report_read(pipefd[0]);
  UniqueFd report_write(pipefd[1]);

  pid_t pid = ::fork();
  if (pid < 0) return err(last_error());
  if (pid == 0) child_main(slave, report_write.get(), spec.path.c_str(), argv.data(), envp.data(), spec.cwd.c_str());
  report_write.reset();

  // The child is ours and not yet reaped, so its id cannot have been reused.
  auto handle = Pidfd::open(pid);

  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report_read.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);

  auto reap = [pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  if (n > 0) {
    reap();
    return err(std::error_code(child_errno, std::generic_category()));
  }
  if (!handle) {
    // Without a handle the program could never be signalled safely: stop it
    // now, while its id is still reserved for us.
    ::kill(pid, SIGKILL);
    reap();
    return err(handle.error());
  }
  return SpawnedChild{std::move(*handle)};
}

}  // namespace brisel::platform
