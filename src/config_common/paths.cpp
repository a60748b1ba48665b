#include "config_common/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "config_common/private_folder.hpp"
#include "config_common/safe_write.hpp"
#include "config_common/unicode_text.hpp"
#include "platform/process_env.hpp"
#include "platform/user_dirs.hpp"
#include "runtime/log.hpp"

namespace brisel::config_common::paths {

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

Result<fs::path> config_dir() {
  fs::path home;
  if (auto h = platform::env_nonempty("BRISEL_HOME")) {
    home = *h;
    if (!home.is_absolute()) {
      log::warn(kTarget,
                "BRISEL_HOME is a RELATIVE path — the config dir resolves against the current "
                "working directory, not an absolute home; use an absolute path for a service",
                {log::text("path", *h)});
    }
  } else if (auto profile = platform::profile_dir()) {
    home = *profile;
  } else {
    return err("cannot determine the home directory");
  }
  check_test_guard(home);
  fs::path folder = home / ".brisel";
  std::error_code ec;
  bool existed = fs::exists(fs::symlink_status(folder, ec));
  if (!existed) {
    // Parents as usual; the folder itself is private from the moment it exists.
    fs::create_directories(folder.parent_path().empty() ? fs::path(".") : folder.parent_path(), ec);
    if (!ec && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      ec = std::error_code(errno, std::system_category());
    }
    if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return err("cannot create " + folder.string() + ": " + ec.message());
    restrict_to_owner(folder, true);
  } else if (!fs::is_directory(folder, ec)) {
    return err("cannot create " + folder.string() + ": " +
               std::make_error_code(std::errc::file_exists).message());
  }
  for (const auto& f : {home, folder})
    if (auto why = unsafe_folder(f)) return err(std::move(*why));
  return folder;
}

std::optional<std::string> unsafe_folder(const fs::path& folder) {
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  if (st.st_uid != ::geteuid())
    return "the data folder " + folder.string() + " belongs to another user (uid " + std::to_string(st.st_uid) +
           "); it is not used, so that nobody else can read or replace this program's state and secrets";
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return "the data folder " + folder.string() +
           " can be written by other users; it is not used until only you can write there (chmod go-w " +
           folder.string() + ")";
  return std::nullopt;
}

fs::path edition_home(std::optional<std::string_view> override_home, const fs::path& base,
                      std::string_view edition) {
  if (override_home && !text::trim_white_space(*override_home).empty()) {
    return fs::path(std::string(*override_home));
  }
  return base / ".brisel" / std::string(edition);
}

std::optional<fs::path> endpoints_dir() {
  fs::path dir;
  if (auto e = platform::env_nonempty("BRISEL_ENDPOINTS")) {
    dir = *e;
  } else if (auto profile = platform::profile_dir()) {
    dir = *profile / ".brisel" / "endpoints";
  } else {
    return std::nullopt;
  }
  check_test_guard(dir);
  return dir;
}

namespace {
std::mutex g_user_home_mu;
bool g_user_home_set = false;
std::optional<fs::path> g_user_home;
}  // namespace

void export_home(const fs::path& home) {
  std::string home_text = home.string();
  if (text::trim_white_space(home_text).empty()) return;
  auto current = platform::env("BRISEL_HOME");
  auto current_user = platform::env("BRISEL_HOME_USER");
  std::optional<fs::path> own;
  if (current) {
    if (fs::path(*current).compare(home) == 0) {
      // Started by an instance that had already exported this home.
      if (current_user && !current_user->empty() && fs::path(*current_user).compare(home) != 0) {
        own = fs::path(*current_user);
      }
    } else {
      own = fs::path(*current);
    }
  }
  std::lock_guard lk(g_user_home_mu);
  if (!g_user_home_set) {
    g_user_home_set = true;
    g_user_home = own;
    ::setenv("BRISEL_HOME_USER", own ? own->c_str() : "", 1);
  }
  ::setenv("BRISEL_HOME", home_text.c_str(), 1);
}

std::optional<std::optional<fs::path>> user_home() {
  std::lock_guard lk(g_user_home_mu);
  if (!g_user_home_set) return std::nullopt;
  return g_user_home;
}

void check_test_guard(const fs::path& path) {
  auto guard = platform::env("BRISEL_TEST_GUARD");
  if (!guard || *guard != "1") return;
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  // The account's own home, whatever HOME says: a test sets HOME into its
  // temporary folder, which must not count as the user's home here.
  auto profile = platform::account_home();
  if (profile && is_within(*profile, temp)) {
    fatal("the temp dir " + temp.string() + " contains your home " + profile->string() +
          ", so no test home would be apart from it — set TMP/TEMP (TMPDIR on unix) to a real "
          "temp dir");
  }
  if (!is_within(path, temp)) {
    fatal("a test reached " + path.string() + " — give it its own home in a tempdir");
  }
}

std::optional<std::vector<std::string>> lexical_components(const fs::path& p) {
  std::vector<std::string> out;
  bool rooted = false;
  for (const auto& part : p) {
    std::string s = part.string();
    if (s.empty() || s == ".") continue;
    if (part == p.root_directory() && !rooted && out.empty()) {
      out.push_back("/");
      rooted = true;
      continue;
    }
    if (s == "..") {
      if (out.empty() || (rooted && out.size() == 1)) return std::nullopt;
      out.pop_back();
      continue;
    }
    out.push_back(std::move(s));
  }
  return out;
}

bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = lexical_components(path);
  auto f = lexical_components(folder);
  if (!p || !f || f->empty()) return false;
  if (p->size() < f->size()) return false;
  return std::equal(f->begin(), f->end(), p->begin());
}

std::optional<std::string> read_secret(const fs::path& folder) {
  fs::path file = folder / "secret";
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
    log::warn(kTarget,
              "the secret file can be read by other users; make it owner-only (chmod 600)",
              {log::text("path", file.string())});
  }
  std::string content;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!text::valid_utf8(content)) return std::nullopt;
  auto trimmed = text::trim_white_space(content);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<std::uint64_t, IoError> free_space(const fs::path& path) {
  fs::path at = path;
  std::error_code ec;
  for (;;) {
    if (!at.empty() && fs::exists(fs::symlink_status(at, ec))) break;
    if (!at.has_parent_path() || at.parent_path() == at) {
      return err(IoError::of(std::errc::no_such_file_or_directory, "no part of the path exists"));
    }
    at = at.parent_path();
  }
  struct statvfs sv{};
  if (::statvfs(at.c_str(), &sv) != 0) {
    return err(IoError::os(std::error_code(errno, std::system_category())));
  }
  return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
}

}  // namespace brisel::config_common::paths

namespace brisel::config_common {

bool secret_eq(std::string_view stored, std::optional<std::string_view> presented) {
  if (!presented || presented->empty()) return false;
  if (presented->size() != stored.size()) return false;
  // Every byte is looked at, so the time does not tell where they differ.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    diff = diff | static_cast<unsigned char>(stored[i] ^ (*presented)[i]);
  }
  return diff == 0;
}

std::optional<std::string> machine_name() {
  // Linux has no COMPUTERNAME of its own: when it is unset the host name
  // stands in, read by the same rule.
  auto raw = platform::env("COMPUTERNAME");
  if (!raw) raw = platform::host_name();
  if (!raw || !text::valid_utf8(*raw)) return std::nullopt;
  auto t = text::trim_white_space(*raw);
  if (t.empty()) return std::nullopt;
  t = text::trim_white_space(t.substr(0, t.find('.')));
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace brisel::config_common
