#include "agent_state/path_key.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent_state/files.hpp"
#include "testkit/testkit.hpp"

namespace brisel::agent_state {
namespace {

namespace fs = std::filesystem;

TEST(PathKey, KeysOfTheWrittenForms) {
  struct Case {
    const char* in;
    const char* key;
  };
  const Case cases[] = {
      {"", ""},
      {"\\", "/"},
      {"\\\\", "/"},
      {"//", "/"},
      {"C:\\Users\\Ann\\", "c:/users/ann"},
      {"C:\\", "c:"},
      {"C:", "c:"},
      {"c:/Work/", "c:/work"},
      {"\\\\?\\C:\\Users\\Ann", "c:/users/ann"},
      {"\\\\?\\UNC\\Server\\Share\\Dir\\", "//server/share/dir"},
      {"\\\\Server\\Share\\Dir", "//server/share/dir"},
      {"\\\\?\\UNC\\", "/"},
      {"\\\\?\\", ""},
      {"\\\\?\\unc\\server\\x", "unc/server/x"},
      {"\\\\.\\pipe\\x", "//./pipe/x"},
      {"/home/Ann/Work/", "/home/Ann/Work"},
      {"1:\\x", "1:/x"},
      {"D:\xC3\x84rger", "d:\xC3\x84rger"},
      {"C:\\a\\..\\b", "c:/a/../b"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_key(c.in), c.key) << "input " << c.in;
}

TEST(CanonicalPathKey, ResolvesLinksCachesAndEmptiesWhole) {
  testkit::TempDir dir;
  EXPECT_EQ(canonical_path_key(""), "");
  fs::create_directories(dir.path() / "Real");
  fs::create_directory_symlink(dir.path() / "Real", dir.path() / "link");
  auto real = real_path(dir.path() / "Real")->native();
  EXPECT_EQ(canonical_path_key((dir.path() / "link").native()), real);
  EXPECT_EQ(canonical_path_key((dir.path() / "Real/").native()), real);

  // A folder that does not exist keys as its text, and keeps that key once
  // it exists, until the cache is emptied.
  auto later = (dir.path() / "later").native() + "/";
  EXPECT_EQ(canonical_path_key(later), path_key(later));
  fs::create_directory_symlink(dir.path() / "Real", dir.path() / "later");
  EXPECT_EQ(canonical_path_key(later), path_key(later));

  for (std::size_t i = 0; canonical_key_cache_size() < kCanonicalKeyCacheLimit; ++i)
    canonical_path_key("/no/such/folder/" + std::to_string(i));
  canonical_path_key("/one/more");
  EXPECT_EQ(canonical_key_cache_size(), 1u);
  EXPECT_EQ(canonical_path_key(later), real);
}

TEST(ConversationIds, OnlyPlainIdsAndUuidsMayNameAFile) {
  for (const char* ok : {"a", "abc-DEF-123", "0f8fad5b-d9cb-469f-a165-70867728950e",
                         "{0f8fad5b-d9cb-469f-a165-70867728950e}"})
    EXPECT_TRUE(conversation_id_ok(ok)) << ok;
  for (const char* bad : {"", "../x", "a/b", "a.b", "a b", "\xC3\x84", "..",
                          "0123456789012345678901234567890123456789012345678901234567890123456789"})
    EXPECT_FALSE(conversation_id_ok(bad)) << bad;
}

TEST(PathCacheKey, ComparesComponents) {
  EXPECT_EQ(path_cache_key("/a//b/./c"), path_cache_key("/a/b/c"));
  EXPECT_EQ(path_cache_key("/a/b/"), path_cache_key("/a/b"));
  EXPECT_NE(path_cache_key("/a/B"), path_cache_key("/a/b"));
  EXPECT_NE(path_cache_key("/a/../b"), path_cache_key("/b"));
  EXPECT_NE(path_cache_key("a/b"), path_cache_key("/a/b"));
}

}  // namespace
}  // namespace brisel::agent_state
