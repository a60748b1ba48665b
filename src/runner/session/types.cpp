#include "runner/session/types.hpp"

namespace brisel::runner::session {

const char* state_name(SessionState s) {
  switch (s) {
    case SessionState::Working: return "working";
    case SessionState::Active: return "active";
    case SessionState::Waiting: return "waiting";
    case SessionState::Running: return "running";
    case SessionState::Dead: return "dead";
    case SessionState::Unknown: return "unknown";
  }
  return "unknown";
}

const char* step_kind_name(StepKind k) {
  static const char* const names[] = {"Work",       "Activity",     "Running",     "Ended",         "Unknown",
                                      "TurnEnded",  "Bell",         "RemoteEnded", "RemoteBell",    "RemoteNotify",
                                      "UserEcho",   "UserInterrupt", "Notify",     "Starting",      "Restoring",
                                      "Ending",     "Muted"};
  return names[static_cast<int>(k)];
}

const char* last_state_name(LastState s) {
  switch (s) {
    case LastState::Done: return "done";
    case LastState::Failed: return "failed";
    case LastState::Dead: return "dead";
    case LastState::Idle: return "idle";
    case LastState::Unknown: return "unknown";
  }
  return "unknown";
}

std::string hex32(const SessionId& id) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (auto b : id) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace brisel::runner::session
