#pragma once
// The restore of kept sessions: one record brought back (a file view opened
// again on its file, any other session started again on its conversation in
// its folder), and restore_session, one record with the user's choice
// (resume, resume anyway, fork, dismiss).
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/requests/session_starts.hpp"

namespace brisel::runner::requests {

inline constexpr std::string_view kNothingToRestore = "nothing to restore for that id";
inline constexpr std::string_view kAlreadyBeingRestored = "that session is already being restored";

// What became of one record: started (not yet in the table), the runner is
// stopping, refused with a text, or skipped for a conflict on its conversation.
struct RestoreOutcome {
  enum class Kind { Started, Stopped, Failed, Skipped };
  Kind kind = Kind::Failed;
  std::optional<StartedSession> started;
  std::string text;
  std::optional<ResumeConflict> conflict;
  // Held until the new session is admitted, so no second restore or resume
  // takes the same conversation up meanwhile.
  std::optional<ConversationClaims::Claim> claim;
};

// Brings one kept session back under a fresh id. Never replies and never
// changes the restorable store; the caller holds the restore lock.
boost::asio::awaitable<RestoreOutcome> restore_one(std::shared_ptr<StartKit> kit, const link::HandlerCtx& ctx,
                                                   PersistedSession rec, bool anyway);

// What an outcome other than a start does to its record: a conversation open
// here already removes it, a refusal or conflict keeps it with the reason,
// a stopping runner leaves it as it was.
void settle_refused(RestoreClaim& claim, const std::string& key, const RestoreOutcome& out);

// Runs under the process-wide restore lock, which the caller holds; answers
// the request, then pushes the session-list notice and the restorable list.
boost::asio::awaitable<void> restore_session(std::shared_ptr<StartKit> kit, const protocol::request::RestoreSession& r,
                                             const link::HandlerCtx& ctx,
                                             std::function<std::string()> restorable_list_frame);

}  // namespace brisel::runner::requests
