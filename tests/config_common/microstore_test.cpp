#include "config_common/microstore.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "config_common/test_files.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
namespace microstore = brisel::config_common::microstore;
using brisel::testkit::TempHome;
using brisel::testkit::mode_of;
using brisel::testkit::read_all;
using brisel::testkit::write_text;

TEST(Microstore, NameRule) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"hub.debug_log", true}, {"localstorage", true}, {"focus-3", true}, {"A.b_c-9", true},
      {std::string(64, 'k'), true}, {std::string(65, 'k'), false}, {"", false},
      {".hidden", false}, {".", false}, {"..", false}, {"a/b", false}, {"a b", false},
      {"caf\xc3\xa9", false}, {"a\\b", false}, {"x\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(microstore::valid_name(c.name), c.valid) << c.name;
}

TEST(Microstore, OpenMakesTheNamespaceFolder) {
  TempHome th;
  auto store = microstore::open(th.root(), "store");
  ASSERT_TRUE(store) << store.error().message();
  EXPECT_EQ(store->folder(), th.root() / "store" / "store");
  EXPECT_TRUE(fs::is_directory(store->folder()));

  auto bad = microstore::open(th.root(), "../x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "invalid microstore namespace \"../x\": use [A-Za-z0-9._-], 1-64 chars, not starting "
            "with '.'");
  EXPECT_EQ(bad.error().code, std::errc::invalid_argument);
  EXPECT_FALSE(fs::exists(th.root() / "x"));
}

TEST(Microstore, RoundTripsAndFileBytes) {
  TempHome th;
  auto store = microstore::open(th.root(), "attention");
  ASSERT_TRUE(store);
  struct Case {
    std::string value;
    std::string bytes;
  } cases[] = {
      {"on", "on\n"},
      {"", "\n"},
      {"line\n", "line\n\n"},
      {"{\"k\":\"v\u00e9\"}", "{\"k\":\"v\u00e9\"}\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store->set("notify", c.value));
    EXPECT_EQ(read_all(store->folder() / "notify"), c.bytes);
    EXPECT_EQ(store->get("notify"), c.value);
  }
  EXPECT_FALSE(fs::exists(store->folder() / ("notify.tmp" + std::to_string(::getpid()))));
}

TEST(Microstore, ReadsByHandAndRefusals) {
  TempHome th;
  auto store = microstore::open(th.root(), "diag");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->get("missing"), std::nullopt);
  std::ofstream(store->folder() / "crlf", std::ios::binary) << "1\r\n";
  EXPECT_EQ(store->get("crlf"), "1\r");
  std::ofstream(store->folder() / "bin", std::ios::binary) << "\xff\xfe\n";
  EXPECT_EQ(store->get("bin"), std::nullopt);
  std::ofstream(store->folder() / "two", std::ios::binary) << "a\n\n";
  EXPECT_EQ(store->get("two"), "a\n");
  // Invalid keys never reach the file system.
  std::ofstream(store->folder() / ".x", std::ios::binary) << "hidden\n";
  EXPECT_EQ(store->get(".x"), std::nullopt);
  auto s = store->set("a b", "1");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "invalid microstore key \"a b\": use [A-Za-z0-9._-], 1-64 chars, not starting with '.'");
  EXPECT_EQ(store->set("q\"\\\t", "1").error().message(),
            "invalid microstore key \"q\\\"\\\\\\t\": use [A-Za-z0-9._-], 1-64 chars, not starting "
            "with '.'");
}

TEST(Microstore, FailedMoveKeepsTheOldValueAndNoTemporary) {
  TempHome th;
  auto store = microstore::open(th.root(), "sound");
  ASSERT_TRUE(store);
  // A folder in the key's place cannot be replaced by a file, nor deleted.
  fs::create_directories(store->folder() / "volume" / "inner");
  auto s = store->set("volume", "3");
  ASSERT_FALSE(s);
  EXPECT_TRUE(fs::is_directory(store->folder() / "volume" / "inner"));
  EXPECT_FALSE(fs::exists(store->folder() / ("volume.tmp" + std::to_string(::getpid()))));
}
