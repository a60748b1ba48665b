#pragma once
// Taking over a conversation that runs in another terminal: the refusals,
// and ending the outside program that holds it.
#include <cstdint>
#include <optional>
#include <string>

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

// Kills the process (SIGKILL through a pidfd held from the first look) and
// checks that it ended: none when it did, else the still-running refusal.
// Blocks for up to about 3 s; run it on the blocking pool.
std::optional<TakeOverRefusal> end_outside_process(std::uint32_t pid, runtime::Clock& clock = runtime::system_clock());
std::optional<TakeOverRefusal> end_outside_process_with(std::uint32_t pid, OutsideProcess& process,
                                                        runtime::Clock& clock);

}  // namespace brisel::runner::pty
