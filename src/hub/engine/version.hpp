#pragma once
// The version text of this program, as the hub's own answers name it.
#include <string_view>

namespace brisel::hub {

inline constexpr std::string_view kHubVersion = "1.7.0";
// The version the in-process runner reports for itself.
inline constexpr std::string_view kLocalRunnerVersion = "0.14.0";

}  // namespace brisel::hub
