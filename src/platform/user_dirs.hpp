#pragma once
// Per-user folders and the machine's host name.
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace brisel::platform {

// The user's profile folder: $HOME when set and not empty, else the
// account's home from the password database.
std::optional<std::filesystem::path> profile_dir();

// The account's home from the password database alone; $HOME does not
// change it, just as the environment does not move a user's real profile.
std::optional<std::filesystem::path> account_home();

// The per-user runtime folder: $XDG_RUNTIME_DIR when set and not empty,
// else "/tmp/brisel-<uid>", created 0700 and refused unless it is a real
// folder owned by this user with no access for group or others.
Result<std::filesystem::path> runtime_dir();

// The host name from gethostname, none when it cannot be read.
std::optional<std::string> host_name();

}  // namespace brisel::platform
