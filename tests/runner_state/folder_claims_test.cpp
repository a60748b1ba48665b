#include <gtest/gtest.h>

#include <filesystem>

#include "runner/state/folder_claims.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
namespace fs = std::filesystem;

TEST(FolderClaims, LeasesAreRefusedInsideClaimsOnly) {
  testkit::TempDir dir;
  auto work = dir.path() / "work";
  fs::create_directories(work / "app" / "src");
  auto claim = folder_claims::claim_exclusive((work / "app").string());
  ASSERT_TRUE(claim);
  EXPECT_FALSE(folder_claims::lease((work / "app" / "src").string()));
  EXPECT_FALSE(folder_claims::lease((work / "app").string()));
  EXPECT_FALSE(folder_claims::lease((work / "app" / "not-yet-there").string()));
  EXPECT_TRUE(folder_claims::lease(work.string()));

  EXPECT_FALSE(folder_claims::claim_exclusive(work.string()));
  EXPECT_FALSE(folder_claims::claim_exclusive((work / "app" / "src").string()));
  auto apps = folder_claims::claim_exclusive((work / "apps").string());
  EXPECT_TRUE(apps);
}

TEST(FolderClaims, DroppingAClaimFreesTheFolder) {
  testkit::TempDir dir;
  {
    auto c = folder_claims::claim_exclusive(dir.path().string());
    ASSERT_TRUE(c);
    EXPECT_FALSE(folder_claims::lease(dir.path().string()));
  }
  EXPECT_TRUE(folder_claims::lease(dir.path().string()));
}

// A link's spelling must not let a restore claim the folder a session runs
// in, nor a session start inside a claimed folder.
TEST(FolderClaims, LinkSpellingsCompareByTheRealFolder) {
  testkit::TempDir dir;
  auto real = dir.path() / "real";
  fs::create_directories(real / "src");
  fs::create_directory_symlink(real, dir.path() / "alias");

  auto lease = folder_claims::lease((dir.path() / "alias" / "src").string());
  ASSERT_TRUE(lease);
  auto seen = folder_claims::session_in(real.string());
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, fs::canonical(real / "src").string());

  auto claim = folder_claims::claim_exclusive((dir.path() / "alias").string());
  ASSERT_TRUE(claim);
  EXPECT_FALSE(folder_claims::lease((real / "src").string()));
  EXPECT_FALSE(folder_claims::claim_exclusive(real.string()));
}

TEST(FolderClaims, SessionInSeesBusyLeasesInsideOnly) {
  testkit::TempDir dir;
  auto f = dir.path() / "proj";
  fs::create_directories(f / "sub");
  auto lease = folder_claims::lease((f / "sub").string());
  ASSERT_TRUE(lease);
  EXPECT_TRUE(folder_claims::session_in(f.string()));          // starting: slot empty, busy
  EXPECT_FALSE(folder_claims::session_in((f / "sub" / "x").string()));  // not around it
  bool ended = false;
  EXPECT_TRUE(lease->fill([&] { return ended; }));
  EXPECT_FALSE(lease->fill([] { return true; }));  // write-once
  EXPECT_TRUE(folder_claims::session_in(f.string()));
  ended = true;
  EXPECT_FALSE(folder_claims::session_in(f.string()));  // ended, lease still held
  ended = false;
  lease.reset();
  EXPECT_FALSE(folder_claims::session_in(f.string()));  // every holder dropped it
}

TEST(FolderClaims, RelativeLeaseIsRegisteredAbsolute) {
  testkit::TempDir dir;
  fs::create_directories(dir.path() / "rel");
  auto cwd = fs::current_path();
  fs::current_path(dir.path());
  auto lease = folder_claims::lease("rel");
  fs::current_path(cwd);
  ASSERT_TRUE(lease);
  auto seen = folder_claims::session_in(dir.path().string());
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, fs::canonical(dir.path() / "rel").string());
}

TEST(FolderClaims, LiesInsideComparesComponents) {
  EXPECT_TRUE(folder_claims::lies_inside("/a/b", "/a"));
  EXPECT_TRUE(folder_claims::lies_inside("/a", "/a"));
  EXPECT_FALSE(folder_claims::lies_inside("/ab", "/a"));
  EXPECT_FALSE(folder_claims::lies_inside("/a", "/a/b"));
}

TEST(ClaimSet, AKeyIsClaimedOnceAtATime) {
  auto set = std::make_shared<ClaimSet>();
  auto g = set->claim("k");
  ASSERT_TRUE(g);
  EXPECT_FALSE(set->claim("k"));
  EXPECT_TRUE(set->claim("other"));
  g.reset();
  EXPECT_TRUE(set->claim("k"));
}
