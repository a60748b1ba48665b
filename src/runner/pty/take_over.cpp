#include "runner/pty/take_over.hpp"

#include <cerrno>
#include <csignal>

#include "platform/pidfd.hpp"
#include "runner/pty/pty_controller.hpp"

namespace brisel::runner::pty {

namespace {

const std::string kDash = " \xE2\x80\x94 ";

constexpr auto kSecondTermination = std::chrono::milliseconds(700);
constexpr auto kCheckPause = std::chrono::milliseconds(50);
constexpr auto kCheckAtLeast = std::chrono::seconds(3);
constexpr auto kAfterSecondAtLeast = std::chrono::milliseconds(2300);

class PidfdProcess : public OutsideProcess {
 public:
  explicit PidfdProcess(Result<platform::Pidfd, std::error_code> fd) {
    if (fd) handle_.emplace(std::move(*fd));
    else gone_ = fd.error().value() == ESRCH;
  }
  void terminate() override {
    if (handle_) handle_->signal(SIGKILL);
  }
  bool running() override {
    if (handle_) return handle_->running();
    // No handle: either it is gone, or we may not look at it, which is no
    // proof that it ended.
    return !gone_;
  }

 private:
  std::optional<platform::Pidfd> handle_;
  bool gone_ = false;
};

}  // namespace

std::string TakeOverRefusal::text() const {
  auto p = std::to_string(pid);
  switch (reason) {
    case Reason::AlreadyOpen:
      return "that session is already open on this runner" + kDash +
             "switch to it instead of taking it over (taking over would kill our own agent only to start it again)";
    case Reason::NothingRunning:
      return "nothing is running that session" + kDash + "resume it instead of taking it over";
    case Reason::Working:
      return "that session is working right now (pid " + p + ")" + kDash +
             "stopping it would discard what it has not written yet; take it over once it goes idle";
    case Reason::Unconfirmed:
      return "pid " + p + " cannot be confirmed as the process holding that session" + kDash +
             "close it there, then resume it";
    case Reason::StillRunning:
      return "could not stop pid " + p + kDash +
             "it is still running, so resuming here would put two agents on one conversation";
  }
  return {};
}

std::optional<TakeOverRefusal> end_outside_process_with(std::uint32_t pid, OutsideProcess& process,
                                                        runtime::Clock& clock) {
  process.terminate();
  auto start = clock.now();
  std::optional<runtime::Clock::steady_point::duration> second;
  for (;;) {
    if (!process.running()) return std::nullopt;
    auto elapsed = std::max(clock.now() - start, runtime::Clock::steady_point::duration::zero());
    if (!second) {
      if (elapsed >= kSecondTermination) {
        second = elapsed;
        process.terminate();
      }
    } else if (elapsed >= kCheckAtLeast && elapsed - *second >= kAfterSecondAtLeast) {
      return TakeOverRefusal{TakeOverRefusal::Reason::StillRunning, pid};
    }
    sleep_until(clock, clock.now() + kCheckPause);
  }
}

std::unique_ptr<OutsideProcess> outside_process(Result<platform::Pidfd, std::error_code> opened) {
  return std::make_unique<PidfdProcess>(std::move(opened));
}

std::optional<TakeOverRefusal> end_outside_process(std::uint32_t pid, runtime::Clock& clock) {
  auto process = outside_process(platform::Pidfd::open(static_cast<pid_t>(pid)));
  return end_outside_process_with(pid, *process, clock);
}

}  // namespace brisel::runner::pty
