#pragma once
// One live session as the runner keeps it: the session's handle together
// with what its start stored beside it (the folder lease, the agent settings
// of its arguments and environment, how it was launched, what the list of
// open sessions writes of it). It is the real session behind the state
// code's SessionEntry, and the runner's list of live sessions holds it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pidfd.hpp"
#include "platform/process_job.hpp"
#include "runner/files/file_view.hpp"
#include "runner/pty/launch_record.hpp"
#include "runner/session/handle.hpp"
#include "runner/state/folder_claims.hpp"
#include "runner/state/open_sessions.hpp"
#include "runner/state/session_entry.hpp"
#include "runner/state/context_settings.hpp"
#include "runner/state/start_settings.hpp"

namespace brisel::runner {

// The agent settings a session's own arguments and environment carry; the
// session decides which of each pair applies.
struct StartSettings {
  context::ContextSettings context;
  // Two cells of the launcher, read by the agent code.
  std::shared_ptr<std::atomic<std::uint8_t>> launcher_state = std::make_shared<std::atomic<std::uint8_t>>(3);
  struct LauncherText {
    std::mutex mu;
    std::pair<std::string, bool> value{std::string(), false};
  };
  std::shared_ptr<LauncherText> launcher_text = std::make_shared<LauncherText>();
};

// What the list of open sessions records of a session besides its handle's
// cells; given by the start path that resolved it.
struct SessionOrigin {
  std::string session_type;
  std::vector<std::pair<std::string, std::string>> params;
  // The agent's conversation id; a session without one is never written to
  // open-sessions.json. None: taken from the resolved start.
  std::optional<std::string> prior;
  std::optional<SessionPart> part;
  std::string ssh_target;
  // Unix ms of the session's first start in an earlier life (0: none).
  std::int64_t first_start_ms = 0;
  // A Claude Code session whose state lives in a folder this runner reads.
  bool resumable = false;
};

// What the start stores beside the handle.
struct StartStore {
  SessionOrigin origin;
  pty::LaunchRecord launch;
  StartSettings settings;
  // The lease on the session's folder (none for a start without a folder).
  std::shared_ptr<FolderLease> lease;
  std::optional<std::string> claude_dir;
  std::optional<std::string> agent;
  bool type_switch = false;
  // The program's process, opened while it was still ours to wait for, and
  // its process group: they end it without the session task.
  std::shared_ptr<const platform::Pidfd> process;
  std::shared_ptr<platform::ProcessJob> job;
  // A file view's shared state (Tail and Watch sessions).
  file_view::ViewRef file_view;
};

class LiveSession final : public SessionEntry {
 public:
  // Fills the lease's slot with the session's end (unless it is filled
  // already), so the folder counts as busy until the session has ended.
  LiveSession(session::SessionHandle handle, StartStore stored);

  // The session's handle; copies share its cells and command queue.
  const session::SessionHandle& handle() const { return *handle_; }
  const StartStore& stored() const { return stored_; }
  // Sets the end key and origin text of the handle.
  void set_origin(std::optional<std::string> origin);
  // The agent's conversation the session shows now: the one the agent
  // monitor followed it to (after "/clear", or a new Codex thread), else the
  // one it was started with. A restart or a later life takes this one up.
  std::optional<std::string> prior() const;
  void follow_conversation(std::string id);

  // Held by a move of the session to another runner that is under way.
  std::atomic<bool> move_held{false};
  // Set (by exchange) by the one resume or restart working on the session.
  std::atomic<bool> restarting{false};
  // Moves the start time the session reports (the starts of one connection
  // are given strictly increasing times in request order).
  void set_started_ms(std::uint64_t ms) { ordered_start_ms_.store(ms); }

  // SessionEntry
  std::string id() const override { return id_; }
  std::string session_type() const override { return stored_.origin.session_type; }
  bool exited() const override { return handle_->ended(); }
  std::uint64_t started_ms() const override;
  std::int64_t console_closed_ms() const override;
  boost::asio::awaitable<bool> kill() override;
  boost::asio::awaitable<void> stop() override;
  boost::asio::awaitable<bool> close_console() override;
  std::optional<TakenEnd> take_end() override;
  std::optional<std::uint32_t> process_id() const override { return handle_->process_id; }
  bool process_running() const override;
  void end_process() override;
  SessionFacts facts() const override;

 private:
  std::shared_ptr<session::SessionHandle> handle_;
  std::string id_;
  StartStore stored_;
  std::atomic<std::uint64_t> ordered_start_ms_{0};
  mutable std::mutex origin_mu_;  // the handle's end key and origin text, the followed conversation
  std::optional<std::string> followed_;
};

using LiveRef = std::shared_ptr<LiveSession>;

// The runner's live sessions in start order, under one lock. A session
// whose program still runs is never dropped from it, so a running program
// always stays reachable: remove takes out only the sessions that ended.
class LiveSessions {
 public:
  void add(LiveRef s);
  // Removes every ended session with that id, keeping the order of the
  // rest; answers how many with that id are still running and stay.
  std::size_t remove(const std::string& id);
  // The session with that id (the latest added when there are several).
  LiveRef find(const std::string& id) const;
  std::vector<LiveRef> list() const;

 private:
  mutable std::mutex mu_;
  std::vector<LiveRef> list_;
};

}  // namespace brisel::runner
