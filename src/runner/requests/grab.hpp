#pragma once
// Taking over a conversation that an agent program runs outside the runner
// (a Claude Code or Codex the user started in another terminal): nothing
// else of the runner may hold it, the outside program must be idle and
// provably the holder, it is ended, and the conversation is resumed here as
// a new session.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/requests/agent_fields.hpp"
#include "runner/pty/take_over.hpp"
#include "runner/requests/session_starts.hpp"

namespace brisel::runner::requests {

inline constexpr std::string_view kGrabNotHere =
    "taking over a session running elsewhere is not available here — close it there first, then resume it";

// Who holds a conversation outside the runner.
struct OutsideHolder {
  enum Kind : std::uint8_t { Nobody, Claude, Codex, Unconfirmed } kind = Nobody;
  std::uint32_t pid = 0;
  bool busy = false;
};

// Claude Code's live instances (the one whose session id is the
// conversation, confirmed by its process's start time), or the Codex
// process that has the conversation's rollout open. A record naming the
// runner's own process (or pid 0 or 1) is never taken for the holder: it
// counts as unconfirmed. Blocking.
OutsideHolder find_outside_holder(const std::filesystem::path& claude_dir, const std::filesystem::path& codex_home,
                                  const std::string& conversation, bool codex);

struct GrabServices {
  // The runner-wide switch that allows taking over.
  std::function<bool()> allowed;
  // Blocking; run on the pool.
  std::function<OutsideHolder(const std::string& conversation, bool codex)> find_holder;
  // Blocking; none once the process has ended, else the refusal.
  std::function<std::optional<pty::TakeOverRefusal>(std::uint32_t pid)> stop_outside;
  // The conversation a live session works on now, where the agent moved on
  // from the one it started with.
  std::function<std::optional<std::string>(const std::string& session_id)> current_conversation;
};

// The runner's own: the agents' folders it reads, the monitor's book of
// the conversations its sessions moved on to, and the end of the holder.
GrabServices grab_services(const AgentListInput& in);

// Answers grab (of the start set); false for any other request.
boost::asio::awaitable<bool> run_grab_start(std::shared_ptr<StartKit> kit, const protocol::Request& req,
                                            const link::HandlerCtx& ctx, const GrabServices& sv);

}  // namespace brisel::runner::requests
