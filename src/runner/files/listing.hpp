#pragma once
// Folder listings: the roots or one folder inside them, any folder of the
// machine, and the creation of one folder inside the roots. Blocking; they
// run only on the worker of a bounded call.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/replies.hpp"
#include "runner/files/browse.hpp"

namespace brisel::runner::browse {

inline constexpr std::size_t kMaxListed = 1000;

using ExecutableTest = std::function<bool(const std::string&)>;

struct FolderEntries {
  std::vector<protocol::DirEntry> entries;
  bool truncated = false;
};

// At most 1,000 kept entries in the file system's order, then sorted:
// folders first, then by lower-cased name; links judged by their targets,
// broken ones left out.
Result<FolderEntries, BrowseError> list_folder(const std::string& folder, bool include_files,
                                               const ExecutableTest& executable);
Result<protocol::DirListing, BrowseError> list_in_roots(const std::optional<std::string>& path, bool include_files,
                                                        const std::vector<std::string>& roots);
// Anywhere on the machine; without a path the file system's top ("/").
Result<protocol::DirListing, BrowseError> list_system(const std::optional<std::string>& path, bool include_files);
// A regular file with an execute bit that this user may run.
bool is_executable(const std::string& path);
// Creates one folder named `name` (trimmed) in `parent`; its display path.
Result<std::string, BrowseError> make_dir(const std::string& parent, const std::string& name,
                                          const std::vector<std::string>& roots);

// Unicode lower-case mapping (simple, per character) of UTF-8 text.
std::string lower_text(std::string_view s);

}  // namespace brisel::runner::browse
