#pragma once
// Time stamps of the agents' lines ("2025-03-14T09:26:53.589Z") as Unix
// milliseconds: the fixed layout only, read as UTC, nothing after the
// milliseconds read.
#include <cstdint>
#include <optional>
#include <string_view>

namespace brisel::agent_state {

std::optional<std::int64_t> parse_timestamp_ms(std::string_view t);
// The same reader under the name the Codex readers know it by.
inline std::optional<std::int64_t> iso_timestamp_ms(std::string_view t) { return parse_timestamp_ms(t); }

}  // namespace brisel::agent_state
