#include "config_common/paths.hpp"
#include "config_common/private_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "config_common/scoped_env.hpp"
#include "platform/user_dirs.hpp"
#include "config_common/test_files.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
namespace paths = brisel::config_common::paths;
using brisel::testkit::LogCapture;
using brisel::testkit::ScopedEnv;
using brisel::testkit::TempHome;
using brisel::testkit::mode_of;
using brisel::testkit::read_all;
using brisel::testkit::write_text;

namespace {

// Runs `body` in a child process that starts with this process's state and
// answers whether it exited with 0.
template <class F>
void in_child(F body) {
  EXPECT_EXIT({ std::exit(body() ? 0 : 1); }, ::testing::ExitedWithCode(0), "");
}

}  // namespace

TEST(ConfigDir, FromBriselHomeCreatedPrivateOnce) {
  TempHome th;
  auto dir = paths::config_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, th.home() / ".brisel");
  EXPECT_EQ(mode_of(*dir), 0700u);
  // An existing folder is returned as it is: the owner-only step runs only
  // for a folder this call created.
  ::chmod(dir->c_str(), 0755);
  auto again = paths::config_dir();
  ASSERT_TRUE(again);
  EXPECT_EQ(mode_of(*again), 0755u);
}

TEST(ConfigDir, EmptyBriselHomeMeansProfileFolder) {
  TempHome th;
  ScopedEnv env("BRISEL_HOME", "");
  auto dir = paths::config_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, th.home() / ".brisel");
}

TEST(ConfigDir, RelativeHomeWarnsOnEveryCall) {
  TempHome th;
  auto cwd = fs::current_path();
  fs::current_path(th.root());
  ScopedEnv env("BRISEL_HOME", "data");
  // The guard judges paths lexically: a relative path is never inside the
  // temporary folder, so it is off for this case.
  env.set("BRISEL_TEST_GUARD", std::nullopt);
  LogCapture logs;
  auto a = paths::config_dir();
  auto b = paths::config_dir();
  fs::current_path(cwd);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, fs::path("data") / ".brisel");
  EXPECT_TRUE(fs::is_directory(th.root() / "data" / ".brisel"));
  EXPECT_EQ(logs.count("BRISEL_HOME is a RELATIVE path — the config dir resolves against the "
                       "current working directory, not an absolute home; use an absolute path "
                       "for a service path=\"data\""),
            2u);
}

TEST(ConfigDir, CannotCreateNamesFolderAndReason) {
  TempHome th;
  write_text(th.root() / "file", "x");
  ScopedEnv env("BRISEL_HOME", (th.root() / "file").string());
  auto dir = paths::config_dir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().rfind("cannot create " + (th.root() / "file" / ".brisel").string() + ": ", 0), 0u)
      << dir.error();
}

// The program keeps state and secrets in its data folder: one that others
// may write (they could plant or swap files) or that another user owns is
// refused with the reason, never used.
TEST(ConfigDir, FolderOthersMayWriteOrAnotherUserOwnsIsRefused) {
  TempHome th;
  auto dir = paths::config_dir();
  ASSERT_TRUE(dir) << dir.error();
  for (const auto& [folder, mode] : std::vector<std::pair<fs::path, unsigned>>{
           {th.home(), 0777}, {th.home(), 0775}, {*dir, 0703}, {*dir, 01777}}) {
    unsigned before = mode_of(folder);
    ::chmod(folder.c_str(), mode);
    auto refused = paths::config_dir();
    ASSERT_FALSE(refused) << folder << " " << std::oct << mode;
    EXPECT_EQ(refused.error(), "the data folder " + folder.string() +
                                   " can be written by other users; it is not used until only you can write there "
                                   "(chmod go-w " + folder.string() + ")");
    ::chmod(folder.c_str(), before);
  }
  ASSERT_TRUE(paths::config_dir());
  EXPECT_EQ(paths::unsafe_folder(th.root() / "missing"), std::nullopt);
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs the superuser";
  ASSERT_EQ(::chown(dir->c_str(), 65534, 65534), 0);
  auto refused = paths::config_dir();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the data folder " + dir->string() +
                                 " belongs to another user (uid 65534); it is not used, so that nobody else can "
                                 "read or replace this program's state and secrets");
}

TEST(TestGuard, StopsOutsideTempAndOnlyForExactlyOne) {
  TempHome th;
  EXPECT_DEATH(paths::check_test_guard("/var/lib/somewhere"),
               "a test reached /var/lib/somewhere — give it its own home in a tempdir");
  paths::check_test_guard(th.home());  // inside the temp folder: passes
  ScopedEnv env("BRISEL_TEST_GUARD", "true");
  paths::check_test_guard("/var/lib/somewhere");  // guard off: returns
}

TEST(TestGuard, TempFolderHoldingTheAccountHomeIsRefused) {
  auto account = brisel::platform::account_home();
  ASSERT_TRUE(account);
  TempHome th;
  ScopedEnv env("TMPDIR", account->parent_path().string());
  EXPECT_DEATH(paths::check_test_guard(*account / "x"),
               "the temp dir .* contains your home .*, so no test home would be apart from it");
}

TEST(EndpointsDir, FollowsItsOwnVariableNotBriselHome) {
  TempHome th;
  ScopedEnv env("BRISEL_ENDPOINTS", std::nullopt);
  EXPECT_EQ(paths::endpoints_dir(), th.home() / ".brisel" / "endpoints");
  env.set("BRISEL_ENDPOINTS", "");
  EXPECT_EQ(paths::endpoints_dir(), th.home() / ".brisel" / "endpoints");
  env.set("BRISEL_ENDPOINTS", (th.root() / "ep").string());
  EXPECT_EQ(paths::endpoints_dir(), th.root() / "ep");
}

TEST(EditionHome, OverrideOrBaseWithEdition) {
  EXPECT_EQ(paths::edition_home(std::nullopt, "/u", "ondo"), fs::path("/u/.brisel/ondo"));
  EXPECT_EQ(paths::edition_home(" \t", "/u", "ondo"), fs::path("/u/.brisel/ondo"));
  EXPECT_EQ(paths::edition_home(" /d ", "/u", "ondo"), fs::path(" /d "));
  EXPECT_EQ(paths::edition_home(std::nullopt, "", "ondo"), fs::path(".brisel/ondo"));
}

// The recorded home lives for the whole process, so each case runs in a
// child process of its own.
TEST(ExportHome, RecordsTheUsersOwnHomeOnce) {
  in_child([] {
    ScopedEnv env("BRISEL_HOME", "/x");
    env.set("BRISEL_HOME_USER", std::nullopt);
    if (paths::user_home()) return false;  // not yet recorded
    paths::export_home("/y");
    auto first = paths::user_home();
    bool ok = first && *first == fs::path("/x") && std::string(getenv("BRISEL_HOME_USER")) == "/x" &&
              std::string(getenv("BRISEL_HOME")) == "/y";
    paths::export_home("/z");
    return ok && std::string(getenv("BRISEL_HOME")) == "/z" &&
           std::string(getenv("BRISEL_HOME_USER")) == "/x" && *paths::user_home() == fs::path("/x");
  });
}

TEST(ExportHome, ChildOfAnInstanceKeepsTheRecordedUserHome) {
  in_child([] {
    ScopedEnv env("BRISEL_HOME", "/y");
    env.set("BRISEL_HOME_USER", "/x");
    paths::export_home("/y");
    auto rec = paths::user_home();
    return rec && *rec == fs::path("/x");
  });
  in_child([] {
    ScopedEnv env("BRISEL_HOME", "/y");
    env.set("BRISEL_HOME_USER", "/y");
    paths::export_home("/y");
    auto rec = paths::user_home();
    return rec && !*rec && std::string(getenv("BRISEL_HOME_USER")).empty();
  });
}

TEST(ExportHome, NoOwnHomeAndBlankExport) {
  in_child([] {
    ScopedEnv env("BRISEL_HOME", std::nullopt);
    paths::export_home("  ");
    if (paths::user_home() || getenv("BRISEL_HOME")) return false;  // nothing happened
    paths::export_home("/y");
    auto rec = paths::user_home();
    return rec && !*rec && std::string(getenv("BRISEL_HOME_USER")).empty();
  });
}

TEST(IsWithin, LexicalContainment) {
  struct Case {
    const char* path;
    const char* folder;
    bool within;
  } cases[] = {
      {"/tmp/x", "/tmp", true},
      {"/tmp", "/tmp", true},
      {"/tmp/", "/tmp", true},
      {"/tmp/a/../b", "/tmp", true},
      {"/tmp/./x", "/tmp/", true},
      {"/tmp2", "/tmp", false},
      {"/tmp/../etc", "/tmp", false},
      {"/x", "", false},
      {"/../x", "/", false},
      {"../x", "..", false},
      {"/TMP/x", "/tmp", false},  // Linux names are case-sensitive
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths::is_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
  }
}

TEST(ReadSecret, TrimmedTextOrNone) {
  TempHome th;
  auto f = th.root() / "secret";
  EXPECT_EQ(paths::read_secret(th.root()), std::nullopt);
  struct Case {
    std::string content;
    std::optional<std::string> want;
  } cases[] = {
      {"  s3cret \n", "s3cret"},
      {" \t\n ", std::nullopt},
      {"", std::nullopt},
      {"ab\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    write_text(f, c.content);
    ::chmod(f.c_str(), 0600);
    EXPECT_EQ(paths::read_secret(th.root()), c.want) << c.content;
  }
}

TEST(ReadSecret, WarnsWhenOthersCanReadIt) {
  TempHome th;
  auto f = th.root() / "secret";
  write_text(f, "s");
  LogCapture logs;
  ::chmod(f.c_str(), 0600);
  EXPECT_EQ(paths::read_secret(th.root()), "s");
  EXPECT_EQ(logs.count("secret file"), 0u);
  ::chmod(f.c_str(), 0640);
  EXPECT_EQ(paths::read_secret(th.root()), "s");
  EXPECT_EQ(logs.count(" WARN brisel_config_common::paths: the secret file can be read by other "
                       "users; make it owner-only (chmod 600) path="),
            1u);
}

TEST(SecretEq, EmptyOrDifferentNeverMatches) {
  using brisel::config_common::secret_eq;
  EXPECT_TRUE(secret_eq("abc", std::string_view("abc")));
  EXPECT_FALSE(secret_eq("abc", std::string_view("abd")));
  EXPECT_FALSE(secret_eq("abc", std::string_view("ab")));
  EXPECT_FALSE(secret_eq("abc", std::nullopt));
  EXPECT_FALSE(secret_eq("", std::string_view("")));
  EXPECT_FALSE(secret_eq("", std::nullopt));
}

TEST(FreeSpace, NearestExistingPartOrNotFound) {
  TempHome th;
  auto deep = paths::free_space(th.root() / "no" / "such" / "file");
  ASSERT_TRUE(deep) << deep.error().message();
  EXPECT_GT(*deep, 0u);
  auto none = paths::free_space("no-such-folder-7f3/also-missing");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no part of the path exists");
  EXPECT_EQ(none.error().code, std::errc::no_such_file_or_directory);
}

TEST(MachineName, ComputerNameRule) {
  using brisel::config_common::machine_name;
  struct Case {
    const char* value;
    std::optional<std::string> want;
  } cases[] = {
      {"  DESKTOP-7Q2  ", "DESKTOP-7Q2"},
      {"build01.corp.lan", "build01"},
      {"Box . lan", "Box"},
      {"MiXed", "MiXed"},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {" .corp", std::nullopt},
      {"bad\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env("COMPUTERNAME", c.value);
    EXPECT_EQ(machine_name(), c.want) << c.value;
  }
}

TEST(MachineName, HostNameStandsInWhenUnset) {
  using brisel::config_common::machine_name;
  ScopedEnv env("COMPUTERNAME", std::nullopt);
  auto host = brisel::platform::host_name();
  ASSERT_TRUE(host);
  std::string want = host->substr(0, host->find('.'));
  EXPECT_EQ(machine_name(), want.empty() ? std::nullopt : std::optional<std::string>(want));
}
