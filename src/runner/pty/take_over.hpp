#pragma once
// Taking over a conversation that runs in another terminal: the refusals,
// and ending the outside program that holds it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/pidfd.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::pty {

struct TakeOverRefusal {
  enum class Reason { AlreadyOpen, NothingRunning, Working, Unconfirmed, StillRunning };
  Reason reason;
  std::uint32_t pid = 0;  // Working, Unconfirmed and StillRunning
  std::string text() const;
};

// The outside process as end_outside_process sees it.
class OutsideProcess {
 public:
  virtual ~OutsideProcess() = default;
  virtual void terminate() = 0;
  // False only when the process is known to have ended; a process that
  // cannot be asked counts as running.
  virtual bool running() = 0;
};

// The process behind a pidfd opened on it, or behind the failure to open
// one: gone (ESRCH) is ended; any other failure (no right to look, no
// descriptors left) proves nothing and counts as running.
std::unique_ptr<OutsideProcess> outside_process(Result<platform::Pidfd, std::error_code> opened);

// Kills the process (SIGKILL through a pidfd held from the first look) and
// checks that it ended: none when it did, else the still-running refusal.
// Blocks for up to about 3 s; run it on the blocking pool.
std::optional<TakeOverRefusal> end_outside_process(std::uint32_t pid, runtime::Clock& clock = runtime::system_clock());
std::optional<TakeOverRefusal> end_outside_process_with(std::uint32_t pid, OutsideProcess& process,
                                                        runtime::Clock& clock);

}  // namespace brisel::runner::pty
