#pragma once
// A program in a pseudo-terminal seen through a connection's view: input
// and resizes go to its control thread, its output comes back as tag-0
// frames with their sequence numbers. It stands for a session where only
// the link and the program matter (no screen, no snapshot).
#include <atomic>
#include <memory>

#include "runner/link/connection.hpp"
#include "runner/pty/spawn.hpp"

namespace brisel::runner::link::testing {

class PtyView : public ViewTarget, public ViewStream {
 public:
  PtyView(Uuid id, pty::PtyStart start) : id_(id), start_(std::move(start)) {}
  ~PtyView() override { start_.control.try_send(pty::PtyCommand{pty::PtyCommand::Kill{}}); }

  bool ended() const override { return ended_; }
  boost::asio::awaitable<bool> write_input(std::string bytes) override {
    // Built outside the co_await: g++ 12 destroys braced temporaries there twice.
    pty::PtyCommand cmd{pty::PtyCommand::Input{std::move(bytes)}};
    co_return co_await start_.control.send(std::move(cmd));
  }
  boost::asio::awaitable<bool> resize(const Uuid&, std::uint16_t cols, std::uint16_t rows) override {
    pty::PtyCommand cmd{pty::PtyCommand::Resize::of(cols, rows)};
    co_return co_await start_.control.send(std::move(cmd));
  }
  boost::asio::awaitable<bool> detach_view(const Uuid&) override {
    ++detaches;
    co_return true;
  }
  boost::asio::awaitable<std::optional<std::string>> next() override {
    auto chunk = co_await start_.output.recv();
    if (!chunk) {
      ended_ = true;
      co_return std::nullopt;
    }
    co_return binary_frame(Opcode::Stdout, id_, seq_++, **chunk);
  }
  void close() override {}

  std::atomic<int> detaches{0};

 private:
  Uuid id_;
  pty::PtyStart start_;
  std::atomic<bool> ended_{false};
  std::uint64_t seq_ = 0;
};

// bash without start-up files and with a plain prompt.
inline Result<pty::PtyStart, pty::SpawnError> start_bash(std::uint16_t cols = 80, std::uint16_t rows = 24) {
  pty::ResolvedSpawn spec;
  spec.program = "/bin/bash";
  spec.args = {"--norc", "--noprofile", "-i"};
  spec.env = {{"PS1", "$ "}, {"TERM", "xterm-256color"}};
  spec.cols = cols;
  spec.rows = rows;
  return pty::spawn_session_program(std::move(spec));
}

}  // namespace brisel::runner::link::testing
