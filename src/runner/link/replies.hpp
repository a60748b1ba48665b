#pragma once
// Error replies and refusals: the texts peers show, the codes they match on,
// and fitting a frame that is over the ceiling.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/result.hpp"

namespace brisel::runner::link {

// The JSON text of an error reply; params are ordered by key and a repeated
// key keeps the value given last. Params are written only with a code.
std::string error_reply_json(std::uint64_t id, std::string_view message,
                             std::optional<std::string_view> code = std::nullopt,
                             std::vector<std::pair<std::string, std::string>> params = {});
// The same, framed with opcode 3.
std::string error_reply_frame(std::uint64_t id, std::string_view message,
                              std::optional<std::string_view> code = std::nullopt);

// The frame of a written reply; when the reply could not be written, an
// error reply to the same id, never an empty frame.
inline constexpr std::string_view kReplyNotWritten = "the reply could not be written";
std::string reply_frame_or_error(std::uint64_t id, const Result<std::string>& written);

// The code a fixed refusal text always travels with, if any.
std::optional<std::string_view> refusal_code_of(std::string_view text);

struct Refusal {
  std::string message;
  std::vector<std::pair<std::string, std::string>> details;
  std::optional<std::string> code;

  // A refusal of a fixed text, with the code that text carries.
  static Refusal of_text(std::string_view text);
  std::string into_reply_json(std::uint64_t id) const;
};

// The answer to a request whose op and id read but the rest did not, and to
// a request this runner has no handler for.
std::string cannot_handle_text(std::string_view op);

inline constexpr std::string_view kStartQueueClosed = "the runner cannot start sessions on this connection any more";
inline constexpr std::string_view kStartPanicked = "the runner failed while starting this session";
inline constexpr std::string_view kTooLarge = "the reply is too large for one frame";

// Why a program could not be started in a pseudo-terminal.
namespace spawn_error {
struct Io {
  std::string error;
};
struct NotInstalled {
  std::string program;
  std::optional<std::string> agent;  // "claude" or "codex"
};
struct PtyClosed {};
}  // namespace spawn_error
using SpawnError = std::variant<spawn_error::Io, spawn_error::NotInstalled, spawn_error::PtyClosed>;
std::string spawn_error_text(const SpawnError& e);

// Why a session start failed.
namespace start_error {
struct Stopping {};
struct Updating {};
struct Refused {
  std::string text;
};
}  // namespace start_error
using StartError = std::variant<start_error::Stopping, start_error::Updating, SpawnError, start_error::Refused>;
std::string start_error_text(const StartError& e);

inline constexpr std::string_view kStoppingNoStart = "the runner is stopping, so no session was started";
inline constexpr std::string_view kStoppingNotAgain = "the runner is stopping, so the session was not started again";
inline constexpr std::string_view kStoppingEnded = "the runner is stopping, so the session it was starting was ended";
inline constexpr std::string_view kUpdating = "the runner is being updated right now — try again in a moment";
inline constexpr std::string_view kUnknownSession = "unknown session";
inline constexpr std::string_view kBeingRestarted = "that session is being restarted";

// The frame to send in place of one over the ceiling: an error reply with
// the same id for a reply that answers a request, else none (dropped).
std::optional<std::string> fit_outgoing(std::string_view frame);
std::string too_large_reply(std::uint64_t id);

}  // namespace brisel::runner::link
