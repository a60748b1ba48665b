#include "platform/fs_modes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brisel::platform {

namespace {
std::error_code last_error() { return std::error_code(errno, std::system_category()); }
}  // namespace

int open_owner_only(const std::filesystem::path& path, OpenMode mode, std::error_code& ec) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  flags |= mode == OpenMode::CreateNew ? O_EXCL : O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ec = last_error();
  } else {
    ec.clear();
  }
  return fd;
}

std::error_code restrict_mode_to_owner(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  mode_t narrowed = st.st_mode & 07700;
  if (narrowed == (st.st_mode & 07777)) return {};
  if (::chmod(path.c_str(), narrowed) != 0) return last_error();
  return {};
}

std::error_code write_all(int fd, const void* data, std::size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace brisel::platform
