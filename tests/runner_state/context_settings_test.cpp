#include "runner/state/context_settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testkit/testkit.hpp"

namespace brisel::runner::context {
namespace {

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

void age(const fs::path& p, std::chrono::seconds by) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - by);
}

TEST(ContextSettings, FilesMostSpecificFirst) {
  EXPECT_EQ(settings_files(fs::path("/w"), "/cfg"),
            (std::vector<fs::path>{"/w/.claude/settings.local.json", "/w/.claude/settings.json", "/cfg/settings.json"}));
  EXPECT_EQ(settings_files(std::nullopt, "/cfg"), (std::vector<fs::path>{"/cfg/settings.json"}));
}

TEST(ContextSettings, ValuesOfOneFile) {
  testkit::TempDir dir;
  struct Case {
    const char* text;
    SettingsValues want;
  } cases[] = {
      {R"({"model":"claude-opus-5","autoCompactWindow":150000})", {150'000, "claude-opus-5"}},
      {R"({"autoCompactWindow":150000.0})", {}},
      {R"({"autoCompactWindow":-1})", {}},
      {R"({"autoCompactWindow":5000})", {100'000, std::nullopt}},
      {R"({"autoCompactWindow":2000000})", {1'000'000, std::nullopt}},
      {R"({"autoCompactWindow":"150000","model":7})", {}},
      {R"([{"model":"x"}])", {}},
      {R"({"model":"x")", {}},
      {"", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto p = dir.path() / ("s" + std::to_string(n++) + ".json");
    write_file(p, c.text);
    EXPECT_EQ(settings_values(p), c.want) << c.text;
  }
  EXPECT_EQ(settings_values(dir.path() / "missing.json"), SettingsValues{});
  // A pipe where a settings file should be gives nothing and never waits for a writer.
  auto fifo = dir.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(settings_values(fifo), SettingsValues{});
}

TEST(ContextSettings, AFileLeftAloneIsReadOnceWhileItsSizeAndTimeStay) {
  testkit::TempDir dir;
  auto p = dir.path() / "settings.json";
  // Same length, so only the write time tells the two apart.
  const std::string a = R"({"model":"model-a"})", b = R"({"model":"model-b"})";

  // Written a second ago: every reader reads the file.
  write_file(p, a);
  age(p, std::chrono::seconds(1));
  auto stamp = fs::last_write_time(p);
  EXPECT_EQ(settings_values(p).model, "model-a");
  write_file(p, b);
  fs::last_write_time(p, stamp);
  EXPECT_EQ(settings_values(p).model, "model-b");

  // Left alone for longer: the second read comes from the cache...
  age(p, std::chrono::seconds(10));
  stamp = fs::last_write_time(p);
  EXPECT_EQ(settings_values(p).model, "model-b");
  write_file(p, a);
  fs::last_write_time(p, stamp);
  EXPECT_EQ(settings_values(p).model, "model-b");
  // ... until the write time moves.
  age(p, std::chrono::seconds(20));
  EXPECT_EQ(settings_values(p).model, "model-a");
  // A write time in the future is never trusted.
  write_file(p, b);
  fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(settings_values(p).model, "model-b");
  write_file(p, a);
  fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(settings_values(p).model, "model-a");
}

TEST(ContextSettings, ModelOfTheFirstFileThatNamesOne) {
  testkit::TempDir dir;
  auto work = dir.path() / "work", cfg = dir.path() / "cfg";
  fs::create_directories(work);
  fs::create_directories(cfg);
  EXPECT_EQ(settings_model(work, cfg), std::nullopt);
  write_file(cfg / "settings.json", R"({"model":"from-config"})");
  EXPECT_EQ(settings_model(work, cfg), "from-config");
  write_file(work / ".claude" / "settings.json", R"({"model":"from-project"})");
  write_file(work / ".claude" / "settings.local.json", R"({"autoCompactWindow":200000})");
  EXPECT_EQ(settings_model(work, cfg), "from-project") << "a local file without a model passes the turn on";
  EXPECT_EQ(settings_model(std::nullopt, cfg), "from-config");

  // A session works it out once, however its files change later.
  ContextSettings s;
  int computed = 0;
  auto get = [&] { return s.settings_model->get([&] { ++computed; return settings_model(work, cfg); }); };
  EXPECT_EQ(get(), "from-project");
  write_file(work / ".claude" / "settings.local.json", R"({"model":"later"})");
  EXPECT_EQ(get(), "from-project");
  EXPECT_EQ(computed, 1);
}

TEST(ContextSettings, LaunchValues) {
  ::setenv("ANTHROPIC_MODEL", "runner-model", 1);
  ::setenv("CLAUDE_CODE_AUTO_COMPACT_WINDOW", "300000", 1);
  auto s = launch_settings({"--model=claude-opus-5[1m]", "--autocompact", "auto"},
                           {{"ANTHROPIC_MODEL", ""}, {"CLAUDE_CONFIG_DIR", "/own"}});
  EXPECT_EQ(s.arg_model, "claude-opus-5[1m]");
  EXPECT_EQ(s.arg_window, (ContextWindow{true, 0}));
  EXPECT_EQ(s.env_model, std::nullopt) << "an empty own value hides the runner's";
  EXPECT_EQ(s.env_window, 300'000u);
  EXPECT_EQ(s.config_dir, fs::path("/own"));
  auto plain = launch_settings({}, {});
  EXPECT_EQ(plain.env_model, "runner-model");
  EXPECT_EQ(plain.arg_window, std::nullopt);
  EXPECT_EQ(plain.config_dir, std::nullopt);
  ::unsetenv("ANTHROPIC_MODEL");
  ::unsetenv("CLAUDE_CODE_AUTO_COMPACT_WINDOW");
}

}  // namespace
}  // namespace brisel::runner::context
