#pragma once
// Ending sessions: the forced kill with a short wait, and the polite stop
// before it that the runner's shutdown uses.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runner/state/session_entry.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner {

namespace state {

// Tells every session to kill its program (each order may take a second to
// be accepted), then watches those that took it for at most one more second.
boost::asio::awaitable<void> wait_sessions(runtime::Clock& clock, std::vector<SessionRef> sessions);

}  // namespace state

namespace reap_sessions {

// Whether a session of the given type is an agent: its type is unknown to
// the runner now, or its command lines mention the conversation.
using IsAgentType = std::function<bool(const std::string& type_id)>;

struct Summary {
  std::uint64_t count = 0;
  bool asked = false;
  std::uint64_t grace_ms = 0;
  std::uint64_t waited_ms = 0;
  std::uint64_t killed = 0;
  std::uint64_t still_there = 0;
  std::uint64_t signalled = 0;
};

// Asks agents to leave and tells other programs to stop, waits (agents 2 to
// 12 s by their age, programs 1 s), then kills what is left; logs one summary.
boost::asio::awaitable<Summary> stop_then_kill(runtime::Clock& clock, std::vector<SessionRef> sessions,
                                               IsAgentType is_agent);

}  // namespace reap_sessions

}  // namespace brisel::runner
