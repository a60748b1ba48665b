#include "runner/state/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace brisel::runner {

std::string StateReadError::message() const {
  switch (kind) {
    case Missing: return "no such file";
    case NotRegular: return "not a regular file";
    case TooLarge: return "larger than " + std::to_string(kStateFileLimit >> 20) + " MiB";
    case Unreadable: break;
  }
  return code.message();
}

Result<std::string, StateReadError> read_state_file(const std::filesystem::path& p, std::size_t limit) {
  auto fail = [](StateReadError::Kind k, int e) {
    return err(StateReadError{k, std::error_code(e, std::generic_category())});
  };
  // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(errno == ENOENT ? StateReadError::Missing : StateReadError::Unreadable, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(StateReadError::Unreadable, errno);
  // A folder fails as a read would; pipes, sockets and devices are never read.
  if (S_ISDIR(st.st_mode)) return fail(StateReadError::Unreadable, EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(StateReadError::NotRegular, EINVAL);
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(StateReadError::TooLarge, EFBIG);
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(StateReadError::Unreadable, errno);
    }
    if (n == 0) break;
    // The file may grow while it is read; the limit still holds.
    if (out.size() + static_cast<std::size_t>(n) > limit) return fail(StateReadError::TooLarge, EFBIG);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& p) {
  auto bad = p;
  bad += ".bad";
  std::error_code ec;
  std::filesystem::rename(p, bad, ec);
  if (ec) return err(ec);
  return bad;
}

}  // namespace brisel::runner
