#include "runner/session/pty_link.hpp"

namespace brisel::runner::session {

namespace {

class PtySender : public PtyControl {
 public:
  explicit PtySender(pty::PtyCommandSender s) : sender_(std::move(s)) {}
  boost::asio::awaitable<bool> send(PtyCommand c) override {
    pty::PtyCommand out = translate(std::move(c));
    bool sent = co_await sender_.send(std::move(out));
    co_return sent;
  }

 private:
  static pty::PtyCommand translate(PtyCommand c) {
    if (auto* i = std::get_if<pty_cmd::Input>(&c)) return {pty::PtyCommand::Input{std::move(i->bytes)}};
    if (auto* r = std::get_if<pty_cmd::Resize>(&c)) return {pty::PtyCommand::Resize::of(r->cols, r->rows)};
    if (auto* cc = std::get_if<pty_cmd::CloseConsole>(&c)) return {pty::PtyCommand::CloseConsole{std::move(cc->reply)}};
    if (std::holds_alternative<pty_cmd::End>(c)) return {pty::PtyCommand::End{}};
    if (std::holds_alternative<pty_cmd::Kill>(c)) return {pty::PtyCommand::Kill{}};
    return {pty::PtyCommand::Release{}};
  }
  pty::PtyCommandSender sender_;
};

}  // namespace

ProgramLink link_program(pty::PtyStart start) {
  return ProgramLink{.pid = start.pid,
                     .started_at = std::nullopt,
                     .control = std::make_unique<PtySender>(std::move(start.control)),
                     .console_closed_at = start.console_closed_at,
                     .ended_at = start.ended_at,
                     .output = std::move(start.output),
                     .exit = std::move(start.exit)};
}

}  // namespace brisel::runner::session
