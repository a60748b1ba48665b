#include "config_common/safe_write.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "config_common/test_files.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
namespace paths = brisel::config_common::paths;
using brisel::testkit::LogCapture;
using brisel::testkit::TempHome;
using brisel::testkit::mode_of;
using brisel::testkit::read_all;
using brisel::testkit::write_text;

namespace {

// Names in `dir` other than `keep`.
std::vector<std::string> others(const fs::path& dir, const std::string& keep) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != keep) out.push_back(e.path().filename().string());
  }
  return out;
}

}  // namespace

TEST(WriteFileAtomic, WritesReplacesAndLeavesNoTemporary) {
  TempHome th;
  auto dir = th.root() / "w";
  fs::create_directories(dir);
  auto target = dir / "settings.json";
  for (std::string data : {std::string("{\"a\":1}"), std::string(), std::string(100000, 'z')}) {
    auto s = paths::write_file_atomic(target, data);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(read_all(target), data);
    EXPECT_EQ(mode_of(target), 0600u);
  }
  EXPECT_TRUE(others(dir, "settings.json").empty());
}

TEST(WriteFileAtomic, FilesAreOwnerOnlyWhateverTheUmask) {
  TempHome th;
  mode_t old = ::umask(0);
  auto s = paths::write_file_atomic(th.root() / "a", "x");
  ::umask(old);
  ASSERT_TRUE(s);
  EXPECT_EQ(mode_of(th.root() / "a"), 0600u);
}

TEST(WriteFileAtomic, MissingFolderFailsAtOnce) {
  TempHome th;
  auto s = paths::write_file_atomic(th.root() / "nope" / "f", "x");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code, std::errc::no_such_file_or_directory);
}

// A writer killed in the middle of a write leaves the target whole: the old
// content or the new, never a part of either.
TEST(WriteFileAtomic, KilledWriterNeverLeavesAPartialTarget) {
  TempHome th;
  auto dir = th.root() / "w";
  fs::create_directories(dir);
  auto target = dir / "state.json";
  const std::size_t size = 8 << 20;
  std::string old_content(size, 'a'), new_content(size, 'b');
  ASSERT_TRUE(paths::write_file_atomic(target, old_content));
  for (int round = 0; round < 3; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        (void)paths::write_file_atomic(target, new_content);
        (void)paths::write_file_atomic(target, old_content);
      }
    }
    // Kill it while a temporary file is being filled.
    bool mid_write = brisel::testkit::wait_until([&] {
      for (auto& e : fs::directory_iterator(dir)) {
        std::error_code ec;
        if (e.path().filename() != "state.json" && fs::file_size(e.path(), ec) > 0 && !ec) return true;
      }
      return false;
    });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(mid_write);
    std::string seen = read_all(target);
    EXPECT_TRUE(seen == old_content || seen == new_content) << "partial target of " << seen.size();
    // What the killed writer left is removed as the next start would.
    paths::remove_leftover_temps(dir);
    EXPECT_TRUE(others(dir, "state.json").empty());
  }
}

// Only temporaries of the atomic writer whose process is gone are removed:
// a live writer's stay, and so does every other name, folder and link.
TEST(RemoveLeftoverTemps, OnlyTemporariesOfProcessesThatAreGone) {
  TempHome th;
  auto dir = th.root() / "w";
  fs::create_directories(dir);
  pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  auto dead = std::to_string(gone), self = std::to_string(::getpid());
  std::vector<std::string> removed = {"open-sessions.json.tmp" + dead + ".3", "x.tmp" + dead + ".0"};
  std::vector<std::string> kept = {"open-sessions.json",
                                   "open-sessions.json.tmp" + self + ".1",
                                   "a.json.tmp" + dead + ".x",
                                   "a.json.tmp.3",
                                   "a.json.tmp" + dead,
                                   "notes.tmp",
                                   ".tmp" + dead + ".1"};
  for (const auto& n : removed) write_text(dir / n, "{");
  for (const auto& n : kept) write_text(dir / n, "{");
  fs::create_directory(dir / ("folder.tmp" + dead + ".1"));
  fs::create_symlink(dir / "open-sessions.json", dir / ("link.tmp" + dead + ".2"));
  LogCapture logs;
  EXPECT_EQ(paths::remove_leftover_temps(dir), removed.size());
  for (const auto& n : removed) EXPECT_FALSE(fs::exists(dir / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
  EXPECT_TRUE(fs::is_directory(dir / ("folder.tmp" + dead + ".1")));
  EXPECT_TRUE(fs::is_symlink(dir / ("link.tmp" + dead + ".2")));
  EXPECT_EQ(logs.count("removed the temporary file of a write that was cut short"), removed.size());
  EXPECT_EQ(paths::remove_leftover_temps(th.root() / "missing"), 0u);
}

TEST(TempFile, NamesCountUpWithinTheProcess) {
  TempHome th;
  auto target = th.root() / "moves.json";
  auto a = paths::create_temp_file(target);
  auto b = paths::create_temp_file(th.root() / "other.json");
  ASSERT_TRUE(a && b);
  std::string prefix = target.string() + ".tmp" + std::to_string(::getpid()) + ".";
  std::string an = a->temp_path()->string();
  ASSERT_EQ(an.rfind(prefix, 0), 0u) << an;
  auto n = std::stoull(an.substr(prefix.size()));
  EXPECT_EQ(b->temp_path()->string(),
            (th.root() / "other.json").string() + ".tmp" + std::to_string(::getpid()) + "." +
                std::to_string(n + 1));
  EXPECT_EQ(mode_of(*a->temp_path()), 0600u);
  auto path = *a->temp_path();
  { auto dropped = std::move(*a); }  // destroyed unpersisted: discarded
  EXPECT_FALSE(fs::exists(path));
}

TEST(TempFile, PersistNewOnlyWhenNoFileExists) {
  TempHome th;
  auto dir = th.root() / "w";
  fs::create_directories(dir);
  auto target = dir / "key";
  auto first = paths::create_temp_file(target);
  ASSERT_TRUE(first);
  auto made = first->persist_new("one");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_TRUE(*made);
  EXPECT_EQ(read_all(target), "one");
  EXPECT_EQ(mode_of(target), 0600u);

  auto second = paths::create_temp_file(target);
  ASSERT_TRUE(second);
  auto again = second->persist_new("two");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(read_all(target), "one");
  EXPECT_TRUE(others(dir, "key").empty());
}

TEST(TempFile, ConsumedFileRefusesEveryWrite) {
  TempHome th;
  auto tf = paths::create_temp_file(th.root() / "t");
  ASSERT_TRUE(tf);
  ASSERT_TRUE(tf->write("data"));
  ASSERT_TRUE(tf->persist());
  EXPECT_EQ(read_all(th.root() / "t"), "data");
  const std::string consumed = "this temp file was renamed or removed already";
  EXPECT_EQ(tf->write("x").error().message(), consumed);
  EXPECT_EQ(tf->persist().error().message(), consumed);
  EXPECT_EQ(tf->persist_new("x").error().message(), consumed);
  tf->discard();  // does nothing
  EXPECT_EQ(read_all(th.root() / "t"), "data");

  auto gone = paths::create_temp_file(th.root() / "u");
  ASSERT_TRUE(gone);
  gone->discard();
  EXPECT_EQ(gone->persist().error().message(), consumed);
  EXPECT_FALSE(fs::exists(th.root() / "u"));
}

TEST(TempFile, FailedRenameRemovesTheTemporary) {
  TempHome th;
  fs::create_directories(th.root() / "d" / "inner");
  auto tf = paths::create_temp_file(th.root() / "d");  // renaming a file over a non-empty folder fails
  ASSERT_TRUE(tf);
  auto temp = *tf->temp_path();
  ASSERT_FALSE(tf->persist());
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(fs::is_directory(th.root() / "d" / "inner"));
}

TEST(WriteFileOwnerOnly, CreatesPrivateAndNarrowsAnOpenFile) {
  TempHome th;
  auto f = th.root() / "workspace.json";
  ASSERT_TRUE(paths::write_file_owner_only(f, "v1"));
  EXPECT_EQ(mode_of(f), 0600u);
  ::chmod(f.c_str(), 0644);
  ASSERT_TRUE(paths::write_file_owner_only(f, "v2"));
  EXPECT_EQ(read_all(f), "v2");
  EXPECT_EQ(mode_of(f), 0600u);
}

TEST(RestrictToOwner, NarrowsNeverWidensAndLogsFailures) {
  TempHome th;
  auto dir = th.root() / "keys";
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  paths::restrict_to_owner(dir, true);
  EXPECT_EQ(mode_of(dir), 0700u);
  auto ro = th.root() / "ro";
  std::ofstream(ro) << "x";
  ::chmod(ro.c_str(), 0444);
  paths::restrict_to_owner(ro, false);
  EXPECT_EQ(mode_of(ro), 0400u);

  LogCapture logs;
  paths::restrict_to_owner(th.root() / "missing", false);
  EXPECT_EQ(logs.count(" WARN brisel_config_common::paths: access not limited to the owner path=\"" +
                       (th.root() / "missing").string() + "\" why=No such file or directory"),
            1u);
}
