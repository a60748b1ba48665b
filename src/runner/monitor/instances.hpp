#pragma once
// Which live Claude Code instance belongs to which session: the binding the
// monitor follows round by round (a cleared conversation, another process
// taking the conversation over, the instance gone), the instance a session
// links to, and the interactive instance inside a session's process tree.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent_state/claude/instances.hpp"

namespace brisel::runner::monitor {

using agent_state::claude_state::ClaudeInstance;
// (root process id, process id): the process lies in the root's tree.
using TreeTest = std::function<bool(std::uint32_t, std::uint32_t)>;

struct WatchedSession {
  std::string session;
  std::optional<std::string> conversation_id;
  std::optional<std::string> marker;  // procStart of the bound instance
  std::uint32_t pid = 0;              // its pid, with a marker
  std::optional<std::uint32_t> root_pid;
};

namespace change {
struct NewConversation {
  std::string session;
  std::string conversation_id;
  friend bool operator==(const NewConversation&, const NewConversation&) = default;
};
struct Bound {
  std::string session;
  std::uint32_t pid = 0;
  std::string marker;
  friend bool operator==(const Bound&, const Bound&) = default;
};
struct Gone {
  std::string session;
  friend bool operator==(const Gone&, const Gone&) = default;
};
}  // namespace change
using InstanceChange = std::variant<change::NewConversation, change::Bound, change::Gone>;

// At most one change per watched session, in their order. A match that is
// not unique binds nothing; the next round tries again.
std::vector<InstanceChange> instance_changes(const std::vector<WatchedSession>& watched,
                                             const std::vector<ClaudeInstance>& live, const TreeTest& in_tree);

struct LiveLink {
  std::string tag;   // the instance key of its messaging endpoint
  std::string name;  // the instance's name
  friend bool operator==(const LiveLink&, const LiveLink&) = default;
};
// The record by bound pid, else by root pid, else the one record holding
// the conversation; it must have a messaging endpoint.
std::optional<LiveLink> find_live_instance(const std::vector<ClaudeInstance>& live, std::optional<std::uint32_t> bound,
                                           std::optional<std::uint32_t> root,
                                           const std::optional<std::string>& conversation_id);

// (a, b): b is a or runs below it.
using UnderTest = std::function<bool(std::uint32_t, std::uint32_t)>;
// The outermost interactive instance with a conversation inside the
// session's process tree; the latest started wins, then the later record.
const ClaudeInstance* find_interactive_instance(const std::vector<ClaudeInstance>& live,
                                                std::optional<std::uint32_t> session_pid, const UnderTest& is_under);

}  // namespace brisel::runner::monitor
