#include "runner/pty/detached_control.hpp"

namespace brisel::runner::pty {

boost::asio::awaitable<void> detached_source_control(std::shared_ptr<PtyCommandQueue> queue, runtime::Watch<bool> ended) {
  for (;;) {
    auto cmd = co_await queue->control.recv();
    if (!cmd) break;
    std::visit(
        [&](auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, PtyCommand::CloseConsole>) {
            ended.set(true);
            c.reply.send(true);
          } else if constexpr (std::is_same_v<C, PtyCommand::End> || std::is_same_v<C, PtyCommand::Kill>) {
            ended.set(true);
          } else if constexpr (std::is_same_v<C, PtyCommand::Query>) {
            c.reply.send(std::optional<std::shared_ptr<const void>>{});
          }
          // Input, Resize, Release and Shutdown have no effect here.
        },
        cmd->v);
  }
  ended.set(true);
}

}  // namespace brisel::runner::pty
