#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "runner/pty/spawn.hpp"

namespace brisel::runner::pty {

namespace {

// Input the control thread has taken but the program has not read yet. Past
// this much it leaves further input in its lane, which pushes back on the
// session.
constexpr std::size_t kPendingInputMax = 64 * 1024;

constexpr auto kJobGrace = std::chrono::seconds(6);
constexpr auto kJobPoll = std::chrono::milliseconds(50);

bool poll_retry(pollfd* fds, nfds_t n, int timeout) {
  for (;;) {
    int r = ::poll(fds, n, timeout);
    if (r >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void pty_reader_main(platform::UniqueFd fd, std::shared_ptr<platform::EventFd> stop, OutputChannel out) {
  std::vector<char> buf(kChunkMax);
  std::size_t have = 0;
  bool stopping = false;
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data() + have, buf.size() - have);
    if (n > 0) {
      // A pty read gives at most what the line discipline holds (a few
      // KiB): read on while more is there, so that a flood goes on as few,
      // full chunks and each hand-over to the session is worth its wake-up.
      have += static_cast<std::size_t>(n);
      if (have < buf.size()) continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (have > 0) {
      auto chunk = std::make_shared<const std::string>(buf.data(), have);
      have = 0;
      if (!out.send_blocking(std::move(chunk))) break;
      if (n > 0) continue;
    }
    if (n == 0 || (n < 0 && errno == EIO)) {
      // Every process let go of the terminal. The output still ends only
      // with the console's close, which comes after the program's exit has
      // been published: a session sees the exit before the end of output.
      pollfd p{stop->fd(), POLLIN, 0};
      poll_retry(&p, 1, -1);
      break;
    }
    if (errno != EAGAIN) break;
    // Once the console closed, what was written before is drained, then stop.
    if (stopping) break;
    pollfd fds[2] = {{fd.get(), POLLIN, 0}, {stop->fd(), POLLIN, 0}};
    if (!poll_retry(fds, 2, -1)) break;
    if (fds[1].revents & POLLIN) stopping = true;
  }
  fd.reset();
  out.close();
}

void pty_control_main(std::shared_ptr<PtyConsole> console, platform::UniqueFd writer,
                      std::unique_ptr<PtyController> controller, std::shared_ptr<PtyCommandQueue> queue) {
  std::string pending;
  std::size_t written = 0;
  bool stop = false;

  // Writes what the pty takes without waiting; false on a real failure.
  auto write_some = [&]() {
    while (writer && written < pending.size()) {
      ssize_t n = ::write(writer.get(), pending.data() + written, pending.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      return false;
    }
    if (written == pending.size()) {
      pending.clear();
      written = 0;
    }
    return true;
  };
  auto take_input = [&](std::size_t limit) {
    while (pending.size() - written < limit) {
      auto in = queue->input.try_recv();
      if (!in) break;
      // After the console closed, input goes nowhere.
      if (writer) pending += *in;
    }
  };

  auto handle = [&](PtyCommand& cmd) {
    std::visit(
        [&](auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, PtyCommand::Resize>) {
            console->resize(c.cols(), c.rows());
          } else if constexpr (std::is_same_v<C, PtyCommand::CloseConsole>) {
            c.reply.send(controller->close_console());
          } else if constexpr (std::is_same_v<C, PtyCommand::End>) {
            controller->end();
          } else if constexpr (std::is_same_v<C, PtyCommand::Kill>) {
            controller->kill();
          } else if constexpr (std::is_same_v<C, PtyCommand::Release>) {
            controller->release();
          } else if constexpr (std::is_same_v<C, PtyCommand::Query>) {
            c.reply.send(console->query());
          } else if constexpr (std::is_same_v<C, PtyCommand::Shutdown>) {
            // Input queued before the program's end is still offered to the
            // pty, as far as it takes it without waiting.
            take_input(SIZE_MAX);
            write_some();
            stop = true;
          }
        },
        cmd.v);
  };

  while (!stop) {
    queue->wake.drain();
    // Commands other than input first: they never wait behind input.
    while (!stop) {
      auto cmd = queue->control.try_recv();
      if (!cmd) break;
      handle(*cmd);
    }
    if (stop) break;
    if (writer && !console->is_open()) {
      writer.reset();
      pending.clear();
      written = 0;
    }
    take_input(kPendingInputMax);
    // A write that fails for good stops the thread, as does a queue whose
    // senders are all gone.
    if (!write_some() || queue->finished()) break;

    bool more_now = queue->control.size() > 0 || (queue->input.size() > 0 && pending.size() < kPendingInputMax);
    pollfd fds[2] = {{queue->wake.fd(), POLLIN, 0}, {writer.get(), POLLOUT, 0}};
    nfds_t n = (writer && !pending.empty()) ? 2 : 1;
    if (!poll_retry(fds, n, more_now ? 0 : -1)) break;
  }
  // In this order: the input end, the console handle, the queue, the
  // controller (which closes the console if nothing took it before).
  writer.reset();
  console.reset();
  queue->control.close();
  queue->input.close();
  queue.reset();
  controller.reset();
}

void pty_reaper_main(std::shared_ptr<const platform::Pidfd> process, std::shared_ptr<platform::ProcessJob> job,
                     std::shared_ptr<std::atomic<bool>> end_requested, runtime::OneshotSender<PtyExit> exit,
                     PtyCommandSender commands, runtime::Clock& clock) {
  PtyExit result;
  auto waited = process->wait_child();
  if (waited) {
    result.code = waited->signal ? 128u + static_cast<std::uint32_t>(*waited->signal)
                                 : static_cast<std::uint32_t>(waited->code);
    result.success = !waited->signal && waited->code == 0;
  } else {
    result.code = 0xFFFFFFFFu;
    result.wait_failed = true;
  }
  if (job) {
    if (end_requested->load()) {
      // The job is looked at every 50 ms of real time, so that a job that
      // empties ends the wait even on a clock nobody moves; the grace
      // itself is measured on the session's clock.
      auto start = clock.now();
      for (;;) {
        auto n = job->active_processes();
        if (!n || *n == 0) break;
        if (clock.now() - start >= kJobGrace) break;
        std::this_thread::sleep_for(kJobPoll);
      }
      job->terminate();
    } else {
      job->set_kill_on_close(false);
    }
  }
  process.reset();
  job.reset();
  end_requested.reset();
  exit.send(result);
  commands.send_blocking(PtyCommand{PtyCommand::Shutdown{}});
}

}  // namespace brisel::runner::pty
