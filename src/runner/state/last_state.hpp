#pragma once
// How a session ended, kept per end key.
#include <cstdint>
#include <string_view>

namespace brisel::runner {

enum class LastState : std::uint8_t {
  Done = 0,
  Failed = 1,
  Dead = 2,
  Idle = 3,
  Unknown = 4,
  Clear = 5,  // in calls only: no ended state (recording it clears the key)
  Empty = 6,  // an empty end cell
};

// The file text of codes 0-4.
std::string_view last_state_text(LastState s);
// "done", "failed", "dead", "idle" exactly; every other text is unknown.
LastState last_state_from_text(std::string_view t);

}  // namespace brisel::runner
