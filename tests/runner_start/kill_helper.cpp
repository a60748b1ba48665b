// A runner to be killed: in the home its environment names, it starts the
// runner state and one shell session per conversation id given on its
// command line, each in its own folder, waits until open-sessions.json
// lists them all, prints "ready" with the sessions' ids and process ids on
// one line, and then waits to be killed.
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include "config_common/paths.hpp"
#include "runner/session/vt_terminal.hpp"
#include "runner/start/start_in_folder.hpp"
#include "wire/uuid.hpp"

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace brisel;
using namespace brisel::runner;

namespace {

std::set<std::string> listed(const fs::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::set<std::string> out;
  for (auto& r : open_sessions::parse(text)) out.insert(r.session_id.to_string());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  auto home = config_common::paths::config_dir();
  if (!home) {
    std::cerr << "no home folder\n";
    return 2;
  }
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });

  RunnerConfig config;
  SessionType shell;
  shell.id = "shell";
  shell.program = "/bin/sh";
  config.programs = {shell};
  auto state = asio::post(io, asio::use_future([&] { return runner_state::start(io.get_executor(), config); })).get();

  LiveSessions live;
  std::set<std::string> ids;
  std::string line = "ready";
  for (int i = 1; i < argc; ++i) {
    auto folder = *home / ("work-" + std::to_string(i));
    fs::create_directories(folder);
    session::FolderStart start;
    start.resolved.spawn.program = "sh";
    start.resolved.spawn.cwd = folder.string();
    start.origin.session_type = "shell";
    start.origin.prior = argv[i];
    start.task.env = session::runner_session_env(state);
    start.task.launch.session_id[0] = 0xc0;
    start.task.launch.session_id[6] = 0x40;
    start.task.launch.session_id[8] = 0x80;
    start.task.launch.session_id[15] = static_cast<std::uint8_t>(i);
    auto started = session::start_in_folder(io.get_executor(), std::move(start));
    if (!started) {
      std::cerr << "start failed: " << started.error().text() << "\n";
      return 3;
    }
    state.sessions->insert(*started);
    live.add(*started);
    ids.insert((*started)->id());
    line += " " + (*started)->id() + " " + std::to_string(*(*started)->process_id());
  }
  state.changes->send(0);  // a started session is a change of the sessions

  auto file = *home / open_sessions::kFileName;
  while (listed(file) != ids) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::cout << line << std::endl;
  for (;;) ::pause();
}
