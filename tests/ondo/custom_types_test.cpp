// Session types the user adds: the id rules, the entry written into
// runner-settings.json and the runner's list changed at once.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <fstream>
#include <future>

#include "config_common/paths.hpp"
#include "ondo/custom_types.hpp"
#include "runner/state/settings_file.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The runner's state in a temporary home; its settings watch waits on a
// clock that never moves.
struct Rig {
  testkit::TempHome home;
  fs::path file = *config_common::paths::config_dir() / "runner-settings.json";
  boost::asio::io_context io;
  runtime::VirtualClock clock;
  std::optional<runner::RunnerState> state;

  void start() {
    runner::RunnerConfig c;
    runner::pty::SessionType shell;
    shell.id = "shell";
    shell.program = "/bin/sh";
    c.programs = {shell};
    c.clock = &clock;
    c.pool = std::make_shared<runtime::BlockingPool>(2);
    state = runner::runner_state::start(io.get_executor(), c);
  }
  Status<> add(ondo::CustomType t) {
    auto fut = boost::asio::co_spawn(io, ondo::add_custom_type(*state, std::move(t)), boost::asio::use_future);
    EXPECT_TRUE(testkit::wait_until([&] {
      io.restart();
      io.poll();
      return fut.wait_for(0s) == std::future_status::ready;
    }));
    return fut.get();
  }
  std::string text() {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  const runner::pty::SessionType* listed(const std::string& id) {
    static thread_local std::shared_ptr<const std::vector<runner::pty::SessionType>> keep;
    keep = state->session_types->load();
    for (const auto& t : *keep) {
      if (t.id == id) return &t;
    }
    return nullptr;
  }
  ~Rig() {
    state.reset();
    io.stop();
  }
};

}  // namespace

TEST(CustomTypes, IdRules) {
  struct Case {
    std::string id;
    std::string want;  // the stored id, or the refusal
  } cases[] = {
      {"  my-tool_2 \t", "my-tool_2"},
      {"Tail", "Tail"},
      {"WATCH", "WATCH"},
      {"tail", "session type id 'tail' is a built-in file type"},
      {" watch ", "session type id 'watch' is a built-in file type"},
      {"", "invalid session type id (allowed: A-Za-z0-9_-)"},
      {"   ", "invalid session type id (allowed: A-Za-z0-9_-)"},
      {"a.b", "invalid session type id (allowed: A-Za-z0-9_-)"},
      {"a b", "invalid session type id (allowed: A-Za-z0-9_-)"},
      {"caf\u00e9", "invalid session type id (allowed: A-Za-z0-9_-)"},
      {"a/../b", "invalid session type id (allowed: A-Za-z0-9_-)"},
  };
  for (const auto& c : cases) {
    auto got = ondo::custom_type_id(c.id);
    EXPECT_EQ(got ? *got : got.error(), c.want) << "'" << c.id << "'";
  }
}

TEST(CustomTypes, ANewTypeIsWrittenAndListedAtOnce) {
  Rig rig;
  rig.start();
  auto changes = rig.state->settings->changed().subscribe();
  ASSERT_TRUE(rig.add({" fish ", std::nullopt, "/usr/bin/fish ", {}}));
  auto loaded = runner::runner_settings::load();
  ASSERT_TRUE(loaded.readable);
  EXPECT_EQ(loaded.record.version, 1u);
  ASSERT_EQ(loaded.record.session_types.size(), 1u);
  const auto& e = loaded.record.session_types[0];
  EXPECT_EQ(e.id, "fish");
  EXPECT_FALSE(e.label);
  EXPECT_EQ(e.program, "/usr/bin/fish ");  // the program is kept as picked
  EXPECT_EQ(e.args, std::vector<std::string>{});
  EXPECT_FALSE(e.resume_args);
  EXPECT_EQ(e.enabled, true);
  // Applied: listed now, the live version moved, and the change announced.
  auto* t = rig.listed("fish");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->program, "/usr/bin/fish ");
  EXPECT_EQ(rig.state->settings->version(), 1u);
  EXPECT_TRUE(changes.try_recv());
}

TEST(CustomTypes, AnExistingEntryIsChangedInPlace) {
  Rig rig;
  std::ofstream(rig.file) << R"({"version": 7, "session_types": [
    {"id": "other", "program": "/bin/true", "args": []},
    {"id": "tool", "label": "Old", "program": "/old", "args": ["-x"], "resume_args": ["-r"], "enabled": false}]})";
  rig.start();
  ASSERT_EQ(rig.state->settings->version(), 7u);
  ASSERT_TRUE(rig.add({"tool", std::nullopt, "/new/tool", {"--a", "b c"}}));
  auto rec = runner::runner_settings::load().record;
  EXPECT_EQ(rec.version, 8u);
  ASSERT_EQ(rec.session_types.size(), 2u);
  const auto& e = rec.session_types[1];
  EXPECT_EQ(e.id, "tool");
  EXPECT_EQ(e.label, "Old");
  EXPECT_EQ(e.program, "/new/tool");
  EXPECT_EQ(e.args, (std::vector<std::string>{"--a", "b c"}));
  EXPECT_EQ(e.resume_args, std::vector<std::string>{"-r"});
  EXPECT_EQ(e.enabled, true);
  EXPECT_TRUE(rig.listed("tool"));
  // A label given replaces the old one.
  ASSERT_TRUE(rig.add({"tool", "New", "/new/tool", {}}));
  EXPECT_EQ(runner::runner_settings::load().record.session_types[1].label, "New");
  EXPECT_EQ(rig.state->settings->version(), 9u);
}

TEST(CustomTypes, RefusalsLeaveTheFileAlone) {
  Rig rig;
  std::ofstream(rig.file) << R"({"version": 3})";
  rig.start();
  auto before = rig.text();
  struct Case {
    ondo::CustomType type;
    std::string want;
  } cases[] = {
      {{"a.b", std::nullopt, "/bin/x", {}}, "invalid session type id (allowed: A-Za-z0-9_-)"},
      {{"tail", std::nullopt, "/bin/x", {}}, "session type id 'tail' is a built-in file type"},
      {{"ok", std::nullopt, " \t", {}}, "program path must not be empty"},
  };
  for (const auto& c : cases) {
    auto got = rig.add(c.type);
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error(), c.want);
  }
  // Known to be corrupt: refused before the file is read.
  rig.state->settings->set_writable(false);
  auto corrupt = rig.add({"ok", std::nullopt, "/bin/x", {}});
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error(), "runner-settings.json is corrupt \u2014 fix or remove it first");
  EXPECT_EQ(rig.text(), before);
  // Found unreadable now: refused, and later calls are refused as corrupt.
  rig.state->settings->set_writable(true);
  std::ofstream(rig.file) << "{ not json";
  auto unreadable = rig.add({"ok", std::nullopt, "/bin/x", {}});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "runner-settings.json became unreadable");
  EXPECT_FALSE(rig.state->settings->writable());
  EXPECT_EQ(rig.text(), "{ not json");
  EXPECT_FALSE(rig.listed("ok"));
  EXPECT_EQ(rig.state->settings->version(), 3u);
}
