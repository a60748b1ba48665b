#pragma once
// What passes between a session task and the threads of its program: the
// output chunks, the commands, and the program's end.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "platform/pty.hpp"
#include "runtime/channel.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"

namespace brisel::runner::pty {

inline constexpr std::size_t kChunkMax = 32768;
inline constexpr std::size_t kQueueSize = 256;

// One block of program output, 1 to 32 KiB, shared and immutable.
using PtyChunk = std::shared_ptr<const std::string>;
using OutputChannel = runtime::Channel<PtyChunk>;

struct PtyExit {
  std::uint32_t code = 0;  // a program ended by a signal reads 128 + the signal, as shells show it
  bool success = false;
  bool wait_failed = false;
  bool operator==(const PtyExit&) const = default;
};

// The console query's answer: on Linux always empty (no error, no value).
using ConsoleQueryAnswer = Result<std::optional<std::shared_ptr<const void>>, std::error_code>;

struct PtyCommand {
  struct Input {
    std::string bytes;
  };
  struct Resize {
    std::uint32_t packed;  // columns in the low 16 bits, rows in the high 16
    static Resize of(std::uint16_t cols, std::uint16_t rows) {
      return Resize{static_cast<std::uint32_t>(cols) | (static_cast<std::uint32_t>(rows) << 16)};
    }
    std::uint16_t cols() const { return static_cast<std::uint16_t>(packed & 0xFFFF); }
    std::uint16_t rows() const { return static_cast<std::uint16_t>(packed >> 16); }
  };
  struct CloseConsole {
    runtime::OneshotSender<bool> reply;
  };
  struct End {};
  struct Kill {};
  struct Release {};
  struct Query {
    runtime::OneshotSender<ConsoleQueryAnswer> reply;
  };
  struct Shutdown {};
  std::variant<Input, Resize, CloseConsole, End, Kill, Release, Query, Shutdown> v;
};

// The command queue. Input travels in a lane of its own so that the control
// thread can hold input back while the program does not read it, and still
// carry out every other command at once. Each send pokes an eventfd that the
// control thread polls together with the pty. The queue closes when the
// last sender is gone.
class PtyCommandQueue {
 public:
  // `single_lane`: input goes into the control lane too, in order (for a
  // session without a program, whose task serves one lane).
  static Result<std::shared_ptr<PtyCommandQueue>, std::error_code> create(bool single_lane = false);

  runtime::Channel<std::string> input{kQueueSize};
  runtime::Channel<PtyCommand> control{kQueueSize};
  platform::EventFd wake;
  std::atomic<int> senders{0};
  bool single_lane = false;

  // Every sender gone and nothing left to take.
  bool finished() const { return control.closed() && input.closed() && control.size() == 0 && input.size() == 0; }

 private:
  PtyCommandQueue(platform::EventFd w, bool one) : wake(std::move(w)), single_lane(one) {}
};

class PtyCommandSender {
 public:
  explicit PtyCommandSender(std::shared_ptr<PtyCommandQueue> q);
  PtyCommandSender(const PtyCommandSender& o);
  PtyCommandSender(PtyCommandSender&& o) noexcept;
  PtyCommandSender& operator=(PtyCommandSender o) noexcept;
  ~PtyCommandSender();

  std::optional<runtime::SendError> try_send(PtyCommand cmd);
  // For OS threads; false once the control thread has stopped.
  bool send_blocking(PtyCommand cmd);
  boost::asio::awaitable<bool> send(PtyCommand cmd);

 private:
  void release();
  std::shared_ptr<PtyCommandQueue> q_;
};

}  // namespace brisel::runner::pty
