// The child's environment recipe, launch records and small identifiers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "config_common/paths.hpp"
#include "runner/pty/child_env.hpp"
#include "runner/pty/ids.hpp"
#include "runner/pty/launch_record.hpp"
#include "testkit/testkit.hpp"

using namespace brisel::runner::pty;

namespace {

std::optional<std::string> get(const EnvList& env, const std::string& name) {
  for (auto& [k, v] : env)
    if (k == name) return v;
  return std::nullopt;
}

ChildEnvInputs inputs(EnvList base) {
  ChildEnvInputs in;
  in.base = std::move(base);
  return in;
}

}  // namespace

TEST(ChildEnv, RecipeRemovesSetsAndRecordsInOrder) {
  auto in = inputs({{"PATH", "/usr/bin:/bin"},
                    {"CLAUDE_CODE_SESSION_ID", "outer"},
                    {"BRISEL_RUNNER_SECRET", "s3cret"},
                    {"BRISEL_ENROLL_KEY", "k"},
                    {"BRISEL_HOME", "/data/home"},
                    {"BRISEL_HOME_USER", ""},
                    {"TERM", "dumb"},
                    {"KEEP", "1"}});
  in.user_home = std::optional<std::string>{};  // recorded as absent
  in.bus_command_dir = "/opt/brisel/bin";
  EnvChanges changes;
  auto env = build_session_env(in, {{"LC_ALL", "C"}, {"BRISEL_BUS", "mine"}}, changes);
  EXPECT_EQ(get(env, "TERM"), "xterm-256color");
  EXPECT_EQ(get(env, "COLORTERM"), "truecolor");
  EXPECT_EQ(get(env, "PATH"), "/opt/brisel/bin:/usr/bin:/bin");
  EXPECT_EQ(get(env, "KEEP"), "1");
  for (auto* gone : {"CLAUDE_CODE_SESSION_ID", "BRISEL_RUNNER_SECRET", "BRISEL_ENROLL_KEY", "BRISEL_HOME", "BRISEL_HOME_USER"})
    EXPECT_FALSE(get(env, gone)) << gone;
  // Decided before the start's own variables; those come last and win.
  EXPECT_EQ(get(env, "LC_CTYPE"), "C.UTF-8");
  EXPECT_EQ(get(env, "LC_ALL"), "C");
  EXPECT_EQ(get(env, "BRISEL_BUS"), "mine");

  ASSERT_GE(changes.size(), 4u);
  EXPECT_EQ(changes[0], (std::pair<std::string, std::string>{"TERM", "xterm-256color"}));
  EXPECT_EQ(changes[1], (std::pair<std::string, std::string>{"COLORTERM", "truecolor"}));
  EXPECT_EQ(changes[2], (std::pair<std::string, std::string>{"-CLAUDE_CODE_CHILD_SESSION", ""}));
  EXPECT_EQ(changes.size(), 2u + 16 + 9 + 1 + 1 + 1 + 1 + 2);
  EXPECT_EQ(changes.back(), (std::pair<std::string, std::string>{"BRISEL_BUS", "mine"}));
}

TEST(ChildEnv, LocaleAndHomeCases) {
  struct Case {
    EnvList base;
    std::optional<std::string> lc_ctype;
  } cases[] = {
      {{{"LC_ALL", "C"}}, std::nullopt},
      {{{"LC_ALL", ""}}, std::nullopt},
      {{{"LANG", "en_US.UTF-8"}}, std::nullopt},
      {{{"LC_CTYPE", "de_DE.utf8@euro"}}, "de_DE.utf8@euro"},
      {{{"LANG", "C"}}, "C.UTF-8"},
      {{{"LANG", "en_US"}}, "C.UTF-8"},
      {{{"LC_ALL", "\xff"}, {"LANG", "C"}}, "C.UTF-8"},  // not UTF-8: unset
  };
  for (auto& c : cases) {
    EnvChanges ch;
    auto env = build_session_env(inputs(c.base), {}, ch);
    EXPECT_EQ(get(env, "LC_CTYPE"), c.lc_ctype);
  }
  EXPECT_TRUE(locale_names_utf8("C.utf8"));
  EXPECT_TRUE(locale_names_utf8("de_DE.Utf-8@euro"));
  EXPECT_FALSE(locale_names_utf8("C"));

  // The user's own home comes back; never recorded leaves the base alone.
  auto in = inputs({{"BRISEL_HOME", "/data"}});
  in.user_home = std::optional<std::string>("/mine");
  EnvChanges ch;
  EXPECT_EQ(get(build_session_env(in, {}, ch), "BRISEL_HOME"), "/mine");
  EXPECT_EQ(get(build_session_env(inputs({{"BRISEL_HOME", "/data"}}), {}, ch), "BRISEL_HOME"), "/data");

  // Without a terminal: no TERM or locale, the same removals.
  auto scrubbed = scrub_child_env(inputs({}), {{"BRISEL_BUS", "x"}, {"A", "b"}});
  EXPECT_EQ(scrubbed, (EnvList{{"A", "b"}}));
}

TEST(LaunchRecord, FingerprintIgnoresOrderButNotTheDash) {
  EXPECT_EQ(launch_record::env_fingerprint({}), "e3b0c44298fc1c14");
  EXPECT_EQ(launch_record::env_fingerprint({{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}), "2737acec1e349752");
  EXPECT_EQ(launch_record::env_fingerprint({{"COLORTERM", "truecolor"}, {"TERM", "xterm-256color"}}), "2737acec1e349752");
  EXPECT_NE(launch_record::env_fingerprint({{"-X", ""}}), launch_record::env_fingerprint({{"X", ""}}));
  EXPECT_NE(launch_record::env_fingerprint({{"AB", "C"}}), launch_record::env_fingerprint({{"A", "BC"}}));
  auto r = LaunchRecord::make("/bin/bash", {"-l"}, {});
  EXPECT_EQ(r.runner_version, "0.14.0");
  EXPECT_FALSE(r.lock_step);
  EXPECT_EQ(r, LaunchRecord::make("/bin/bash", {"-l"}, {}));
}

TEST(Ids, RandomIdsKeysAndVersions) {
  auto id = ids::random_id("mb-");
  ASSERT_EQ(id.size(), 9u);
  EXPECT_EQ(id.substr(0, 3), "mb-");
  std::string alphabet = ids::kAlphabet;
  for (char c : id.substr(3)) EXPECT_NE(alphabet.find(c), std::string::npos);
  EXPECT_EQ(ids::random_id("").size(), 6u);
  unsigned char bytes[6] = {0x1f, 0xff, 0x20, 0x00, 0x12, 0x0a};
  EXPECT_EQ(ids::encode_id_bytes(bytes), "zz00ja");

  auto key = instance_key("");
  EXPECT_EQ(key.size(), 12u);
  EXPECT_EQ(key, "0bc8506e4d85");  // sha256sum of "session:"
  EXPECT_NE(key, instance_key("x"));
  EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));

  Version floor{2, 1, 10};
  EXPECT_EQ(check_version_floor("claude 2.1.9 (Claude Code)", floor),
            (std::pair<std::string, std::string>{"2.1.9", "2.1.10"}));
  EXPECT_FALSE(check_version_floor("3.0.0", Version{2, 9, 99}));
  EXPECT_FALSE(check_version_floor("no version here 12", floor));
  EXPECT_FALSE(check_version_floor("1.0.0", std::nullopt));
}

TEST(ChildEnv, UserHomeDirFallsBackToTheCurrentFolder) {
  brisel::testkit::TempHome home;
  EXPECT_EQ(user_home_dir().value(), home.home().string());
  ::setenv("HOME", (home.root() / "missing").c_str(), 1);  // TempHome puts it back
  EXPECT_EQ(user_home_dir().value(), std::filesystem::current_path().string());
}

TEST(ChildEnv, ChildrenSeeTheUsersOwnHomeNotTheExportedDataHome) {
  brisel::testkit::TempHome home;
  ::setenv("BRISEL_HOME", "/users/own/home", 1);
  brisel::config_common::paths::export_home(home.root() / "data");
  auto in = ChildEnvInputs::from_process();
  ASSERT_TRUE(in.user_home);
  EXPECT_EQ(*in.user_home, std::optional<std::string>("/users/own/home"));
  EnvChanges ch;
  auto env = build_session_env(in, {}, ch);
  EXPECT_EQ(get(env, "BRISEL_HOME"), "/users/own/home");
  EXPECT_FALSE(get(env, "BRISEL_HOME_USER"));
  ::unsetenv("BRISEL_HOME_USER");
}
