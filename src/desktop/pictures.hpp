#pragma once
// Pictures the page hands over to be shown by the system's picture viewer:
// each is written once, named by its content, into the folder "pictures"
// of the app's cache folder, and files a day old are removed.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace brisel::desktop::pictures {

// Longest base64 text taken: it decodes to at most 64 MiB.
inline constexpr std::size_t kMaxBase64 = 89'478'488;

// The app's cache folder: $XDG_CACHE_HOME (when absolute) or ~/.cache,
// joined with the app's identifier; none without either.
std::optional<std::filesystem::path> cache_folder(std::string_view app_id);

// Deletes the picture files (40 hex digits and ".png") of `folder` last
// written more than a day before `now`. Never fails; skips what it cannot read.
void prune(const std::filesystem::path& folder, std::filesystem::file_time_type now);

// Standard base64 in its one canonical form (padding, no stray bits).
Result<std::string> decode_base64(std::string_view text);

// Checks and stores the picture (base64 of a PNG) in `cache`/"pictures" and
// answers the file's path, or the error text for the page.
Result<std::filesystem::path> store_picture(std::string_view png_base64, const std::optional<std::filesystem::path>& cache);

}  // namespace brisel::desktop::pictures
