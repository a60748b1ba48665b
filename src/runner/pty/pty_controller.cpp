#include "runner/pty/pty_controller.hpp"

#include <csignal>
#include <system_error>
#include <thread>

#include "runtime/log.hpp"
#include "runtime/thread.hpp"

namespace brisel::runner::pty {

namespace {
constexpr const char* kTarget = "brisel_runner::pty::spawn";
}

OpenConsole::~OpenConsole() {
  if (reader_stop) reader_stop->signal();
  if (control_wake) control_wake->wake.signal();
  master.reset();
  if (job) {
    job->signal_all(SIGHUP);
    job->signal_all(SIGCONT);
  } else if (process) {
    process->signal(SIGHUP);
    process->signal(SIGCONT);
  }
}

void PtyConsole::resize(std::uint16_t cols, std::uint16_t rows) {
  std::lock_guard lk(mu_);
  if (console_) platform::set_window_size(console_->master.get(), cols, rows);
}

ConsoleQueryAnswer PtyConsole::query() const { return std::optional<std::shared_ptr<const void>>{}; }

std::unique_ptr<OpenConsole> PtyConsole::take() {
  std::lock_guard lk(mu_);
  return std::move(console_);
}

bool PtyConsole::is_open() const {
  std::lock_guard lk(mu_);
  return console_ != nullptr;
}

void sleep_until(runtime::Clock& clock, runtime::Clock::steady_point deadline) {
  for (;;) {
    auto now = clock.now();
    if (now >= deadline) return;
    clock.sleep_blocking(std::min<std::chrono::nanoseconds>(deadline - now, std::chrono::milliseconds(20)));
    // A clock that only tests move would make this loop spin; pause a little.
    if (clock.now() == now) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void arm_kill_on_close(const platform::Pidfd* process, platform::ProcessJob* job) {
  if (!job) return;
  job->set_kill_on_close(true);
  if (process && !process->running()) job->set_kill_on_close(false);
}

void terminate_program(const platform::Pidfd* process, platform::ProcessJob* job) {
  if (job) job->terminate();
  else if (process) process->signal(SIGKILL);
}

PtyController::PtyController(runtime::Clock& clock, std::shared_ptr<const platform::Pidfd> process,
                             std::shared_ptr<platform::ProcessJob> job, std::shared_ptr<PtyConsole> console,
                             runtime::Clock::steady_point started_at)
    : clock_(&clock),
      process_(std::move(process)),
      job_(std::move(job)),
      console_(std::move(console)),
      started_at_(started_at) {}

std::optional<runtime::Clock::steady_point> PtyController::close_deadline() const {
  std::lock_guard lk(deadline_mu_);
  return close_deadline_;
}

bool PtyController::close_console_at(runtime::Clock::steady_point deadline) {
  auto console = console_->take();
  if (!console) return false;
  {
    std::lock_guard lk(deadline_mu_);
    close_deadline_ = deadline;
  }
  std::uint64_t open = 0;
  console_closed_->compare_exchange_strong(open, kCloseScheduled);
  // The console moves into the thread through a shared slot, so that it is
  // still here to close inline when the thread cannot be started.
  auto slot = std::make_shared<std::unique_ptr<OpenConsole>>(std::move(console));
  auto* clock = clock_;
  auto cell = console_closed_;
  try {
    runtime::spawn_named_thread("pty-close", [slot, clock, cell, deadline] {
      sleep_until(*clock, deadline);
      cell->store(runtime::now_ms(*clock));
      slot->reset();
    }).detach();
  } catch (const std::system_error& e) {
    cell->store(runtime::now_ms(*clock_));
    slot->reset();
    log::warn(kTarget, "cannot start the console-close thread; closed it here", {log::display("error", e.what())});
  }
  return true;
}

bool PtyController::close_console() {
  end_requested_->store(true);
  arm_kill_on_close(process_.get(), job_.get());
  auto now = clock_->now();
  return close_console_at(std::max(now, started_at_ + kCloseNotBefore));
}

void PtyController::end() {
  auto now = clock_->now();
  arm_kill_on_close(process_.get(), job_.get());
  auto base = now;
  if (!close_console_at(now)) base = close_deadline().value_or(now);
  auto due = std::max(now, base) + kBackstopDelay;
  auto noted = generation_->load();
  auto* clock = clock_;
  auto process = process_;
  auto job = job_;
  auto generation = generation_;
  auto ended = ended_;
  try {
    runtime::spawn_named_thread("pty-end", [=] {
      sleep_until(*clock, due);
      if (generation->load() != noted) return;
      if (process && process->running()) terminate_program(process.get(), job.get());
      ended->store(runtime::now_ms(*clock));
    }).detach();
  } catch (const std::system_error& e) {
    log::warn(kTarget, "cannot start the backstop thread; ending the session now", {log::display("error", e.what())});
    terminate_program(process_.get(), job_.get());
    ended_->store(runtime::now_ms(*clock_));
  }
}

void PtyController::kill() {
  end_requested_->store(true);
  terminate_program(process_.get(), job_.get());
}

void PtyController::release() {
  generation_->fetch_add(1);
  end_requested_->store(false);
  if (job_) job_->set_kill_on_close(false);
}

}  // namespace brisel::runner::pty
