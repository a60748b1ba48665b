#include "agent_state/codex/writer_locks.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "agent_state/codex/home.hpp"
#include "agent_state/codex/rollouts.hpp"
#include "config_common/unicode_text.hpp"
#include "platform/unique_fd.hpp"

namespace brisel::agent_state::codex_state {

namespace {

enum class Probe { Taken, HeldElsewhere, Failed };

// Takes a lock without waiting, both as an exclusive whole-file flock and
// as an open-file record lock over the whole file: a writer may hold either
// kind, and the two kinds do not see each other on Linux. The file is open
// for reading only, so the record lock is a read lock, which a writer's
// lock refuses all the same.
Probe try_lock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Probe::HeldElsewhere : Probe::Failed;
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    int e = errno;
    ::flock(fd, LOCK_UN);
    return (e == EAGAIN || e == EACCES) ? Probe::HeldElsewhere : Probe::Failed;
  }
  return Probe::Taken;
}

void release(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &fl);
  ::flock(fd, LOCK_UN);
}

platform::UniqueFd open_read(const fs::path& p) {
  return platform::UniqueFd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
}

}  // namespace

std::optional<std::set<std::string>> writer_locked_threads(const fs::path& home) {
  const fs::path folder = writer_locks_dir(home);
  auto coord = open_read(folder / ".coordination.lock");
  if (!coord || try_lock(coord.get()) != Probe::Taken) return std::nullopt;
  DIR* d = ::opendir(folder.c_str());
  if (!d) {
    release(coord.get());
    return std::nullopt;
  }
  std::set<std::string> held;
  bool failed = false;
  while (auto* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!config_common::text::valid_utf8(name) || name.size() < 5 || !name.ends_with(".lock")) continue;
    std::string_view id = name.substr(0, name.size() - 5);
    if (!is_uuid(id)) continue;
    auto fd = open_read(folder / std::string(name));
    if (!fd) continue;
    switch (try_lock(fd.get())) {
      case Probe::Taken: release(fd.get()); break;
      case Probe::HeldElsewhere: held.emplace(id); break;
      case Probe::Failed: failed = true; break;
    }
    if (failed) break;
  }
  ::closedir(d);
  release(coord.get());
  if (failed) return std::nullopt;
  return held;
}

}  // namespace brisel::agent_state::codex_state
