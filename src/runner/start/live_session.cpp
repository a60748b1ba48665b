#include "runner/start/live_session.hpp"

#include <algorithm>
#include <csignal>

#include "runner/pty/pty_controller.hpp"
#include "wire/uuid.hpp"

namespace brisel::runner {

namespace {

LastState taken_state(const std::optional<session::LastState>& s) {
  if (!s) return LastState::Clear;
  switch (*s) {
    case session::LastState::done: return LastState::Done;
    case session::LastState::failed: return LastState::Failed;
    case session::LastState::dead: return LastState::Dead;
    case session::LastState::idle: return LastState::Idle;
    case session::LastState::unknown: return LastState::Unknown;
  }
  return LastState::Unknown;
}

}  // namespace

LiveSession::LiveSession(session::SessionHandle handle, StartStore stored)
    : handle_(std::make_shared<session::SessionHandle>(std::move(handle))),
      id_(wire::Uuid{handle_->session_id}.to_string()),
      stored_(std::move(stored)) {
  if (stored_.lease && !stored_.lease->filled()) {
    // A weak reference: whoever holds the lease must not keep the session's
    // command queue open. Once every copy is gone the session is over.
    std::weak_ptr<const session::SessionHandle> weak = handle_;
    stored_.lease->fill([weak] {
      auto h = weak.lock();
      return !h || h->ended();
    });
  }
}

void LiveSession::set_origin(std::optional<std::string> origin) {
  std::lock_guard lk(origin_mu_);
  handle_->set_origin(std::move(origin));
}

std::optional<std::string> LiveSession::prior() const {
  std::lock_guard lk(origin_mu_);
  return followed_ ? followed_ : stored_.origin.prior;
}

void LiveSession::follow_conversation(std::string id) {
  std::lock_guard lk(origin_mu_);
  followed_ = std::move(id);
}

std::uint64_t LiveSession::started_ms() const {
  if (auto ordered = ordered_start_ms_.load()) return ordered;
  return handle_->process_started_at.value_or(handle_->created_at);
}

std::int64_t LiveSession::console_closed_ms() const {
  auto v = handle_->console_closed_at->load();
  if (v == pty::kCloseScheduled) return -1;
  return static_cast<std::int64_t>(v);
}

boost::asio::awaitable<bool> LiveSession::kill() {
  bool sent = co_await handle_->kill();
  co_return sent;
}

boost::asio::awaitable<void> LiveSession::stop() { co_await handle_->stop(); }

boost::asio::awaitable<bool> LiveSession::close_console() {
  bool started = co_await handle_->close_console();
  co_return started;
}

std::optional<TakenEnd> LiveSession::take_end() {
  auto rec = handle_->cells().locked(
      [](session::SessionCells& c) { return std::exchange(c.end_cell, std::nullopt); });
  if (!rec) return std::nullopt;
  std::lock_guard lk(origin_mu_);
  return TakenEnd{handle_->end_key.value_or(std::string()), taken_state(rec->state),
                  static_cast<std::int64_t>(rec->at_ms)};
}

bool LiveSession::process_running() const {
  return stored_.process ? stored_.process->running() : false;
}

void LiveSession::end_process() {
  pty::terminate_program(stored_.process.get(), stored_.job.get());
}

SessionFacts LiveSession::facts() const {
  const auto& h = *handle_;
  SessionFacts f;
  auto& r = f.record;
  r.session_id = wire::Uuid{h.session_id};
  r.session_type = stored_.origin.session_type;
  r.agent = stored_.agent;
  r.part = stored_.origin.part;
  r.cwd = h.folder.value_or(std::string());
  r.prior = prior().value_or(std::string());
  r.name = h.cells().title.get();
  r.params = stored_.origin.params;
  r.user_name = h.name();
  h.cells().locked([&](session::SessionCells& c) {
    r.compact_at = c.compact_at;
    r.mail = c.mail;
    return 0;
  });
  auto [since, quiet] = h.alert_state();
  r.alert_since = static_cast<std::int64_t>(since);
  r.alert_quiet = quiet;
  r.started_ms = static_cast<std::int64_t>(started_ms());
  r.launch = stored_.launch;
  r.claude_dir = stored_.claude_dir;
  f.has_prior = !r.prior.empty();
  f.has_cwd = h.folder.has_value();
  f.first_start_ms = stored_.origin.first_start_ms;
  f.move_held = move_held.load();
  f.resumable = stored_.origin.resumable;
  if (stored_.claude_dir) f.own_claude_dir = std::filesystem::path(*stored_.claude_dir);
  return f;
}

void LiveSessions::add(LiveRef s) {
  std::lock_guard lk(mu_);
  list_.push_back(std::move(s));
}

std::size_t LiveSessions::remove(const std::string& id) {
  std::lock_guard lk(mu_);
  std::size_t running = 0;
  std::erase_if(list_, [&](const LiveRef& s) {
    if (s->id() != id) return false;
    if (s->exited()) return true;
    ++running;
    return false;
  });
  return running;
}

LiveRef LiveSessions::find(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = std::find_if(list_.rbegin(), list_.rend(), [&](const LiveRef& s) { return s->id() == id; });
  return it == list_.rend() ? nullptr : *it;
}

std::vector<LiveRef> LiveSessions::list() const {
  std::lock_guard lk(mu_);
  return list_;
}

}  // namespace brisel::runner
