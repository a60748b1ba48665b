#pragma once
// Safe file writes: whole-file replacement through a temporary sibling,
// creation only when no file exists, a direct owner-only write, and
// owner-only access for any file or folder. Every call blocks.
#include <filesystem>
#include <optional>
#include <string_view>

#include "config_common/io_error.hpp"
#include "runtime/result.hpp"

namespace brisel::config_common::paths {

namespace fs = std::filesystem;

// A temporary sibling of a target file ("<target>.tmp<pid>.<n>"), created
// 0600 and open for writing. Destroying one that was neither renamed into
// place nor deleted discards it.
class TempFile {
 public:
  TempFile(TempFile&& o) noexcept;
  TempFile& operator=(TempFile&& o) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const fs::path& target() const { return target_; }
  // None once renamed into place or deleted.
  const std::optional<fs::path>& temp_path() const { return temp_path_; }

  // Appends `data` at the current position.
  Status<IoError> write(std::string_view data);
  // Flushes the content to disk and renames it over the target; after a
  // failure the temporary file is gone and the target untouched.
  Status<IoError> persist();
  // Writes `data` and links it in as the target only when no file exists
  // there: true when it created the target, false when one existed.
  Result<bool, IoError> persist_new(std::string_view data);
  // Closes and deletes the temporary file; never fails.
  void discard();

 private:
  friend Result<TempFile, IoError> create_temp_file(const fs::path& target);
  TempFile(fs::path target, fs::path temp, int fd);
  void close_handle();
  Status<IoError> flush_and_close();
  Status<IoError> rename_into_place();

  fs::path target_;
  std::optional<fs::path> temp_path_;
  int fd_ = -1;
};

// Text of the error every operation on a consumed TempFile answers.
inline constexpr std::string_view kTempFileConsumed = "this temp file was renamed or removed already";

Result<TempFile, IoError> create_temp_file(const fs::path& target);

// Replaces `target` with `data` so that a reader (or a crash) sees either
// the old or the new content, never a part.
Status<IoError> write_file_atomic(const fs::path& target, std::string_view data);

// Removes the temporaries of interrupted atomic writes among the files of
// `folder` (not below it): "<name>.tmp<pid>.<n>" whose process is gone. A
// live process may still be writing, so its temporaries stay. Answers how
// many were removed; each is logged.
std::size_t remove_leftover_temps(const fs::path& folder);

// Writes a small file in place, created 0600, then restricts it to the owner.
Status<IoError> write_file_owner_only(const fs::path& path, std::string_view data);

// Takes every access of group and others away from `path`. A failure is
// logged ("access not limited to the owner") and never returned.
void restrict_to_owner(const fs::path& path, bool folder);

}  // namespace brisel::config_common::paths
