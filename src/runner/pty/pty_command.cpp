#include "runner/pty/pty_command.hpp"

namespace brisel::runner::pty {

Result<std::shared_ptr<PtyCommandQueue>, std::error_code> PtyCommandQueue::create(bool single_lane) {
  auto ev = platform::EventFd::create();
  if (!ev) return err(ev.error());
  return std::shared_ptr<PtyCommandQueue>(new PtyCommandQueue(std::move(*ev), single_lane));
}

PtyCommandSender::PtyCommandSender(std::shared_ptr<PtyCommandQueue> q) : q_(std::move(q)) {
  if (q_) q_->senders.fetch_add(1);
}
PtyCommandSender::PtyCommandSender(const PtyCommandSender& o) : PtyCommandSender(o.q_) {}
PtyCommandSender::PtyCommandSender(PtyCommandSender&& o) noexcept : q_(std::move(o.q_)) {}
PtyCommandSender& PtyCommandSender::operator=(PtyCommandSender o) noexcept {
  release();
  q_ = std::move(o.q_);
  return *this;
}
PtyCommandSender::~PtyCommandSender() { release(); }

void PtyCommandSender::release() {
  if (!q_) return;
  if (q_->senders.fetch_sub(1) == 1) {
    q_->control.close();
    q_->input.close();
    q_->wake.signal();
  }
  q_.reset();
}

std::optional<runtime::SendError> PtyCommandSender::try_send(PtyCommand cmd) {
  if (!q_) return runtime::SendError::Closed;
  std::optional<runtime::SendError> r;
  if (auto* in = std::get_if<PtyCommand::Input>(&cmd.v); in && !q_->single_lane) r = q_->input.try_send(std::move(in->bytes));
  else r = q_->control.try_send(std::move(cmd));
  if (!r) q_->wake.signal();
  return r;
}

bool PtyCommandSender::send_blocking(PtyCommand cmd) {
  if (!q_) return false;
  bool ok;
  if (auto* in = std::get_if<PtyCommand::Input>(&cmd.v); in && !q_->single_lane) ok = q_->input.send_blocking(std::move(in->bytes));
  else ok = q_->control.send_blocking(std::move(cmd));
  if (ok) q_->wake.signal();
  return ok;
}

boost::asio::awaitable<bool> PtyCommandSender::send(PtyCommand cmd) {
  auto q = q_;
  if (!q) co_return false;
  bool ok;
  if (auto* in = std::get_if<PtyCommand::Input>(&cmd.v); in && !q->single_lane) ok = co_await q->input.send(std::move(in->bytes));
  else ok = co_await q->control.send(std::move(cmd));
  if (ok) q->wake.signal();
  co_return ok;
}

}  // namespace brisel::runner::pty
