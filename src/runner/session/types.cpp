#include "runner/session/types.hpp"

namespace brisel::runner::session {

const char* state_name(SessionState s) {
  return wire::Declared<SessionState>::texts[static_cast<std::size_t>(s)].data();
}

const char* step_kind_name(StepKind k) {
  static const char* const names[] = {"Work",       "Activity",     "Running",     "Ended",         "Unknown",
                                      "TurnEnded",  "Bell",         "RemoteEnded", "RemoteBell",    "RemoteNotify",
                                      "UserEcho",   "UserInterrupt", "Notify",     "Starting",      "Restoring",
                                      "Ending",     "Muted"};
  return names[static_cast<int>(k)];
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
