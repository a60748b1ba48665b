// The runner's state files as a hostile or unlucky disk leaves them: damaged,
// replaced by a pipe, a device or something huge, or with the temporary of
// a write that was cut short beside them. Start-up never blocks or reads
// without limit, offers nothing it cannot read, says why, and keeps what
// the file held out of the way of the next save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "config_common/paths.hpp"
#include "runner/state/read_file.hpp"
#include "runner/state/runner_state.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

const char* kId = "0195f1a2-3b4c-7d5e-8f60-718293a4b5c6";

std::string file_of(const std::string& name) {
  return std::string(R"({"sessions": [{"session_id": ")") + kId +
         R"(", "session_type": "claude", "cwd": "/w", "prior": "p", "name": ")" + name + R"(", "last_ts": )" +
         std::to_string(runtime::now_ms()) + "}]}";
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A runner started in a temporary home; stopped as the program would be.
struct Rig {
  testkit::TempHome home;
  fs::path dir = *config_common::paths::config_dir();
  asio::io_context io;
  std::shared_ptr<runtime::BlockingPool> pool = std::make_shared<runtime::BlockingPool>(2);
  std::optional<RunnerState> state;

  void start() {
    RunnerConfig c;
    c.pool = pool;
    state = runner_state::start(io.get_executor(), c);
  }
  // The shutdown's save of open-sessions.json.
  void shut_down() {
    auto fut = asio::co_spawn(io, runner_state::reap_sessions(*state), asio::use_future);
    ASSERT_TRUE(testkit::wait_until([&] {
      io.restart();
      io.poll();
      return fut.wait_for(0s) == std::future_status::ready;
    }));
    fut.get();
  }
  ~Rig() {
    state.reset();
    io.stop();
  }
};

}  // namespace

TEST(StateFileRead, OnlyRegularFilesUnderTheLimitAreRead) {
  testkit::TempDir d;
  auto p = d.path() / "f.json";
  EXPECT_EQ(read_state_file(p).error().kind, StateReadError::Missing);
  std::ofstream(p) << "{}";
  EXPECT_EQ(*read_state_file(p), "{}");
  EXPECT_EQ(read_state_file(p, 1).error().kind, StateReadError::TooLarge);
  ASSERT_EQ(::mkfifo((d.path() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(read_state_file(d.path() / "pipe").error().kind, StateReadError::NotRegular);
  fs::create_symlink("/dev/zero", d.path() / "zero");
  EXPECT_EQ(read_state_file(d.path() / "zero").error().kind, StateReadError::NotRegular);
  EXPECT_EQ(read_state_file(d.path()).error().kind, StateReadError::Unreadable);
  EXPECT_EQ(read_state_file(d.path()).error().code, std::errc::is_a_directory);
  EXPECT_EQ(read_state_file(d.path() / "zero").error().message(), "not a regular file");
}

// Every damage the file can come with: nothing is offered, the reason is
// logged, the file is set aside whole as open-sessions.json.bad, and the
// shutdown's save writes a new file beside it.
TEST(OpenSessionsAtStart, ADamagedFileIsKeptAsideAndNeverOverwritten) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string reason;
    bool same_bytes = true;
  };
  auto text = [](std::string t) { return [t](const fs::path& p) { std::ofstream(p, std::ios::binary) << t; }; };
  std::string whole = file_of("a");
  std::vector<Case> cases = {
      {"empty", text(""), ""},
      {"truncated", text(whole.substr(0, whole.size() / 2)), ""},
      {"wrong type", text(R"({"sessions": 5})"), "invalid type"},
      {"sessions twice", text(R"({"sessions": [], "sessions": []})"), "duplicate field"},
      {"invalid UTF-8 in a name", text(file_of("caf\xE9")), ""},
      {"oversized",
       [](const fs::path& p) {
         std::ofstream(p) << "{}";
         fs::resize_file(p, kStateFileLimit + 1);
       },
       "larger than 8 MiB"},
      {"named pipe", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file", false},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file",
       false},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory", false},
  };
  if (::geteuid() != 0)  // the superuser reads a file of mode 000 anyway
    cases.push_back({"mode 000", [&](const fs::path& p) {
                       std::ofstream(p) << whole;
                       fs::permissions(p, fs::perms::none);
                     },
                     "Permission denied", false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto path = rig.dir / "open-sessions.json";
    auto bad = rig.dir / "open-sessions.json.bad";
    c.make(path);
    std::string before = c.same_bytes && fs::is_regular_file(path) ? read_all(path) : "";
    testkit::LogCapture logs;
    rig.start();
    EXPECT_TRUE(rig.state->restorable->entries().empty());
    EXPECT_EQ(logs.count("WARN brisel_runner::state: open sessions: the file does not read, kept aside; no session is "
                         "offered bad=\"" + bad.string() + "\""),
              1u);
    if (!c.reason.empty()) {
      EXPECT_EQ(logs.count(c.reason), 1u) << (logs.lines().empty() ? "" : logs.lines().back());
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(bad)));
    if (c.same_bytes) {
      EXPECT_EQ(read_all(bad), before);
    }
    rig.shut_down();
    EXPECT_EQ(read_all(path), "{\n  \"sessions\": []\n}");
    if (c.same_bytes) {
      EXPECT_EQ(read_all(bad), before);
    }
  }
}

// When the damaged file cannot be moved out of the way it stays the only
// copy of what it held: nothing writes over it, not even the shutdown.
TEST(OpenSessionsAtStart, AFileThatCannotBeSetAsideIsNotWrittenOver) {
  Rig rig;
  auto path = rig.dir / "open-sessions.json";
  std::ofstream(path) << "{\"sessions\": [";
  fs::create_directories(rig.dir / "open-sessions.json.bad" / "older");  // a rename onto it fails
  testkit::LogCapture logs;
  rig.start();
  EXPECT_TRUE(rig.state->restorable->entries().empty());
  EXPECT_EQ(logs.count("open sessions: the file does not read and cannot be set aside; it is not written over"), 1u);
  rig.shut_down();
  EXPECT_EQ(read_all(path), "{\"sessions\": [");
}

// A pipe or device in place of each of the three files: start-up goes on at
// once, nothing of them is read, and each is set aside or refused with a
// line that says why. A temporary left by a killed save is removed.
TEST(RunnerStart, PipesDevicesAndLeftoversNeverHoldUpTheStart) {
  Rig rig;
  ASSERT_EQ(::mkfifo((rig.dir / "open-sessions.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((rig.dir / "ended-states.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", rig.dir / "runner-settings.json");
  pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  auto leftover = rig.dir / ("open-sessions.json.tmp" + std::to_string(gone) + ".4");
  std::ofstream(leftover) << file_of("half");
  testkit::LogCapture logs;
  rig.start();
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(logs.count("removed the temporary file of a write that was cut short"), 1u);
  EXPECT_TRUE(rig.state->restorable->entries().empty());
  EXPECT_EQ(logs.count("open sessions: the file does not read, kept aside"), 1u);
  EXPECT_EQ(logs.count("ended states: not an end map, kept aside"), 1u);
  EXPECT_EQ(fs::symlink_status(rig.dir / "ended-states.json.bad").type(), fs::file_type::fifo);
  EXPECT_TRUE(rig.state->ended->loaded());
  EXPECT_FALSE(rig.state->settings->writable());
  EXPECT_EQ(logs.count("WARN brisel_runner::runner_settings: runner-settings.json is not read path=\"" +
                       (rig.dir / "runner-settings.json").string() + "\" error=\"not a regular file\""),
            1u);
  EXPECT_EQ(logs.count("runner-settings.json is corrupt — running on the runner.toml base"), 1u);
  EXPECT_TRUE(fs::is_symlink(rig.dir / "runner-settings.json"));  // the user's own file is left where it is
}

// A state file far larger than any real one is not read: the start does not
// wait for it or hold it in memory.
TEST(RunnerStart, OversizedEndedStatesAreSetAside) {
  Rig rig;
  auto path = rig.dir / "ended-states.json";
  std::ofstream(path) << "{}";
  fs::resize_file(path, std::uintmax_t(64) << 20);
  testkit::LogCapture logs;
  rig.start();
  EXPECT_EQ(logs.count("ended states: not an end map, kept aside"), 1u);
  EXPECT_EQ(logs.count("error=\"larger than 8 MiB\""), 1u);
  EXPECT_EQ(fs::file_size(rig.dir / "ended-states.json.bad"), std::uintmax_t(64) << 20);
  EXPECT_TRUE(rig.state->ended->loaded());
}
