#pragma once
// Real sessions for the start tests: an io_context on a thread of its own
// runs the session tasks while the test thread starts sessions the way the
// start paths do (a blocking call) and waits for what they publish.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runner/start/start_in_folder.hpp"
#include "runner/session/vt_terminal.hpp"
#include "wire/uuid.hpp"

namespace brisel::test {

namespace asio = boost::asio;

class IoThread {
 public:
  IoThread() : work_(io.get_executor()), thread_([this] { io.run(); }) {}
  ~IoThread() {
    work_.reset();
    io.stop();
    thread_.join();
  }
  asio::io_context io;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_;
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
