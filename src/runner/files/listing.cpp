#include "runner/files/listing.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include "config_common/unicode_text.hpp"

namespace brisel::runner::browse {

namespace {

std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string parent_of(const std::string& path) {
  auto i = path.find_last_of('/');
  if (i == std::string::npos) return {};
  if (i == 0) return "/";
  return path.substr(0, i);
}

std::optional<std::string> trimmed(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  auto t = config_common::text::trim_white_space(*path);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

std::string lower_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    auto start = pos;
    auto c = config_common::text::next_scalar(s, pos);
    if (!c) {
      out.append(s.substr(start, pos - start));
      continue;
    }
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(*c)), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

bool is_executable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

Result<FolderEntries, BrowseError> list_folder(const std::string& folder, bool include_files,
                                               const ExecutableTest& executable) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return err(errno == EACCES || errno == EPERM ? BrowseError::AccessRefused : BrowseError::CannotAccess);
  FolderEntries out;
  while (true) {
    errno = 0;
    auto* e = ::readdir(d);
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    auto full = join(folder, name);
    bool is_dir = false;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(full.c_str(), &st) != 0) continue;
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) {
      // Judged by the target; a broken link is not listed.
      struct stat st {};
      if (::stat(full.c_str(), &st) != 0) continue;
      is_dir = S_ISDIR(st.st_mode);
    } else {
      is_dir = type == DT_DIR;
    }
    if (!is_dir && !include_files) continue;
    protocol::DirEntry entry;
    entry.name = entry_name(name);
    entry.path = path_to_utf8(full);
    entry.is_dir = is_dir;
    entry.executable = !is_dir && executable && executable(full);
    out.entries.push_back(std::move(entry));
    if (out.entries.size() >= kMaxListed) {
      out.truncated = true;
      break;
    }
  }
  ::closedir(d);
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(out.entries.size());
  for (std::size_t i = 0; i < out.entries.size(); ++i) keys.emplace_back(lower_text(out.entries[i].name), i);
  std::vector<std::size_t> order(out.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    bool da = out.entries[a].is_dir, db = out.entries[b].is_dir;
    if (da != db) return da;
    return keys[a].first < keys[b].first;
  });
  std::vector<protocol::DirEntry> sorted;
  sorted.reserve(order.size());
  for (auto i : order) sorted.push_back(std::move(out.entries[i]));
  out.entries = std::move(sorted);
  return out;
}

Result<protocol::DirListing, BrowseError> list_in_roots(const std::optional<std::string>& path, bool include_files,
                                                        const std::vector<std::string>& roots) {
  if (roots.empty()) return err(BrowseError::NotEnabled);
  protocol::DirListing out;
  auto p = trimmed(path);
  if (!p) {
    for (const auto& r : roots) {
      protocol::DirEntry e;
      e.path = path_to_utf8(r);
      e.name = entry_name(e.path);
      e.is_dir = true;
      out.entries.push_back(std::move(e));
    }
    return out;
  }
  auto folder = resolve_dir_in_roots(*p, roots);
  if (!folder) return err(folder.error());
  auto listed = list_folder(*folder, include_files, nullptr);
  if (!listed) return err(listed.error());
  bool is_root = std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return key_of(r) == key_of(*folder); });
  if (is_root) {
    if (roots.size() > 1) out.parent = std::string();
  } else {
    auto parent = parent_of(*folder);
    if (starts_with_root(parent, roots)) out.parent = path_to_utf8(parent);
  }
  out.path = path_to_utf8(*folder);
  out.entries = std::move(listed->entries);
  out.truncated = listed->truncated;
  return out;
}

Result<protocol::DirListing, BrowseError> list_system(const std::optional<std::string>& path, bool include_files) {
  protocol::DirListing out;
  auto p = trimmed(path);
  if (!p) {
    // One file system tree: its top is the only "drive".
    protocol::DirEntry e;
    e.name = "/";
    e.path = "/";
    e.is_dir = true;
    out.entries.push_back(std::move(e));
    out.fs_root = true;
    return out;
  }
  auto folder = resolve_dir(*p);
  if (!folder) return err(folder.error());
  auto listed = list_folder(*folder, include_files, is_executable);
  if (!listed) return err(listed.error());
  auto parent = parent_of(*folder);
  struct stat st {};
  if (*folder != "/" && !parent.empty() && ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    out.parent = path_to_utf8(parent);
  else
    out.parent = std::string();
  out.path = path_to_utf8(*folder);
  out.entries = std::move(listed->entries);
  out.truncated = listed->truncated;
  return out;
}

Result<std::string, BrowseError> make_dir(const std::string& parent, const std::string& name,
                                          const std::vector<std::string>& roots) {
  auto clean = std::string(config_common::text::trim_white_space(name));
  if (!is_safe_file_name(clean)) return err(BrowseError::InvalidName);
  auto folder = resolve_dir_in_roots(parent, roots);
  if (!folder) return err(folder.error());
  auto target = join(*folder, clean);
  if (::mkdir(target.c_str(), 0777) != 0) {
    return err(errno == EEXIST ? BrowseError::AlreadyExists : BrowseError::CannotAccess);
  }
  auto canon = canonicalize(target);
  if (!canon) return err(BrowseError::CannotAccess);
  if (!starts_with_root(*canon, roots)) {
    // The parent was swapped for a link between the check and the creation.
    ::rmdir(target.c_str());
    return err(BrowseError::OutsideRoots);
  }
  return path_to_utf8(*canon);
}

}  // namespace brisel::runner::browse
