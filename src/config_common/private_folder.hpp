#pragma once
// The check that a folder may hold this user's state and secrets.
#include <filesystem>
#include <optional>
#include <string>

namespace brisel::config_common::paths {

// Why a folder must not hold this user's state and secrets: another user
// owns it, or users other than its owner may write in it (they could
// replace or plant files there). None when it is fit or does not exist.
// config_dir refuses its home and its folder for these reasons.
std::optional<std::string> unsafe_folder(const std::filesystem::path& folder);

}  // namespace brisel::config_common::paths
