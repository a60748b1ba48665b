#pragma once
// The requests that change a live session: its name, its compaction
// threshold and a quote for its agent. Who owns a session's name decides
// whether the runner may change it.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/start/live_session.hpp"
#include "runner/state/runner_state.hpp"

namespace brisel::runner::requests {

inline constexpr std::string_view kNameBelongsToAgent = "this session's name belongs to its agent";

// The first 200 characters of a name, trimmed of white space, then without
// control characters (U+0000 to U+001F, U+007F to U+009F).
std::string clean_session_name(std::string_view name);

enum class NameOwner { Runner, Claude, Agent };
// A type no longer known counts as the runner's.
NameOwner session_type_name_owner(const std::vector<SessionType>& types, const std::string& type_id);

struct EditServices {
  RunnerState state;
  std::function<LiveRef(const link::Uuid&)> find;
};

// Answers rename_session, set_compact_at or quote_insert; false for any
// other request.
boost::asio::awaitable<bool> handle_edit_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                 const EditServices& sv);

}  // namespace brisel::runner::requests
