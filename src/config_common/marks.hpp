#pragma once
// The installation-wide switch that hides other makers' marks in the page.
#include <filesystem>
#include <optional>
#include <string_view>

namespace brisel::config_common::marks {

inline constexpr std::string_view kTarget = "brisel_config_common::marks";

// True when BRISEL_NO_THIRD_PARTY_MARKS is truthy or "ui.toml" in the home
// folder sets no_third_party_marks = true. Never fails; a file that does not
// read is reported with a warning.
bool no_third_party_marks(const std::optional<std::filesystem::path>& home_folder);

}  // namespace brisel::config_common::marks
