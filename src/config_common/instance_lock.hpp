#pragma once
// One-instance locks: a kernel lock on a file in the user's own runtime
// folder, named from a folder and a lock name. The process that takes one
// keeps it until it ends; a crashed process leaves no stale lock behind, and
// another user can never hold it, since each user has their own folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "runtime/result.hpp"

namespace brisel::config_common::instance_lock {

// The 64-bit FNV-1a hash of the folder path (UTF-8, bytes A-Z lowered) as
// 16 lower-case hex digits.
std::string mutex_name_hash(const std::filesystem::path& folder);

// Each character outside A-Z, a-z, 0-9, "_", "." and "-" becomes one "_".
std::string sanitise_name(std::string_view name);

// "brisel-<hash>-<sanitised name>": the lock's name, and its file's name.
std::string lock_name(const std::filesystem::path& folder, std::string_view name);

// Takes the lock: its name when this call took it (held until the process
// ends); none when this or another process holds it; the system's error
// when the lock file can be neither made nor opened.
Result<std::optional<std::string>, std::error_code> acquire(const std::filesystem::path& folder,
                                                            std::string_view name);

// Whether some process (this one included) holds the lock. Asking never
// takes it; any failure reads as not held.
bool is_held(const std::filesystem::path& folder, std::string_view name);

}  // namespace brisel::config_common::instance_lock
