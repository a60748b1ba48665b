#pragma once
// Owner-only files and folders: created 0600 / 0700 from the start, and
// existing ones narrowed to their owner. Modes are never widened.
#include <filesystem>
#include <system_error>

namespace brisel::platform {

// open(2) flags for the owner-only opens below.
enum class OpenMode { CreateNew, CreateOrTruncate };

// Opens `path` for writing, creating it with mode 0600. Answers the file
// descriptor (close-on-exec) or -1 with `ec` set.
int open_owner_only(const std::filesystem::path& path, OpenMode mode, std::error_code& ec);

// Removes every access for group and others from `path` (folder or file).
std::error_code restrict_mode_to_owner(const std::filesystem::path& path);

// Writes all of `data` to `fd`, repeating interrupted and partial writes; a
// write that accepts no bytes is a failure.
std::error_code write_all(int fd, const void* data, std::size_t size);

}  // namespace brisel::platform
