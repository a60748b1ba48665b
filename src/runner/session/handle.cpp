#include "runner/session/handle.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace brisel::runner::session {

namespace asio = boost::asio;

asio::awaitable<bool> SessionHandle::send(SessionCommand c) {
  bool sent = co_await sender_->queue().send(std::move(c));
  co_return sent;
}

asio::awaitable<bool> SessionHandle::write_input(std::string bytes) {
  if (cells_->input_refused.load()) co_return false;
  SessionCommand c = cmd::WriteInput{std::move(bytes)};
  bool sent = co_await send(std::move(c));
  co_return sent;
}

asio::awaitable<void> SessionHandle::detach_view(ViewId v) {
  SessionCommand c = cmd::DetachView{v};
  co_await send(std::move(c));
}
asio::awaitable<void> SessionHandle::set_text(std::string text) {
  SessionCommand c = cmd::SetText{std::move(text)};
  co_await send(std::move(c));
}
asio::awaitable<void> SessionHandle::stop() {
  SessionCommand c = cmd::Stop{};
  co_await send(std::move(c));
}
asio::awaitable<bool> SessionHandle::kill() {
  SessionCommand c = cmd::Kill{};
  bool sent = co_await send(std::move(c));
  co_return sent;
}

asio::awaitable<bool> SessionHandle::close_console() {
  auto slot = runtime::oneshot<bool>();
  auto rx = std::move(slot.second);
  SessionCommand c = cmd::CloseConsole{std::move(slot.first)};
  bool sent = co_await send(std::move(c));
  if (!sent) co_return false;
  auto answer = co_await rx.wait();
  co_return answer.value_or(false);
}

asio::awaitable<std::optional<AttachOutcome>> SessionHandle::attach(cmd::AttachView a) {
  auto slot = runtime::oneshot<AttachOutcome>();
  auto rx = std::move(slot.second);
  a.reply = std::move(slot.first);
  SessionCommand c = std::move(a);
  bool sent = co_await send(std::move(c));
  if (!sent) co_return std::nullopt;
  co_return co_await rx.wait();
}

std::string SessionHandle::bus_text() const {
  return cells_->locked([](SessionCells& c) { return c.bus_text; });
}
void SessionHandle::set_bus_text(std::string t) {
  cells_->locked([&](SessionCells& c) {
    if (c.bus_text != t) c.bus_text = std::move(t);
    return 0;
  });
}

std::pair<std::uint64_t, bool> SessionHandle::alert_state() const {
  if (auto since = cells_->unread_since.load()) return {since, cells_->quiet.load()};
  return cells_->locked([](SessionCells& c) { return c.carried_alert; });
}

std::optional<AgentStatus> SessionHandle::agent_status() const {
  return cells_->locked([](SessionCells& c) { return c.agent_status; });
}
void SessionHandle::store_agent_status(std::optional<AgentReport> r, std::optional<std::string> conversation_id) {
  auto now = cells_->clock->now();
  cells_->locked([&](SessionCells& c) {
    if (r) c.agent_status = AgentStatus{std::move(*r), now, std::move(conversation_id)};
    else c.agent_status.reset();
    return 0;
  });
}
std::optional<LimitOver> SessionHandle::limit_over() const {
  return cells_->locked([](SessionCells& c) { return c.limit_over; });
}
void SessionHandle::set_limit_over(LimitOver l) {
  cells_->locked([&](SessionCells& c) {
    c.limit_over = std::move(l);
    return 0;
  });
}
bool SessionHandle::agent_compacting() const {
  return cells_->locked([](SessionCells& c) { return c.agent_status && c.agent_status->report.phase == "compacting"; });
}
std::optional<HostKeyProblem> SessionHandle::host_key_problem() const {
  return cells_->locked([](SessionCells& c) { return c.host_key_problem; });
}
void SessionHandle::set_compact_at(bool on, std::uint8_t percent) {
  cells_->locked([&](SessionCells& c) {
    c.compact_at = on && percent < 100 ? std::optional<std::uint8_t>(percent) : std::nullopt;
    return 0;
  });
}
void SessionHandle::set_mail(std::optional<bool> m) {
  cells_->locked([&](SessionCells& c) {
    c.mail = m;
    return 0;
  });
}
void SessionHandle::set_origin(std::optional<std::string> o) {
  end_key = o;
  origin_text = std::move(o);
}

std::optional<std::chrono::nanoseconds> SessionHandle::output_idle_for() const {
  return status_record().output_idle_for();
}
std::optional<std::chrono::nanoseconds> SessionHandle::waiting_for() const {
  return status_record().since_optional();
}

std::optional<AttentionDetail> SessionHandle::attention_detail() const {
  auto since = cells_->unread_since.load();
  return cells_->locked([&](SessionCells& c) -> std::optional<AttentionDetail> {
    if (!c.attention_detail || c.attention_detail->unread_stamp == 0 || c.attention_detail->unread_stamp != since)
      return std::nullopt;
    return c.attention_detail;
  });
}
void SessionHandle::set_attention_detail(std::optional<AttentionDetail> d) {
  cells_->locked([&](SessionCells& c) {
    c.attention_detail = std::move(d);
    return 0;
  });
}
void SessionHandle::set_agent_info(std::optional<std::string> text) {
  cells_->locked([&](SessionCells& c) {
    c.agent_info = std::move(text);
    return 0;
  });
}

bool SessionHandle::register_upload(std::weak_ptr<UploadRecord> upload) {
  cells_->locked([&](SessionCells& c) {
    std::erase_if(c.uploads, [](const std::weak_ptr<UploadRecord>& u) { return u.expired(); });
    c.uploads.push_back(std::move(upload));
    return 0;
  });
  return !cells_->input_refused.load();
}
std::size_t SessionHandle::cancel_uploads() {
  auto list = cells_->locked([](SessionCells& c) { return std::exchange(c.uploads, {}); });
  // Cancelled outside the lock: an upload may read the handle while it stops.
  std::size_t cancelled = 0;
  for (auto& weak : list)
    if (auto u = weak.lock(); u && u->cancel()) ++cancelled;
  return cancelled;
}

namespace {
using Duration = std::chrono::nanoseconds;
Duration age(runtime::Clock::steady_point now, runtime::Clock::steady_point then) {
  return std::max(Duration(0), now - then);
}
}  // namespace

bool StatusRecord::take_pending() {
  return cells_->locked([](SessionCells& c) {
    bool had = c.record.pending_restart.has_value();
    c.record.pending_restart.reset();
    return had;
  });
}
std::optional<StatusRecord::Pending> StatusRecord::pending() const {
  auto now = cells_->clock->now();
  return cells_->locked([&](SessionCells& c) -> std::optional<Pending> {
    auto& p = c.record.pending_restart;
    if (!p) return std::nullopt;
    return Pending{p->reason, p->detail, std::max(Duration(0), p->delay - age(now, p->announced))};
  });
}
bool StatusRecord::pending_matches(const std::optional<std::string>& text,
                                   const std::vector<std::string>& list) const {
  return cells_->locked([&](SessionCells& c) {
    if (text) return c.record.attention_text == *text;
    return c.record.attention_texts && *c.record.attention_texts == list;
  });
}
bool StatusRecord::announce_restart(std::optional<std::string> reason, std::string detail, Duration delay,
                                    Duration minimum) {
  auto now = cells_->clock->now();
  return cells_->locked([&](SessionCells& c) {
    if (age(now, c.record.last_typed_at) < minimum) return false;
    c.record.pending_restart = SessionStatus::PendingRestart{std::move(reason), std::move(detail), now, delay};
    return true;
  });
}
void StatusRecord::put_off_pending(bool keep_own) {
  cells_->locked([&](SessionCells& c) {
    if (auto p = std::exchange(c.record.pending_restart, std::nullopt)) c.record.attention_text = std::move(p->detail);
    else if (keep_own && c.agent_info) c.record.attention_text = c.agent_info;
    return 0;
  });
}
void StatusRecord::set_note(SessionStatus::Note note) {
  auto at = runtime::now_ms(*cells_->clock);
  cells_->locked([&](SessionCells& c) {
    c.record.note = std::pair(at, std::move(note));
    return 0;
  });
}
std::optional<std::pair<std::uint64_t, SessionStatus::Note>> StatusRecord::note() const {
  return cells_->locked([](SessionCells& c) { return c.record.note; });
}
void StatusRecord::set_note_detail(std::string text) {
  cells_->locked([&](SessionCells& c) {
    if (c.record.note && c.record.note->second.first) c.record.note->second.second = std::move(text);
    return 0;
  });
}
Duration StatusRecord::since() const {
  auto now = cells_->clock->now();
  return cells_->locked([&](SessionCells& c) { return age(now, c.record.last_typed_at); });
}
std::optional<Duration> StatusRecord::since_optional() const {
  auto now = cells_->clock->now();
  return cells_->locked([&](SessionCells& c) -> std::optional<Duration> {
    if (!c.record.waiting_since) return std::nullopt;
    return age(now, *c.record.waiting_since);
  });
}
std::optional<Duration> StatusRecord::output_idle_for() const {
  auto now = cells_->clock->now();
  return cells_->locked([&](SessionCells& c) -> std::optional<Duration> {
    if (!c.record.last_output_at) return std::nullopt;
    return age(now, *c.record.last_output_at);
  });
}

std::vector<SshSessionEntry> ssh_sessions(const std::vector<SessionHandle>& handles) {
  std::vector<SshSessionEntry> out;
  for (auto& h : handles)
    if (!h.ssh_target.empty()) out.push_back({h.ssh_target, h.host_key_problem(), h.created_at, !h.ended()});
  return out;
}

}  // namespace brisel::runner::session
