#include "runner/files/browse.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "runner/session/osc.hpp"

namespace brisel::runner::browse {

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Component-wise prefix of two keys ("/" as the separator).
bool key_under(std::string_view path, std::string_view root) {
  if (path == root) return true;
  if (root.empty() || path.size() <= root.size() || path.substr(0, root.size()) != root) return false;
  return root.back() == '/' || path[root.size()] == '/';
}

bool has_dotdot(std::string_view key) {
  std::size_t i = 0;
  while (i <= key.size()) {
    auto j = key.find('/', i);
    if (j == std::string_view::npos) j = key.size();
    if (key.substr(i, j - i) == "..") return true;
    i = j + 1;
  }
  return false;
}

bool stat_dir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string_view text_of(BrowseError e) {
  switch (e) {
    case BrowseError::NotEnabled: return "browsing is not enabled on this runner";
    case BrowseError::NotAbsolute: return "path must be absolute";
    case BrowseError::NotFound: return "path not found";
    case BrowseError::NotADirectory: return "not a directory";
    case BrowseError::OutsideRoots: return "path is outside the allowed roots";
    case BrowseError::InvalidName: return "invalid directory name";
    case BrowseError::AlreadyExists: return "directory already exists";
    case BrowseError::AccessRefused: return "the operating system refused access to this folder";
    case BrowseError::CannotAccess: return "cannot access directory";
  }
  return "cannot access directory";
}

RootCheckFailure failure_of_errno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR: return RootCheckFailure::NotFound;
    case EACCES:
    case EPERM: return RootCheckFailure::Refused;
    case ETXTBSY:
    case EBUSY: return RootCheckFailure::InUse;
    default: return RootCheckFailure::Invalid;
  }
}

std::string key_of(std::string_view path) {
  std::string s(path);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool path_within(std::string_view path, std::string_view root) {
  auto p = key_of(path);
  auto r = key_of(root);
  if (has_dotdot(p)) return false;
  if (p == r) return true;
  if (r.empty()) return !p.empty() && p.front() == '/';
  return key_under(p, r);
}

bool is_local_path_under(std::string_view path, const std::vector<std::string>& folders) {
  if (path.empty() || folders.empty() || is_network_or_device_path(path)) return false;
  auto p = key_of(path_to_utf8(path));
  for (const auto& f : folders) {
    auto k = key_of(path_to_utf8(f));
    if (!k.empty() && key_under(p, k)) return true;
  }
  return false;
}

bool is_network_or_device_path(std::string_view path) {
  if (path.size() <= 1) return false;
  if (is_sep(path[0]) && is_sep(path[1])) return true;  // a share, or a device namespace
  if (path.size() >= 4 && path[0] == '\\' && path[1] == '?' && path[2] == '?' && path[3] == '\\') return true;
  for (std::string_view dev : {"/dev", "/proc", "/sys"}) {
    if (path.substr(0, dev.size()) == dev && (path.size() == dev.size() || path[dev.size()] == '/')) return true;
  }
  return false;
}

bool is_on_network_or_device_fs(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x01021997UL:  // 9P
    case 0x5346414FUL:  // AFS
    case 0x00C36400UL:  // Ceph
    case 0x73757245UL:  // Coda
    case 0x9FA0UL:      // proc
    case 0x62656572UL:  // sysfs
    case 0x1373UL:      // devfs
    case 0x1CD1UL:      // devpts
      return true;
    default: return false;
  }
}

bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  if (name == "." || name == "..") return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  std::size_t i = 0;
  while (i < name.size()) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < name.size()) {
      auto d = static_cast<unsigned char>(name[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return false;  // C1 controls
    }
    if (std::string_view("\"<>:/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) return false;
    ++i;
  }
  auto stem = name.substr(0, name.find('.'));
  std::string low;
  for (char ch : stem) low += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  for (std::string_view r : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (low == r) return false;
  if (low.size() >= 4 && (low.substr(0, 3) == "com" || low.substr(0, 3) == "lpt")) {
    auto rest = std::string_view(low).substr(3);
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return false;
    if (rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3") return false;
  }
  return true;
}

std::string path_to_utf8(std::string_view path) { return session::utf8_lossy(path); }

std::string entry_name(std::string_view name) {
  auto text = session::utf8_lossy(name);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < text.size()) {
      auto d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x9F) {
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

bool starts_with_root(const std::string& path, const std::vector<std::string>& roots) {
  for (const auto& r : roots)
    if (key_under(key_of(path), key_of(r))) return true;
  return false;
}

Result<std::string, int> canonicalize(const std::string& path) {
  if (path.empty()) return err(ENOENT);
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return err(errno);
  return std::string(buf);
}

std::string canonical_text(const std::optional<std::string>& path) {
  if (!path) return {};
  auto c = canonicalize(*path);
  if (!c || *c == "/") return {};
  return path_to_utf8(*c);
}

std::optional<std::string> normalize_lexically(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  auto s = std::filesystem::path(std::string(path)).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// ---- usable roots ------------------------------------------------------------

Roots effective_roots(const std::vector<std::string>& configured, const std::optional<std::string>& default_cwd,
                      const std::vector<std::string>& unavailable) {
  Roots out;
  std::vector<std::string> dead;
  for (const auto& u : unavailable) dead.push_back(key_of(u));
  for (std::size_t at = 0; at < configured.size(); ++at) {
    const auto& root = configured[at];
    auto set_aside = [&](std::string_view why) {
      out.warnings.push_back(std::string(why) + root);
      out.missing.push_back({at, root});
    };
    if (std::find(dead.begin(), dead.end(), key_of(root)) != dead.end()) {
      set_aside("allowed_root ignored (not available now): ");
      continue;
    }
    auto canon = canonicalize(root);
    if (!canon) {
      set_aside(canon.error() == EACCES ? "allowed_root ignored (refused by the OS): "
                                        : "allowed_root ignored (not a directory): ");
      continue;
    }
    if (!stat_dir(*canon)) {
      set_aside("allowed_root ignored (not a directory): ");
      continue;
    }
    if (DIR* d = ::opendir(canon->c_str())) {
      ::closedir(d);
    } else if (errno == EACCES) {
      out.warnings.push_back(std::string("allowed_root is not readable — ") +
                             std::string(text_of(BrowseError::AccessRefused)) + ": " + *canon);
    }
    out.roots.push_back(*canon);
  }
  if (default_cwd) {
    const auto& d = *default_cwd;
    for (const auto& m : out.missing) {
      if (path_within(d, m.path)) {
        out.warnings.push_back("default_cwd kept, its root is not available now: " + d);
        out.default_cwd_kept = d;
        return out;
      }
    }
    auto canon = canonicalize(d);
    if (!canon) {
      out.warnings.push_back("default_cwd ignored (not found): " + d);
    } else if (!stat_dir(*canon)) {
      out.warnings.push_back("default_cwd ignored (outside allowed_roots): " + d);
    } else if (out.roots.empty() || starts_with_root(*canon, out.roots)) {
      out.default_cwd = *canon;
    } else {
      out.warnings.push_back("default_cwd ignored (outside allowed_roots): " + d);
    }
  }
  return out;
}

EffectiveRoots roots_check(const std::vector<RootItem>& roots, const std::optional<std::string>& default_cwd,
                           const std::vector<std::string>& unavailable) {
  std::vector<std::string> configured;
  for (const auto& r : roots) configured.push_back(r.path);
  auto r = effective_roots(configured, default_cwd, unavailable);
  EffectiveRoots out;
  out.roots = std::move(r.roots);
  // The state keeps one default folder: the verified one, else the one kept
  // for a root that does not answer now.
  out.default_cwd = r.default_cwd ? r.default_cwd : r.default_cwd_kept;
  out.warnings = std::move(r.warnings);
  return out;
}

std::vector<std::string> roots_copy(const Roots& r) {
  std::vector<std::string> out;
  for (const auto& m : r.missing) out.push_back(m.path);
  return out;
}

std::pair<std::vector<std::string>, std::optional<std::string>> display_roots(const Roots& r) {
  std::vector<std::string> list;
  for (const auto& p : r.roots) list.push_back(path_to_utf8(p));
  for (const auto& m : r.missing) {
    auto text = path_to_utf8(m.path);
    if (m.at > list.size()) list.push_back(std::move(text));
    else list.insert(list.begin() + static_cast<std::ptrdiff_t>(m.at), std::move(text));
  }
  std::optional<std::string> dflt;
  if (r.default_cwd) dflt = path_to_utf8(*r.default_cwd);
  else if (r.default_cwd_kept) dflt = path_to_utf8(*r.default_cwd_kept);
  return {std::move(list), std::move(dflt)};
}

// ---- files inside the roots ---------------------------------------------------

bool nearest_existing_in_roots(const std::optional<std::vector<std::string>>& roots, const std::string& path) {
  if (!roots) return true;
  std::filesystem::path p(path);
  while (true) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT && errno != ENOTDIR) return false;
    auto parent = p.parent_path();
    if (parent == p || parent.empty()) return false;
    p = parent;
  }
  auto norm = normalize_lexically(p.string());
  if (!norm) return false;
  auto canon = canonicalize(*norm);
  if (!canon) return false;
  return starts_with_root(*canon, *roots);
}

Result<std::string, RootCheckFailure> resolve_in_roots(const std::string& path,
                                                       const std::optional<std::vector<std::string>>& roots) {
  if (is_network_or_device_path(path) || path.empty() || path.front() != '/') return err(RootCheckFailure::Invalid);
  auto outside_or = [&](RootCheckFailure f) {
    return nearest_existing_in_roots(roots, path) ? f : RootCheckFailure::Refused;
  };
  if (!normalize_lexically(path)) {
    struct stat st {};
    auto f = ::lstat(path.c_str(), &st) == 0 ? RootCheckFailure::Invalid : failure_of_errno(errno);
    return err(outside_or(f));
  }
  auto canon = canonicalize(path);
  if (!canon) return err(outside_or(failure_of_errno(canon.error())));
  if (roots && !starts_with_root(*canon, *roots)) return err(RootCheckFailure::Refused);
  if (!normalize_lexically(*canon) || is_network_or_device_path(*canon)) return err(RootCheckFailure::Invalid);
  struct stat st {};
  if (::stat(canon->c_str(), &st) != 0) return err(failure_of_errno(errno));
  if (S_ISDIR(st.st_mode)) return err(RootCheckFailure::NotAFile);
  return *canon;
}

OpenFile& OpenFile::operator=(OpenFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenFile, RootCheckFailure> open_in_roots(const std::string& canonical,
                                                 const std::optional<std::vector<std::string>>& roots) {
  // Non-blocking so that a FIFO put in the file's place cannot hang the open;
  // the descriptor is checked before anything is read from it.
  int fd = ::open(canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT) return err(RootCheckFailure::NotFound);
    if (e == ETXTBSY || e == EBUSY) return err(RootCheckFailure::InUse);
    return err(RootCheckFailure::Refused);
  }
  OpenFile file(fd, {});
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return err(RootCheckFailure::Refused);
  char buf[PATH_MAX];
  auto link = "/proc/self/fd/" + std::to_string(fd);
  auto n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return err(RootCheckFailure::Refused);
  std::string final_path(buf, static_cast<std::size_t>(n));
  if (final_path.empty() || final_path.front() != '/') return err(RootCheckFailure::Refused);
  if (is_on_network_or_device_fs(link)) return err(RootCheckFailure::Refused);
  if (roots && !starts_with_root(final_path, *roots)) return err(RootCheckFailure::Refused);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.set_final_path(std::move(final_path));
  return file;
}

Result<OpenFile, RootCheckFailure> check_in_roots(const std::string& path,
                                                  const std::optional<std::vector<std::string>>& roots) {
  auto canon = resolve_in_roots(path, roots);
  if (!canon) return err(canon.error());
  return open_in_roots(*canon, roots);
}

// ---- folders inside the roots ----------------------------------------------------

Result<std::string, BrowseError> resolve_dir(const std::string& path) {
  if (is_network_or_device_path(path)) return err(BrowseError::OutsideRoots);
  if (path.empty() || path.front() != '/') return err(BrowseError::NotAbsolute);
  auto canon = canonicalize(path);
  if (!canon) {
    int e = canon.error();
    if (e == ENOENT || e == ENOTDIR) return err(BrowseError::NotFound);
    if (e == EACCES || e == EPERM) return err(BrowseError::AccessRefused);
    return err(BrowseError::CannotAccess);
  }
  // A link that leads into the kernel's or the devices' trees is as outside
  // as the tree itself.
  if (is_network_or_device_path(*canon)) return err(BrowseError::OutsideRoots);
  if (!stat_dir(*canon)) return err(BrowseError::NotADirectory);
  return *canon;
}

Result<std::string, BrowseError> resolve_dir_in_roots(const std::string& path, const std::vector<std::string>& roots) {
  if (roots.empty()) return err(BrowseError::NotEnabled);
  auto canon = resolve_dir(path);
  if (!canon) return canon;
  if (!starts_with_root(*canon, roots)) return err(BrowseError::OutsideRoots);
  return canon;
}

}  // namespace brisel::runner::browse
