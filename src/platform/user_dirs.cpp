#include "platform/user_dirs.hpp"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/process_env.hpp"

namespace brisel::platform {

namespace fs = std::filesystem;

std::optional<fs::path> account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
  if (!found->pw_dir || found->pw_dir[0] == '\0') return std::nullopt;
  return fs::path(found->pw_dir);
}

std::optional<fs::path> profile_dir() {
  if (auto home = env_nonempty("HOME")) return fs::path(*home);
  return account_home();
}

Result<fs::path> runtime_dir() {
  if (auto dir = env_nonempty("XDG_RUNTIME_DIR")) return fs::path(*dir);
  fs::path dir = "/tmp/brisel-" + std::to_string(getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return err("cannot create " + dir.string() + ": " + std::strerror(errno));
  }
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) {
    return err("cannot read " + dir.string() + ": " + std::strerror(errno));
  }
  // Someone else may have made the folder first: it must be ours and private.
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    return err(dir.string() + " is not a private folder of this user");
  }
  return dir;
}

std::optional<std::string> host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return std::string(buf);
}

}  // namespace brisel::platform
