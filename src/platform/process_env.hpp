#pragma once
// Reads of the process environment, afresh on every call.
#include <optional>
#include <string>

namespace brisel::platform {

std::optional<std::string> env(const char* name);
// Unset and empty both read as none.
std::optional<std::string> env_nonempty(const char* name);

}  // namespace brisel::platform
