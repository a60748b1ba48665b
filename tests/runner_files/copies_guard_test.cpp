#include <gtest/gtest.h>

#include <filesystem>

#include "runner/files/copies_guard.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using brisel::runner::plugins::CopiesRole;
namespace fs = std::filesystem;
namespace plugins = brisel::runner::plugins;

// Each computation stands for another runner: the locks it takes stay
// held, so the first is the owner, the next eight are readers, and the
// tenth gets no plug-ins. A folder not there yet is made.
TEST(CopiesGuard, OwnerThenEightReadersThenNone) {
  testkit::TempHome home;
  testkit::TempDir tmp;
  auto folder = tmp.path() / "not-yet" / "plugin-copies";
  EXPECT_EQ(plugins::compute_copies_role(folder), CopiesRole::Owner);
  EXPECT_TRUE(fs::is_directory(folder));
  for (int n = 0; n < plugins::kCopiesReaders; ++n)
    EXPECT_EQ(plugins::compute_copies_role(folder), CopiesRole::Reader) << n;
  EXPECT_EQ(plugins::compute_copies_role(folder), CopiesRole::NoHandover);
  // Another folder has locks of its own.
  EXPECT_EQ(plugins::compute_copies_role(tmp.path() / "other"), CopiesRole::Owner);
}

// A folder that is a link is never used, and says so; the answer is kept
// for the process whatever folder is asked later.
TEST(CopiesGuard, ALinkGetsNoHandoverOnce) {
  testkit::TempHome home;
  testkit::TempDir tmp;
  fs::create_directories(tmp.path() / "real");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  testkit::LogCapture logs;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plugins::copies_guard(tmp.path() / "link"), CopiesRole::NoHandover);
  EXPECT_EQ(plugins::copies_guard(tmp.path() / "real"), CopiesRole::NoHandover);
  EXPECT_EQ(logs.count("the plugin copies' folder is a link; no plugin is handed over"), 1u);
}
