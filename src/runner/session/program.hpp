#pragma once
// What the session task needs of its program: the output chunks, the exit
// record, and a way to send commands to the program's control side.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "runner/pty/pty_command.hpp"
#include "runtime/channel.hpp"
#include "runtime/oneshot.hpp"

namespace brisel::runner::session {

using OutputChunk = std::shared_ptr<const std::string>;
using OutputChannel = runtime::Channel<OutputChunk>;
using TimeCell = std::shared_ptr<std::atomic<std::uint64_t>>;

using PtyExit = pty::PtyExit;

namespace pty_cmd {
struct Input {
  std::string bytes;
};
struct Resize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};
struct CloseConsole {
  runtime::OneshotSender<bool> reply;
};
struct End {};
struct Kill {};
struct Release {};
}  // namespace pty_cmd
using PtyCommand = std::variant<pty_cmd::Input, pty_cmd::Resize, pty_cmd::CloseConsole, pty_cmd::End, pty_cmd::Kill,
                                pty_cmd::Release>;

// The sending end of the program's command queue. send waits while the
// queue is full and answers false once the control side has gone.
class PtyControl {
 public:
  virtual ~PtyControl() = default;
  virtual boost::asio::awaitable<bool> send(PtyCommand cmd) = 0;
};

// A started program as the session task takes it over.
struct ProgramLink {
  std::optional<std::uint32_t> pid;
  std::optional<std::uint64_t> started_at;  // process creation time, when known
  std::unique_ptr<PtyControl> control;
  TimeCell console_closed_at = std::make_shared<std::atomic<std::uint64_t>>(0);
  TimeCell ended_at = std::make_shared<std::atomic<std::uint64_t>>(0);
  OutputChannel output{256};
  runtime::OneshotReceiver<PtyExit> exit;
};

}  // namespace brisel::runner::session
