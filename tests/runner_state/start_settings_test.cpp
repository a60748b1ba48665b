#include <gtest/gtest.h>

#include <cstdlib>

#include "runner/state/start_settings.hpp"

using namespace brisel::runner;
using namespace brisel::runner::start_settings;

TEST(StartSettings, ModelFromArguments) {
  using V = std::vector<std::string>;
  EXPECT_EQ(model_from_args(V{"--model", "", "--model=x"}), std::nullopt);  // the first decides
  EXPECT_EQ(model_from_args(V{"--model=opus"}), "opus");
  EXPECT_EQ(model_from_args(V{"a", "--model", "sonnet"}), "sonnet");
  EXPECT_EQ(model_from_args(V{"--model"}), std::nullopt);
}

TEST(StartSettings, ContextWindowFromArguments) {
  using V = std::vector<std::string>;
  EXPECT_EQ(context_window_from_args(V{"--autocompact", "huge", "--autocompact=200"}), (ContextWindow{false, 200'000}));
  struct Case {
    const char* text;
    std::optional<ContextWindow> want;
  };
  std::vector<Case> cases = {
      {"auto", ContextWindow{true, 0}},      {"AUTO", ContextWindow{true, 0}},
      {"1.5m", ContextWindow{false, 1'000'000}}, {"50", ContextWindow{false, 100'000}},
      {"150000", ContextWindow{false, 150'000}}, {" 300K ", ContextWindow{false, 300'000}},
      {"0", std::nullopt},                   {"-5", std::nullopt},
      {"k", std::nullopt},                   {"12x", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(parse_window_arg(c.text), c.want) << c.text;
}

TEST(StartSettings, ContextWindowFromEnvironmentAndLookups) {
  EXPECT_EQ(parse_window_env("  250000tokens "), 250'000u);
  EXPECT_EQ(parse_window_env("abc"), std::nullopt);
  EXPECT_EQ(parse_window_env("5"), 100'000u);
  EXPECT_EQ(parse_window_env("99999999999999999999999"), std::nullopt);

  ::setenv("ANTHROPIC_MODEL", "from-runner", 1);
  EXPECT_EQ(env_value({{"ANTHROPIC_MODEL", ""}}, "ANTHROPIC_MODEL"), std::nullopt);
  EXPECT_EQ(env_value({}, "ANTHROPIC_MODEL"), "from-runner");
  EXPECT_EQ(env_value({{"ANTHROPIC_MODEL", "own"}}, "ANTHROPIC_MODEL"), "own");
  ::unsetenv("ANTHROPIC_MODEL");
  ::setenv("CLAUDE_CONFIG_DIR", "/runner/only", 1);
  EXPECT_EQ(claude_config_dir({}), std::nullopt);
  EXPECT_EQ(claude_config_dir({{"CLAUDE_CONFIG_DIR", "/mine"}}), "/mine");
  ::unsetenv("CLAUDE_CONFIG_DIR");
}
