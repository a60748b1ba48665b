#pragma once
// The allowed roots and the path checks of the whole runner: which of the
// configured roots are usable now, whether a folder or file lies inside
// them, network and device paths, safe single names and the display text
// of paths. Every check that touches the disk is blocking; callers run it
// on a bounded worker.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "runner/state/live_settings.hpp"
#include "runtime/result.hpp"

namespace brisel::runner::browse {

// Why a folder request failed; the text is the error reply's message.
enum class BrowseError : std::uint8_t {
  NotEnabled = 0,
  NotAbsolute,
  NotFound,
  NotADirectory,
  OutsideRoots,
  InvalidName,
  AlreadyExists,
  AccessRefused,
  CannotAccess,
};
std::string_view text_of(BrowseError e);

// Why a file path was refused.
enum class RootCheckFailure : std::uint8_t { NotFound, NotAFile, Invalid, Refused, InUse };
// The failure of an errno value of a file call.
RootCheckFailure failure_of_errno(int e);

struct MissingRoot {
  std::size_t at = 0;
  std::string path;  // as configured
  friend bool operator==(const MissingRoot&, const MissingRoot&) = default;
};

// The usable roots (canonical, configured order), the roots set aside, the
// verified default folder or the one kept unchecked, and a warning per item
// set aside or doubtful.
struct Roots {
  std::vector<std::string> roots;
  std::vector<MissingRoot> missing;
  std::optional<std::string> default_cwd;
  std::optional<std::string> default_cwd_kept;
  std::vector<std::string> warnings;
};

// Blocking: checks every configured root and the default folder; roots whose
// key is in `unavailable` are set aside without touching the disk.
Roots effective_roots(const std::vector<std::string>& configured, const std::optional<std::string>& default_cwd,
                      const std::vector<std::string>& unavailable);
// The same as the runner state's roots check.
EffectiveRoots roots_check(const std::vector<RootItem>& roots, const std::optional<std::string>& default_cwd,
                           const std::vector<std::string>& unavailable);
// The configured text of every root set aside.
std::vector<std::string> roots_copy(const Roots& r);
// Every configured root in configured order (usable ones in display form),
// and the default folder's text.
std::pair<std::vector<std::string>, std::optional<std::string>> display_roots(const Roots& r);

// Comparison key: trailing separators trimmed ("/" stays); nothing resolved.
std::string key_of(std::string_view path);
// Whether `path` lies within `root` (keys compared component-wise); false
// for a path with a ".." component.
bool path_within(std::string_view path, std::string_view root);
// Whether a local path lies under one of the folders.
bool is_local_path_under(std::string_view path, const std::vector<std::string>& folders);
// Text only: a network share (two leading separators) or a device or kernel
// path (/dev, /proc, /sys).
bool is_network_or_device_path(std::string_view path);
// Disk: whether an existing path lies on a network or pseudo file system
// (NFS, SMB, FUSE, 9P, procfs, sysfs, devtmpfs ...).
bool is_on_network_or_device_fs(const std::string& path);
bool is_safe_file_name(std::string_view name);
// Display text: invalid UTF-8 replaced by U+FFFD.
std::string path_to_utf8(std::string_view path);
// `name` without C0, DEL and C1 control characters.
std::string entry_name(std::string_view name);
// Whether `path` starts with one of the roots, component by component.
bool starts_with_root(const std::string& path, const std::vector<std::string>& roots);

// realpath; the errno of the failure.
Result<std::string, int> canonicalize(const std::string& path);
// The display text of the canonical path, or empty (none, unresolvable, "/").
std::string canonical_text(const std::optional<std::string>& path);
// "." and ".." resolved without the disk; none for a relative or empty path.
std::optional<std::string> normalize_lexically(std::string_view path);

// Whether the path, or else its nearest existing ancestor, lies inside the
// roots (true without roots).
bool nearest_existing_in_roots(const std::optional<std::vector<std::string>>& roots, const std::string& path);
// A file path resolved inside the roots (none: the whole machine). A path
// outside the roots never tells whether it exists.
Result<std::string, RootCheckFailure> resolve_in_roots(const std::string& path,
                                                       const std::optional<std::vector<std::string>>& roots);

// A file open for reading, closed when dropped.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(int fd, std::string final_path) : fd_(fd), path_(std::move(final_path)) {}
  OpenFile(OpenFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}
  OpenFile& operator=(OpenFile&& o) noexcept;
  ~OpenFile();
  int fd() const { return fd_; }
  const std::string& final_path() const { return path_; }
  void set_final_path(std::string p) { path_ = std::move(p); }

 private:
  int fd_ = -1;
  std::string path_;
};

// Opens a regular file without following a last link, then checks through
// the open descriptor what it really is and where it really lies.
Result<OpenFile, RootCheckFailure> open_in_roots(const std::string& canonical,
                                                 const std::optional<std::vector<std::string>>& roots);
// Resolve then open.
Result<OpenFile, RootCheckFailure> check_in_roots(const std::string& path,
                                                  const std::optional<std::vector<std::string>>& roots);

// A folder resolved inside the roots (an empty list: browsing is off).
Result<std::string, BrowseError> resolve_dir_in_roots(const std::string& path, const std::vector<std::string>& roots);
// The same checks without the roots step.
Result<std::string, BrowseError> resolve_dir(const std::string& path);

// Identity of a file: device and inode.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

}  // namespace brisel::runner::browse
