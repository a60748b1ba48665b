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
void SessionHandle::store_agent_status(std::optional<AgentReport> r) {
  auto now = cells_->clock->now();
  cells_->locked([&](SessionCells& c) {
    if (r) c.agent_status = AgentStatus{std::move(*r), now};
    else c.agent_status.reset();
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
  auto now = cells_->clock->now();
  return cells_->locked([&](SessionCells& c) -> std::optional<std::chrono::nanoseconds> {
    if (!c.record.last_output_at) return std::nullopt;
    return std::max(std::chrono::nanoseconds(0), now - *c.record.last_output_at);
  });
}
std::optional<std::chrono::nanoseconds> SessionHandle::waiting_for() const {
  auto now = cells_->clock->now();
  return cells_->locked([&](SessionCells& c) -> std::optional<std::chrono::nanoseconds> {
    if (!c.record.waiting_since) return std::nullopt;
    return std::max(std::chrono::nanoseconds(0), now - *c.record.waiting_since);
  });
}

}  // namespace brisel::runner::session
