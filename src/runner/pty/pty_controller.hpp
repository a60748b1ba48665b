#pragma once
// The console of a session's program and the operations that end (or
// spare) the program. They run on the control thread, one at a time; the
// waiting is done by short-lived threads ("pty-close", "pty-end").
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/pidfd.hpp"
#include "platform/process_job.hpp"
#include "platform/pty.hpp"
#include "runner/pty/pty_command.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::pty {

inline constexpr std::uint64_t kCloseScheduled = ~std::uint64_t{0};
inline constexpr auto kCloseNotBefore = std::chrono::seconds(10);
inline constexpr auto kBackstopDelay = std::chrono::seconds(3);

using Cell = std::shared_ptr<std::atomic<std::uint64_t>>;

// The open console: the pty master. Dropping it closes the console the way
// closing a console window does: the reader and control threads let go of
// their ends of the master (so the terminal is hung up once they have), and
// the program's processes get SIGHUP (and SIGCONT, so stopped ones see it).
struct OpenConsole {
  platform::UniqueFd master;
  std::shared_ptr<platform::EventFd> reader_stop;
  std::shared_ptr<PtyCommandQueue> control_wake;
  std::shared_ptr<const platform::Pidfd> process;
  std::shared_ptr<platform::ProcessJob> job;
  ~OpenConsole();
};

// The shared holder of the console; taking the console out is how a closed
// console is told from an open one.
class PtyConsole {
 public:
  explicit PtyConsole(std::unique_ptr<OpenConsole> c) : console_(std::move(c)) {}
  // Resizes the open console (the program gets SIGWINCH); a failure or a
  // closed console does nothing.
  void resize(std::uint16_t cols, std::uint16_t rows);
  ConsoleQueryAnswer query() const;
  std::unique_ptr<OpenConsole> take();
  bool is_open() const;

 private:
  mutable std::mutex mu_;
  std::unique_ptr<OpenConsole> console_;
};

class PtyController {
 public:
  PtyController(runtime::Clock& clock, std::shared_ptr<const platform::Pidfd> process,
                std::shared_ptr<platform::ProcessJob> job, std::shared_ptr<PtyConsole> console,
                runtime::Clock::steady_point started_at);

  // Arms the end of the whole tree and closes the console no sooner than
  // 10 s after the start; true when this call scheduled the close.
  bool close_console();
  // Closes the console now (unless already closing) and leaves a backstop
  // that kills the program 3 s after the close unless released.
  void end();
  // Kills the program's processes at once.
  void kill();
  // Spares the program: pending backstops do nothing, its processes outlive it.
  void release();

  Cell console_closed_at() const { return console_closed_; }
  Cell ended_at() const { return ended_; }
  std::shared_ptr<std::atomic<bool>> end_requested() const { return end_requested_; }
  std::optional<runtime::Clock::steady_point> close_deadline() const;
  runtime::Clock::steady_point started_at() const { return started_at_; }

  // Takes the console and closes it at `deadline` on the thread "pty-close";
  // false when it was already taken.
  bool close_console_at(runtime::Clock::steady_point deadline);

 private:
  runtime::Clock* clock_;
  std::shared_ptr<const platform::Pidfd> process_;
  std::shared_ptr<platform::ProcessJob> job_;
  mutable std::mutex deadline_mu_;
  std::optional<runtime::Clock::steady_point> close_deadline_;
  std::shared_ptr<PtyConsole> console_;
  Cell console_closed_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  Cell ended_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> end_requested_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  runtime::Clock::steady_point started_at_;
};

// Arms kill-on-close, and disarms it again when the program has already
// ended: the tree goes with the program only while the program still runs.
void arm_kill_on_close(const platform::Pidfd* process, platform::ProcessJob* job);

// Kills the job when there is one, else the program's process.
void terminate_program(const platform::Pidfd* process, platform::ProcessJob* job);

// Sleeps the calling thread until `deadline` on `clock` (at once when past).
void sleep_until(runtime::Clock& clock, runtime::Clock::steady_point deadline);

}  // namespace brisel::runner::pty
