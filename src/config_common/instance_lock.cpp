#include "config_common/instance_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>

#include "config_common/unicode_text.hpp"
#include "platform/user_dirs.hpp"

namespace brisel::config_common::instance_lock {

namespace fs = std::filesystem;

namespace {

// Names held by this process: a second open of the lock file would be a new
// open file description, which the kernel would not count as the same holder.
std::mutex g_held_mu;
std::set<std::string> g_held;

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// A whole-file write lock on the open file description (not the process),
// like flock, that can also be tested without being taken.
struct flock whole_file(short type) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  return fl;
}

std::optional<fs::path> lock_file(const fs::path& folder, std::string_view name) {
  auto dir = platform::runtime_dir();
  if (!dir) return std::nullopt;
  return *dir / lock_name(folder, name);
}

}  // namespace

std::string mutex_name_hash(const fs::path& folder) {
  std::string_view raw = folder.native();
  std::uint64_t h = 14695981039346656037ULL;
  auto feed = [&](unsigned char b) {
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    h ^= b;
    h *= 1099511628211ULL;
  };
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t at = pos;
    if (text::next_scalar(raw, pos)) {
      for (std::size_t i = at; i < pos; ++i) feed(static_cast<unsigned char>(raw[i]));
    } else {
      // Ill-formed bytes hash as U+FFFD, as a lossy conversion gives them.
      for (unsigned char b : std::string_view("\xEF\xBF\xBD")) feed(b);
    }
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string sanitise_name(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    std::size_t at = pos;
    auto c = text::next_scalar(name, pos);
    bool keep = c && ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') ||
                      (*c >= '0' && *c <= '9') || *c == '_' || *c == '.' || *c == '-');
    if (keep) {
      out.append(name.substr(at, pos - at));
    } else {
      out += '_';
    }
  }
  return out;
}

std::string lock_name(const fs::path& folder, std::string_view name) {
  return "brisel-" + mutex_name_hash(folder) + "-" + sanitise_name(name);
}

Result<std::optional<std::string>, std::error_code> acquire(const fs::path& folder,
                                                            std::string_view name) {
  std::string lname = lock_name(folder, name);
  std::lock_guard lk(g_held_mu);
  if (g_held.count(lname)) return std::optional<std::string>();
  auto dir = platform::runtime_dir();
  if (!dir) return err(std::make_error_code(std::errc::permission_denied));
  fs::path file = *dir / lname;
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return err(last_error());
  struct flock fl = whole_file(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    auto ec = last_error();
    ::close(fd);
    if (ec == std::errc::resource_unavailable_try_again || ec == std::errc::permission_denied) {
      return std::optional<std::string>();
    }
    return err(ec);
  }
  // The descriptor is never closed: the lock lasts until the process ends.
  g_held.insert(lname);
  return std::optional<std::string>(lname);
}

bool is_held(const fs::path& folder, std::string_view name) {
  std::string lname = lock_name(folder, name);
  {
    std::lock_guard lk(g_held_mu);
    if (g_held.count(lname)) return true;
  }
  auto file = lock_file(folder, name);
  if (!file) return false;
  int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Only asks: a lock taken here, however briefly, could make another
  // process's acquire fail for nothing.
  struct flock fl = whole_file(F_WRLCK);
  bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace brisel::config_common::instance_lock
