#pragma once
// The runner's handle of one live session: its fixed values, the cells the
// session task shares with the rest of the runner, and the sending end of
// the session's command queue. Copies share everything; the queue closes
// when the last copy goes, which ends the task.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runner/session/program.hpp"
#include "runner/session/status.hpp"
#include "runner/session/views.hpp"
#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/watch.hpp"

namespace brisel::runner::session {

struct AttachOutcome {
  std::vector<ViewInfo> present;
  std::string snapshot;
  ViewId view_id{};
  std::uint64_t base_seq = 0;
  std::uint64_t next_seq = 0;
  Size effective_size;
  bool gap = false;
  bool cursor_visible = true;
};

namespace cmd {
struct AttachView {
  std::optional<std::uint64_t> since_seq;
  std::optional<std::uint64_t> client_load;
  std::string label;
  std::optional<std::string> client_tab;
  ViewQueue queue;
  runtime::OneshotSender<AttachOutcome> reply;
  Size size;
  ViewKind kind = ViewKind::browser;
  ViewAccess access = ViewAccess::rw;
};
struct DetachView {
  ViewId view;
};
struct WriteInput {
  std::string bytes;
};
struct ResizeView {
  ViewId view;
  Size size;
};
struct StateTick {
  std::chrono::nanoseconds interval{std::chrono::seconds(2)};
  std::uint8_t interrupt = 0;
  SessionState poll = SessionState::unknown;
};
struct ClaimSize {
  ViewId view;
};
struct Seen {};
struct QuerySize {
  runtime::OneshotSender<Size> reply;
};
struct MarkUnread {
  std::uint64_t at = 0;
};
struct SetMute {
  bool on = false;
};
struct Redraw {};
struct SetText {
  std::string text;
};
struct CloseConsole {
  runtime::OneshotSender<bool> reply;
};
struct Release {};
struct Stop {};
struct Kill {};
}  // namespace cmd

using SessionCommand =
    std::variant<cmd::AttachView, cmd::DetachView, cmd::WriteInput, cmd::ResizeView, cmd::StateTick, cmd::ClaimSize,
                 cmd::Seen, cmd::QuerySize, cmd::MarkUnread, cmd::SetMute, cmd::Redraw, cmd::SetText,
                 cmd::CloseConsole, cmd::Release, cmd::Stop, cmd::Kill>;
using CommandQueue = runtime::Channel<SessionCommand>;
inline constexpr std::size_t kCommandQueue = 256;

struct HostKeyProblem {
  std::string fingerprint;
  std::string host;
  bool operator==(const HostKeyProblem&) const = default;
};

// Why a session wants attention, as runner code outside the session task
// stores it; shown only while its stamp is the session's unread mark.
struct AttentionDetail {
  std::uint64_t unread_stamp = 0;
  std::string kind;
  std::string value;
  std::optional<std::string> text;
  bool operator==(const AttentionDetail&) const = default;
};

// A transfer into the session that must stop when the session's input does.
class UploadRecord {
 public:
  virtual ~UploadRecord() = default;
  // True when this call cancelled the upload.
  virtual bool cancel() = 0;
};

// One SSH session as the host-key check lists it.
struct SshSessionEntry {
  std::string target;
  std::optional<HostKeyProblem> problem;
  std::uint64_t created_at = 0;
  bool alive = false;
};

// The end cell: the decided state (none = the clear marker) and when.
struct EndRecord {
  std::optional<LastState> state;
  std::uint64_t at_ms = 0;
};

// A rate limit the session's agent waited under that has ended: when the
// monitor saw it end, and the limit as it was (its reset time and kind).
struct LimitOver {
  std::int64_t at_ms = 0;
  std::int64_t until_ms = 0;
  std::optional<std::string> window;
  bool operator==(const LimitOver&) const = default;
};

// The status record under one lock.
struct SessionStatus {
  using Instant = runtime::Clock::steady_point;
  struct PendingRestart {
    std::optional<std::string> reason;
    std::string detail;
    Instant announced;
    std::chrono::nanoseconds delay{};
  };
  struct Note {
    std::optional<std::string> first;
    std::string second;
  };
  std::optional<std::vector<std::string>> attention_texts;
  std::optional<std::string> attention_text;
  std::optional<PendingRestart> pending_restart;
  std::optional<std::pair<std::uint64_t, Note>> note;
  Instant last_typed_at{};
  std::optional<Instant> waiting_since;
  std::optional<Instant> last_output_at;
};

// The cells shared by the task and every handle copy.
struct SessionCells {
  explicit SessionCells(runtime::Clock& c) : clock(&c) {}
  runtime::Clock* clock;

  std::atomic<bool> ended{false};
  std::atomic<bool> starting{false};
  std::atomic<bool> muted{false};
  std::atomic<std::uint64_t> unread_since{0};
  std::atomic<bool> quiet{false};
  std::atomic<std::uint64_t> last_input{0};
  std::atomic<std::uint64_t> last_interrupt{0};
  // Written by the agent monitor each round: the time (Unix ms) it last saw
  // the conversation end in a compaction, 0 when it does not; and whether
  // the agent's live instance says it waits for the user.
  std::atomic<std::uint64_t> timer_stamp{0};
  std::atomic<bool> unprompted_turn{false};
  std::atomic<bool> tmux_missing{false};
  std::atomic<bool> input_refused{false};
  std::atomic<bool> second_handle{false};

  // The status, title and name cells keep their value for whoever reads it
  // later, whether or not anybody waits on them at the time.
  runtime::Watch<SessionState> status{SessionState::running};
  runtime::Watch<std::string> title{std::string()};
  runtime::Watch<std::string> name{std::string()};

  mutable std::mutex mu;  // guards the records below, one short copy or change at a time
  std::pair<std::uint64_t, bool> carried_alert{0, false};
  std::optional<EndRecord> end_cell;
  std::optional<LastState> ended_state;
  std::optional<HostKeyProblem> host_key_problem;
  std::optional<AgentStatus> agent_status;
  std::optional<LimitOver> limit_over;
  std::string bus_text;
  std::optional<std::uint8_t> compact_at;
  std::optional<bool> mail;
  std::optional<AttentionDetail> attention_detail;
  std::vector<std::weak_ptr<UploadRecord>> uploads;
  std::optional<std::string> agent_info;  // kept as attention text when a restart is put off
  SessionStatus record;

  template <class Fn>
  auto locked(Fn fn) const {
    std::lock_guard lk(mu);
    return fn(const_cast<SessionCells&>(*this));
  }
};

// The status record's operations, each under the cells' lock.
class StatusRecord {
 public:
  using Duration = std::chrono::nanoseconds;
  struct Pending {
    std::optional<std::string> reason;
    std::optional<std::string> detail;
    Duration left{};
  };
  explicit StatusRecord(std::shared_ptr<SessionCells> cells) : cells_(std::move(cells)) {}

  // Clears the announced restart; true when there was one.
  bool take_pending();
  // The announced restart with the time left before it (zero once passed).
  std::optional<Pending> pending() const;
  // With a text: the attention text equals it. Without: the attention
  // texts equal the list, one by one.
  bool pending_matches(const std::optional<std::string>& text, const std::vector<std::string>& list) const;
  // Announces a restart unless the user typed less than `minimum` ago.
  bool announce_restart(std::optional<std::string> reason, std::string detail, Duration delay, Duration minimum);
  // Withdraws the announced restart; its detail (or, with keep_own, the
  // agent's own information) becomes the attention text.
  void put_off_pending(bool keep_own);
  void set_note(SessionStatus::Note note);
  std::optional<std::pair<std::uint64_t, SessionStatus::Note>> note() const;
  // Replaces the note's second text, only while a note with a first text is set.
  void set_note_detail(std::string text);
  // Since the user last typed (zero if the clock went back).
  Duration since() const;
  // Since the session began to wait; none while it does not wait.
  std::optional<Duration> since_optional() const;
  std::optional<Duration> output_idle_for() const;

 private:
  std::shared_ptr<SessionCells> cells_;
};

// Closes the command queue when the last handle copy is dropped.
class CommandSender {
 public:
  explicit CommandSender(CommandQueue q) : q_(std::move(q)) {}
  ~CommandSender() { q_.close(); }
  CommandQueue& queue() { return q_; }

 private:
  CommandQueue q_;
};

class SessionHandle {
 public:
  SessionHandle(SessionId id, std::shared_ptr<SessionCells> cells, std::shared_ptr<CommandSender> sender)
      : session_id(id), cells_(std::move(cells)), sender_(std::move(sender)) {}

  // Plain values, fixed once the start paths have filled them in.
  SessionId session_id{};
  std::optional<std::uint64_t> process_started_at;
  std::optional<std::uint32_t> process_id;
  std::uint64_t created_at = 1;
  std::uint64_t restored_time = 0;
  std::string session_type_id;
  std::string ssh_target;
  std::optional<std::string> folder;
  std::optional<std::string> end_key;
  std::optional<std::string> origin_text;
  std::chrono::nanoseconds unread_delay{std::chrono::seconds(2)};
  bool first_flag = true;
  TimeCell console_closed_at = std::make_shared<std::atomic<std::uint64_t>>(0);
  TimeCell forced_end_at = std::make_shared<std::atomic<std::uint64_t>>(0);

  SessionCells& cells() const { return *cells_; }
  bool ended() const { return cells_->ended.load(); }

  // Sends; wait while the queue is full; false when the task has gone.
  boost::asio::awaitable<bool> send(SessionCommand c);
  boost::asio::awaitable<bool> write_input(std::string bytes);
  boost::asio::awaitable<void> detach_view(ViewId v);
  boost::asio::awaitable<void> set_text(std::string text);
  boost::asio::awaitable<void> stop();
  boost::asio::awaitable<bool> kill();
  // Asks the task to close the console; true when this request started it.
  boost::asio::awaitable<bool> close_console();
  // Attach with a fresh reply slot; none when the task has gone.
  boost::asio::awaitable<std::optional<AttachOutcome>> attach(cmd::AttachView a);

  std::string name() const { return cells_->name.get(); }
  std::string bus_text() const;
  void set_bus_text(std::string t);
  std::pair<std::uint64_t, bool> alert_state() const;
  std::optional<AgentStatus> agent_status() const;
  void store_agent_status(std::optional<AgentReport> r, std::optional<std::string> conversation_id = std::nullopt);
  std::optional<LimitOver> limit_over() const;
  void set_limit_over(LimitOver l);
  bool agent_compacting() const;
  std::optional<HostKeyProblem> host_key_problem() const;
  void set_compact_at(bool on, std::uint8_t percent);
  void set_mail(std::optional<bool> m);
  void set_origin(std::optional<std::string> o);
  std::optional<std::chrono::nanoseconds> output_idle_for() const;
  std::optional<std::chrono::nanoseconds> waiting_for() const;
  StatusRecord status_record() const { return StatusRecord(cells_); }

  // The stored attention detail, while its stamp is the unread mark.
  std::optional<AttentionDetail> attention_detail() const;
  void set_attention_detail(std::optional<AttentionDetail> d);
  void set_agent_info(std::optional<std::string> text);
  // Keeps a weak reference to an upload; false when input is refused.
  bool register_upload(std::weak_ptr<UploadRecord> upload);
  // Asks every live upload to cancel itself; how many did.
  std::size_t cancel_uploads();

 private:
  std::shared_ptr<SessionCells> cells_;
  std::shared_ptr<CommandSender> sender_;
};

// The SSH sessions among the given handles, in their order.
std::vector<SshSessionEntry> ssh_sessions(const std::vector<SessionHandle>& handles);

}  // namespace brisel::runner::session
