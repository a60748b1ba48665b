#pragma once
// Real sessions for the start tests: an io_context on a thread of its own
// runs the session tasks while the test thread starts sessions the way the
// start paths do (a blocking call) and waits for what they publish.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "runner/start/start_in_folder.hpp"
#include "runner/session/vt_terminal.hpp"
#include "wire/uuid.hpp"

namespace brisel::test {

namespace asio = boost::asio;

// The run loop of the sessions. At the end it is not stopped: the program
// threads of a session (reader, reaper) complete waits of its task, and a
// loop stopped under them leaves those waits to be completed on a loop that
// is gone. Once every session has ended and every handle is dropped, the
// session tasks finish and the loop runs out of work by itself; a loop that
// does not within a minute fails the test.
class IoThread {
 public:
  IoThread() : work_(io.get_executor()), thread_([this] {
    io.run();
    ran_out_.set_value();
  }) {}
  ~IoThread() { finish(); }
  void finish() {
    if (!thread_.joinable()) return;
    work_.reset();
    if (ran_out_.get_future().wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      ADD_FAILURE() << "session tasks still run a minute after the test: a session was left running";
      io.stop();
    }
    thread_.join();
  }
  // For a loop whose tasks never end (the runner state's own workers): stops
  // it now. Only for loops no program thread completes waits on.
  void halt() {
    if (!thread_.joinable()) return;
    work_.reset();
    io.stop();
    thread_.join();
  }
  asio::io_context io;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::promise<void> ran_out_;
  std::thread thread_;
};

inline runner::session::SessionId session_id(std::uint8_t n) {
  runner::session::SessionId id{};
  id[0] = 0x51;
  id[15] = n;
  id[6] = 0x40;  // a version-4 form, as a client would send
  id[8] = 0x80;
  return id;
}

// A start of `argv` in `folder` (none: no folder), of the session type
// "shell", on the system clock.
inline runner::session::FolderStart folder_start(std::vector<std::string> argv, std::optional<std::string> folder,
                                                 std::uint8_t n) {
  runner::session::FolderStart s;
  s.resolved.spawn.program = argv.front();
  s.resolved.spawn.args.assign(argv.begin() + 1, argv.end());
  s.resolved.spawn.cwd = std::move(folder);
  s.origin.session_type = "shell";
  s.task.launch.session_id = session_id(n);
  s.task.env.terminal = runner::session::make_vt_terminal;
  return s;
}

inline std::string id_text(std::uint8_t n) { return wire::Uuid{session_id(n)}.to_string(); }

}  // namespace brisel::test
