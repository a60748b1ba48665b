#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "config_common/paths.hpp"
#include "fakes.hpp"
#include "runner/state/runner_state.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A runner started in a temporary home on a virtual clock.
struct Rig {
  testkit::TempHome home;
  fs::path dir = *config_common::paths::config_dir();
  asio::io_context io;
  runtime::VirtualClock clock;
  std::shared_ptr<runtime::BlockingPool> pool = std::make_shared<runtime::BlockingPool>(2);
  std::optional<RunnerState> state;

  RunnerConfig config() {
    RunnerConfig c;
    SessionType shell;
    shell.id = "shell";
    shell.program = "/bin/sh";
    SessionType claude;
    claude.id = "claude";
    claude.program = "claude";
    claude.args = {"--session-id", "{session_id}"};
    c.programs = {shell, claude};
    fs::create_directories(home.root() / "profile");
    c.allowed_roots = {RootItem{(home.root() / "profile").string(), 1}};
    c.clock = &clock;
    c.pool = pool;
    return c;
  }
  void start(RunnerConfig c) { state = runner_state::start(io.get_executor(), std::move(c)); }
  void start() { start(config()); }
  void settings_file(const std::string& text) { std::ofstream(dir / "runner-settings.json") << text; }
  bool pump(const std::function<bool()>& pred) {
    return testkit::wait_until([&] {
      io.restart();
      io.poll();
      return pred();
    });
  }
  // Lets the watch finish its tick and go back to sleep on the clock.
  void settle(std::uint64_t ticks = 1) {
    ASSERT_TRUE(pump([&] { return state->watch_ticks->load() >= ticks && clock.waiters() == 1; }));
  }
  void tick() {
    settle();
    auto n = state->watch_ticks->load();
    clock.advance(3s);
    settle(n + 1);
  }
  template <class T>
  T run(asio::awaitable<T> aw) {
    auto fut = asio::co_spawn(io, std::move(aw), asio::use_future);
    EXPECT_TRUE(pump([&] { return fut.wait_for(0s) == std::future_status::ready; }));
    return fut.get();
  }
  Status<> change(std::optional<std::uint64_t> base, std::function<void(SettingsSidecar&)> edit) {
    runner_state::SettingsEdit e = [edit](SettingsSidecar& s) -> Status<> {
      edit(s);
      return Ok{};
    };
    return run(runner_state::change_settings(*state, base, e));
  }
  ~Rig() {
    state.reset();
    io.stop();
  }
};

void rename_to(SettingsSidecar& s, std::string n) { s.name = std::move(n); }

}  // namespace

TEST(RunnerStart, MissingFilesGiveTheBaseAndTheirLogLines) {
  Rig rig;
  testkit::LogCapture logs;
  auto c = rig.config();
  c.allowed_roots.push_back(RootItem{"/nonexistent/root", 0});
  rig.start(c);
  auto& st = *rig.state;
  EXPECT_EQ(logs.count("runner-settings.json is corrupt"), 0u);
  EXPECT_EQ(logs.count("browse root is not available, left out: /nonexistent/root"), 1u);
  EXPECT_EQ(logs.count("folder browsing disabled"), 0u);
  EXPECT_TRUE(st.settings->writable());
  EXPECT_EQ(st.settings->version(), 0u);
  EXPECT_EQ(st.session_types->load()->size(), 2u);
  EXPECT_EQ(st.browse->load()->roots, std::vector<std::string>{(rig.home.root() / "profile").string()});
  EXPECT_FALSE(runner_state::bus_command_switch().load());
  EXPECT_FALSE(st.settings->bus_on.load());
  EXPECT_FALSE(st.settings->plugin_connection.load());
  EXPECT_EQ(logs.count("endpoint: cannot open"), 0u);
  EXPECT_TRUE(st.ended->loaded());
  rig.settle();
}

TEST(RunnerStart, BrokenFilesAreLoggedOnceAndRefuseChanges) {
  Rig rig;
  rig.settings_file("{\"version\": ");
  std::ofstream(rig.dir / "ended-states.json") << "[1]";
  testkit::LogCapture logs;
  auto c = rig.config();
  c.allowed_roots.clear();
  rig.start(c);
  auto& st = *rig.state;
  EXPECT_EQ(logs.count("ERROR") , 1u);
  EXPECT_EQ(logs.count("runner-settings.json is corrupt — running on the runner.toml base; settings mutations are "
                       "refused until it is fixed or removed"),
            1u);
  EXPECT_EQ(logs.count("folder browsing disabled (no browse_roots configured)"), 1u);
  EXPECT_EQ(logs.count("ended states: not an end map, kept aside"), 1u);
  EXPECT_TRUE(fs::exists(rig.dir / "ended-states.json.bad"));
  EXPECT_FALSE(st.settings->writable());
  auto r = rig.change(std::nullopt, [](SettingsSidecar& s) { rename_to(s, "x"); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "runner-settings.json is corrupt — mutations refused until it is fixed");
  rig.settle();
  EXPECT_EQ(logs.count("became corrupt"), 0u);  // already off: the watch says nothing more
}

TEST(RunnerStart, ValidFileIsLaidOverTheBase) {
  Rig rig;
  rig.settings_file(R"({"version": 7, "session_types": [{"id": "shell", "enabled": false},
      {"id": "tool", "program": "/usr/bin/tool"}], "browse_roots": [], "name": "box"})");
  testkit::LogCapture logs;
  rig.start();
  auto& st = *rig.state;
  EXPECT_EQ(st.settings->version(), 7u);
  EXPECT_TRUE(st.settings->writable());
  auto types = st.session_types->load();
  ASSERT_EQ(types->size(), 3u);
  EXPECT_FALSE((*types)[0].enabled);
  EXPECT_EQ((*types)[2].id, "tool");
  EXPECT_TRUE(st.browse->load()->roots.empty());
  EXPECT_EQ(logs.count("folder browsing disabled (no browse_roots configured)"), 1u);
  EXPECT_EQ(st.settings->runner_name(), "box");
  EXPECT_TRUE(st.settings->custom_name_in_use());
  rig.settle();
}

TEST(SettingsWatch, HandEditIsPickedUpWithinOneTick) {
  Rig rig;
  rig.settings_file(R"({"version": 1})");
  rig.start();
  rig.settle();
  auto notices = rig.state->settings->changed().subscribe();
  testkit::LogCapture logs;
  rig.settings_file(R"({"version": 5, "name": "edited"})");
  rig.tick();
  EXPECT_EQ(rig.state->settings->version(), 5u);
  EXPECT_EQ(rig.state->settings->runner_name(), "edited");
  EXPECT_EQ(logs.count("runner-settings.json changed out-of-band — reloaded + notified clients"), 1u);
  EXPECT_EQ(logs.count("version=5"), 1u);
  EXPECT_TRUE(notices.try_recv().has_value());

  rig.settings_file(R"({"version": 5, "name": "same version"})");  // unchanged version: not reloaded
  rig.tick();
  EXPECT_EQ(rig.state->settings->runner_name(), "edited");

  rig.settings_file("garbage");
  rig.tick();
  rig.tick();
  EXPECT_EQ(logs.count("runner-settings.json became corrupt — keeping the live settings; mutations are refused until "
                       "it is fixed or removed"),
            1u);
  EXPECT_FALSE(rig.state->settings->writable());
  rig.settings_file(R"({"version": 5, "name": "fixed"})");  // fixed with the same version: reloaded
  rig.tick();
  EXPECT_TRUE(rig.state->settings->writable());
  EXPECT_EQ(rig.state->settings->runner_name(), "fixed");
}

TEST(GuardedChange, RefusesExactlyAsTheRulesSay) {
  Rig rig;
  rig.start();
  rig.settle();
  auto& view = *rig.state->settings;
  ASSERT_TRUE(rig.change(std::nullopt, [](SettingsSidecar& s) { rename_to(s, "one"); }).ok());
  EXPECT_EQ(view.version(), 1u);
  EXPECT_NE(runner_settings::load().record.name, std::nullopt);

  // Two clients that both saw version 1.
  ASSERT_TRUE(rig.change(1, [](SettingsSidecar& s) { rename_to(s, "two"); }).ok());
  auto late = rig.change(1, [](SettingsSidecar& s) { rename_to(s, "three"); });
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "settings changed (version 2); refetch and retry");
  EXPECT_EQ(runner_settings::load().record.name, "two");

  // A hand edit that raised the version before the watch saw it.
  rig.settings_file(R"({"version": 9})");
  auto under = rig.change(std::nullopt, [](SettingsSidecar& s) { rename_to(s, "four"); });
  ASSERT_FALSE(under.ok());
  EXPECT_EQ(under.error(),
            "runner-settings.json changed underneath us (on disk 9, expected 2) — mutation refused; reload and try "
            "again");
  EXPECT_EQ(runner_settings::load().record.version, 9u);  // not overwritten

  // A hand edit that kept the version is kept by the next change.
  rig.settings_file(R"({"version": 2, "plugins": {"hand": {"enabled": true}}})");
  ASSERT_TRUE(rig.change(2, [](SettingsSidecar& s) { rename_to(s, "five"); }).ok());
  auto now = runner_settings::load().record;
  EXPECT_EQ(now.version, 3u);
  EXPECT_EQ(now.plugins.enabled.at("hand"), true);
  EXPECT_EQ(now.name, "five");

  // A file truncated to garbage while the runner runs.
  rig.settings_file("{\"vers");
  auto broken = rig.change(std::nullopt, [](SettingsSidecar& s) { rename_to(s, "six"); });
  EXPECT_EQ(broken.error(), "runner-settings.json became unreadable — mutation refused");
  auto again = rig.change(std::nullopt, [](SettingsSidecar& s) { rename_to(s, "six"); });
  EXPECT_EQ(again.error(), "runner-settings.json is corrupt — mutations refused until it is fixed");
  rig.settings_file(R"({"version": 3})");
  rig.tick();  // the watch lays the fixed file in
  EXPECT_TRUE(rig.change(3, [](SettingsSidecar& s) { rename_to(s, "seven"); }).ok());

  // An edit that refuses writes nothing.
  runner_state::SettingsEdit no = [](SettingsSidecar&) -> Status<> { return err("nope"); };
  EXPECT_EQ(rig.run(runner_state::change_settings(*rig.state, std::nullopt, no)).error(), "nope");
  EXPECT_EQ(runner_settings::load().record.version, 4u);
}

TEST(GuardedChange, ConcurrentChangesSerialiseOnTheLock) {
  Rig rig;
  rig.start();
  rig.settle();
  std::vector<std::future<Status<>>> futs;
  for (int i = 0; i < 4; ++i) {
    runner_state::SettingsEdit e = [i](SettingsSidecar& s) -> Status<> {
      SessionTypeOverlay o;
      o.id = "t" + std::to_string(i);
      s.session_types.push_back(o);
      return Ok{};
    };
    futs.push_back(asio::co_spawn(rig.io, runner_state::change_settings(*rig.state, 0, e), asio::use_future));
  }
  ASSERT_TRUE(rig.pump([&] {
    return std::all_of(futs.begin(), futs.end(), [](auto& f) { return f.wait_for(0s) == std::future_status::ready; });
  }));
  int ok = 0;
  for (auto& f : futs) {
    auto r = f.get();
    if (r.ok()) {
      ++ok;
    } else {
      EXPECT_EQ(r.error(), "settings changed (version 1); refetch and retry");
    }
  }
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(runner_settings::load().record.session_types.size(), 1u);
}

TEST(SettingsWatch, HangingRootDoesNotStopReloads) {
  Rig rig;
  auto gate = std::make_shared<std::promise<void>>();
  auto opened = gate->get_future().share();
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto c = rig.config();
  c.roots_probe = [opened, calls](const std::vector<RootItem>& roots) {
    if (++*calls == 1) opened.wait();  // the first recheck hangs
    return probe_roots(roots);
  };
  rig.settings_file(R"({"version": 1})");
  testkit::LogCapture logs;
  rig.start(c);
  // The first tick's recheck hangs: one warning after ten seconds.
  ASSERT_TRUE(rig.pump([&] { return calls->load() == 1 && rig.clock.waiters() == 1; }));
  rig.clock.advance(10s);
  rig.settle();
  EXPECT_EQ(logs.count("the browse roots are taking long to answer"), 1u);
  rig.settings_file(R"({"version": 2})");
  rig.tick();
  EXPECT_EQ(rig.state->settings->version(), 2u);  // reloads go on meanwhile
  EXPECT_GE(logs.count("browse roots recheck skipped"), 1u);
  EXPECT_EQ(calls->load(), 1);  // no second thread on the hanging drive
  gate->set_value();
  // Once the hanging call answers, a later tick takes its late answer and
  // the tick after starts a fresh recheck.
  ASSERT_TRUE(testkit::wait_until([&] {
    rig.tick();
    return calls->load() == 2;
  }));
  EXPECT_EQ(logs.count("the browse roots are taking long to answer"), 1u);
}

TEST(Shutdown, EndsPoliteAndStubbornSessionsAndSavesTheirEnds) {
  Rig rig;
  rig.start();
  rig.settle();
  auto& st = *rig.state;
  auto now = runtime::now_ms(rig.clock);
  auto shell = std::make_shared<FakeSession>(rig.clock, "a", "shell", FakeSession::Mode::Polite, now - 60'000);
  shell->set_end({"conv-shell", LastState::Done, 10});
  auto agent = std::make_shared<FakeSession>(rig.clock, "b", "claude", FakeSession::Mode::Stubborn, now - 20'000);
  agent->set_end({"conv-agent", LastState::Dead, 20});
  auto stopping = std::make_shared<FakeSession>(rig.clock, "c", "removed-type", FakeSession::Mode::Stubborn, now);
  stopping->set_end({"conv-stopping", LastState::Failed, 30});
  st.sessions->insert(shell);
  st.sessions->insert(agent);
  st.ended->add_stopping(stopping);
  {
    std::lock_guard lk(st.starts->mu);
    st.starts->in_flight = 1;  // a start that never finishes
  }
  testkit::LogCapture logs;
  auto fut = asio::co_spawn(rig.io, runner_state::reap_sessions(st), asio::use_future);
  auto started = rig.clock.now();
  // Time moves only while the shutdown waits on the clock.
  ASSERT_TRUE(testkit::wait_until([&] {
    rig.io.restart();
    rig.io.poll();
    if (fut.wait_for(0s) == std::future_status::ready) return true;
    if (rig.clock.waiters() > 1 && rig.clock.now() - started < 20s) rig.clock.advance(5ms);
    return false;
  }));
  auto took = rig.clock.now() - started;
  EXPECT_LE(took, 17s);
  EXPECT_GE(took, 12s);  // the newest agent sets the grace at its 12 s ceiling; then the kill
  EXPECT_TRUE(shell->exited() && agent->exited() && stopping->exited());
  EXPECT_EQ(shell->stops, 1);
  EXPECT_EQ(agent->exit_requests, 1);
  EXPECT_EQ(logs.count("reap_sessions: sessions still starting when the wait for them ran out"), 1u);
  EXPECT_EQ(logs.count("left=1"), 1u);
  {
    std::lock_guard lk(st.starts->mu);
    EXPECT_TRUE(st.starts->stopping);
  }
  EXPECT_EQ(st.ended->lookup("conv-shell").first, LastState::Done);
  EXPECT_EQ(st.ended->lookup("conv-agent").first, LastState::Dead);
  EXPECT_EQ(st.ended->lookup("conv-stopping").first, LastState::Failed);
  EXPECT_TRUE(fs::exists(rig.dir / "ended-states.json"));
}
