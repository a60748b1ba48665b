#pragma once
// list_recent: the agent conversations this machine knows of, newest first:
// Claude Code's history, Claude Code programs running outside the runner,
// and Codex's threads, each row telling who holds the conversation now.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_state/claude/instances.hpp"
#include "agent_state/claude/transcript_index.hpp"
#include "agent_state/recent_entry.hpp"
#include "protocol/replies.hpp"
#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/requests/agent_fields.hpp"
#include "runner/requests/maintainer_folder.hpp"
#include "runner/state/ended.hpp"
#include "runner/state/runner_state.hpp"

namespace brisel::runner::requests {

// One live session as the handler copies it from the table.
struct LiveConversation {
  std::optional<std::string> folder;
  wire::Uuid session_id{};
  bool is_codex = false;                     // its agent is exactly "codex"
  std::optional<std::string> conversation;   // the conversation it runs, when known
};

using agent_state::RecentEntry;

// busy: working; idle or waiting: waiting (ASCII case ignored); any other
// status: running.
protocol::SessionState state_of_status(std::string_view status);

protocol::ExternalRun external_of(const agent_state::claude_state::ClaudeInstance& i);

using Roster = std::map<std::string, agent_state::claude_state::ClaudeInstance>;

struct ClaudeHolder {
  bool owned = false;
  std::optional<wire::Uuid> live_session_id;
  std::optional<protocol::ExternalRun> external;
  std::optional<protocol::SessionState> state;
};
// Who holds a Claude Code conversation: a runner session (its state from
// the transcript's tail), an outside program (from its record), or nobody.
// The conversation's instance is taken out of the roster either way.
ClaudeHolder claude_holder(const std::vector<LiveConversation>& live,
                           const agent_state::claude_state::TranscriptIndex& transcripts, std::int64_t now_ms,
                           const std::string& conversation, Roster& roster);

struct RowContext {
  std::vector<std::string> roots;  // the allowed browse roots
  std::shared_ptr<EndedStates> ended;
};
struct RowFacts {
  std::string session_type;
  bool owned = false;
  std::optional<wire::Uuid> live_session_id;
  std::optional<protocol::ExternalRun> external;
  std::optional<protocol::SessionState> state;
  std::optional<std::string> title_override;
  bool transcript_exists = false;
};
protocol::RecentInfo row_of(const RowContext& ctx, const RecentEntry& e, RowFacts f);

struct RecentJob {
  std::optional<std::uint32_t> limit;
  std::vector<LiveConversation> live;
  std::filesystem::path claude_dir;
  std::filesystem::path codex_home;
  RowContext rows;
  MaintainerFolder maintainer;
  std::int64_t now_ms = 0;
};
// The whole list. Blocking: it reads the agents' files.
std::vector<protocol::RecentInfo> recent_conversations(RecentJob job);

// Answers list_recent; false for any other request.
boost::asio::awaitable<bool> handle_recent_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                   RunnerState st, AgentListInput agents);

}  // namespace brisel::runner::requests
