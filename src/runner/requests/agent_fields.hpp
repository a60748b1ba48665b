#pragma once
// The agent side of the runner's session list and its monitor: what the
// monitor copies of each live session, and the session list's agent fields
// read afresh from the agents' own files in one blocking job per list.
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "protocol/replies.hpp"
#include "runner/monitor/monitor.hpp"
#include "runner/start/live_session.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::requests {

monitor::MonitoredSession monitored(const LiveSession& live);

struct AgentListInput {
  std::filesystem::path claude_dir;
  std::filesystem::path codex_home;
  std::shared_ptr<monitor::AgentBook> book;
  runtime::BlockingPool* pool = nullptr;
  runtime::Clock* clock = nullptr;
};

// Fills the agent fields of the entries (one per session, same order) and
// answers the activity and context events to send after the reply.
boost::asio::awaitable<std::vector<std::string>> fill_agent_fields(const std::vector<std::shared_ptr<LiveSession>>& live,
                                                                   std::vector<protocol::SessionInfo>& entries,
                                                                   AgentListInput in);

}  // namespace brisel::runner::requests
