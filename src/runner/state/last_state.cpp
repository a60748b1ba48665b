#include "runner/state/last_state.hpp"

namespace brisel::runner {

std::string_view last_state_text(LastState s) {
  switch (s) {
    case LastState::Done: return "done";
    case LastState::Failed: return "failed";
    case LastState::Dead: return "dead";
    case LastState::Idle: return "idle";
    default: return "unknown";
  }
}

LastState last_state_from_text(std::string_view t) {
  if (t == "done") return LastState::Done;
  if (t == "failed") return LastState::Failed;
  if (t == "dead") return LastState::Dead;
  if (t == "idle") return LastState::Idle;
  return LastState::Unknown;
}

}  // namespace brisel::runner
