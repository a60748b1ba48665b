#pragma once
// What the handlers that take a session up again (resume, restart, restore,
// fork) borrow of the main road: the common start with its gate, the
// admission of a new session, and the replacement of a session by its
// successor under the same id.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/link/connection.hpp"
#include "runner/requests/admission.hpp"
#include "runner/requests/files.hpp"
#include "runner/requests/resume_checks.hpp"
#include "runner/start/start_in_folder.hpp"

namespace brisel::runner::requests {

// A launched session that still counts as a start in flight.
struct StartedSession {
  LiveRef live;
  StartToken<StartGate> token;
};

// With a ticket whose turn has come: the session's start time, ordered
// after the earlier starts of its connection.
inline void order_start_time(const std::optional<link::StartTicket>& ticket, LiveSession& live) {
  if (!ticket) return;
  auto own = static_cast<std::int64_t>(live.started_ms());
  live.set_started_ms(static_cast<std::uint64_t>(ticket->sequencer().order_start_ms(own)));
}

class StartKit {
 public:
  virtual ~StartKit() = default;
  virtual const RunnerState& state() const = 0;
  virtual LiveRef find(const link::Uuid& id) const = 0;
  virtual std::vector<pty::SessionType> types_for(const link::HandlerCtx& ctx) const = 0;
  virtual session::FolderStart folder_start(pty::ResolvedStart resolved, const session::SessionId& id,
                                            SessionOrigin origin) const = 0;
  // The common start; the refusal text otherwise.
  virtual boost::asio::awaitable<Result<StartedSession, std::string>> start(session::FolderStart fs) = 0;
  // Into the table as a new session: its id, or the refusal once it has been ended.
  virtual boost::asio::awaitable<Result<std::string>> admit(StartedSession s) = 0;
  // Into the table in the place of `old`, under the same id; the refusal
  // once the successor has been ended (stopping) or told to stop (gone).
  virtual boost::asio::awaitable<Result<std::string>> replace(LiveRef old, StartedSession fresh) = 0;
  // What file views are made with.
  virtual const FileServices& files() const = 0;
  // A file view made and counted as a start in flight; the refusal text
  // otherwise (the stopping text when the runner stops).
  virtual Result<StartedSession, std::string> start_view(const ViewMaker& make) = 0;
  // The session-list notice (0: every connection refreshes).
  virtual void notice(std::uint64_t conn) = 0;
  virtual bool being_updated() const = 0;
  // Where tasks that outlive a request run.
  virtual boost::asio::any_io_executor executor() const = 0;
  virtual const AgentReaders& readers() const = 0;
  virtual const std::shared_ptr<ConversationClaims>& claims() const = 0;
};

}  // namespace brisel::runner::requests
