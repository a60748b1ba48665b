// Pictures for the system's viewer: the strict base64 reading, the checks
// before anything is written, one file per content, and the day-old clean-up.
#include "desktop/pictures.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fstream>

#include "testkit/testkit.hpp"

using namespace brisel::desktop::pictures;
namespace fs = std::filesystem;

namespace {

std::string b64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of the picture";

void touch(const fs::path& p, fs::file_time_type when) {
  std::ofstream(p) << "x";
  fs::last_write_time(p, when);
}

}  // namespace

TEST(Pictures, Base64IsReadInItsCanonicalFormOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"QQ==", std::string("A")},
      {"QUI=", std::string("AB")},
      {"QUJD", std::string("ABC")},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"QQ", std::nullopt},       // padding required
      {"QR==", std::nullopt},     // stray bits in the last character
      {"QUJ=", std::nullopt},
      {"Q===", std::nullopt},
      {"QQ=A", std::nullopt},
      {"QU I", std::nullopt},
      {"-_-_", std::nullopt},     // the URL alphabet is not taken
      {"QUJD\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = decode_base64(c.text);
    if (c.bytes) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.bytes) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

TEST(Pictures, CheckedThenStoredOncePerContent) {
  brisel::testkit::TempDir cache;
  EXPECT_EQ(store_picture(std::string(kMaxBase64 + 1, 'A'), cache.path()).error(), "the picture is too large");
  EXPECT_TRUE(store_picture("QQ", cache.path()).error().starts_with("not base64: "));
  EXPECT_EQ(store_picture(b64("GIF89a....."), cache.path()).error(), "not a PNG");
  EXPECT_EQ(store_picture(b64(std::string("\x89PNG", 4)), cache.path()).error(), "not a PNG");
  EXPECT_TRUE(store_picture(b64(kPng), std::nullopt).error().starts_with("no cache folder: "));
  EXPECT_FALSE(fs::exists(cache.path() / "pictures"));

  auto first = store_picture(b64(kPng), cache.path());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->parent_path(), cache.path() / "pictures");
  EXPECT_EQ(first->filename().string().size(), 44u);
  std::ifstream in(*first, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(back, kPng);
  EXPECT_EQ(fs::status(*first).permissions() & fs::perms::others_read, fs::perms::none);

  // The same picture again: the same file, its age renewed.
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(20);
  fs::last_write_time(*first, old);
  auto again = store_picture(b64(kPng), cache.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_GT(fs::last_write_time(*first), old + std::chrono::hours(19));
}

TEST(Pictures, DayOldPictureFilesAreRemoved) {
  brisel::testkit::TempDir dir;
  auto now = fs::file_time_type::clock::now();
  struct Case {
    const char* name;
    int hours_old;
    bool stays;
  } cases[] = {
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.png", 48, false},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF.png", 25, false},
      {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb1.png", 1, true},
      {"ccccccccccccccccccccccccccccccccccccccc.png", 48, true},  // 39 digits
      {"dddddddddddddddddddddddddddddddddddddddd.PNG", 48, true},  // capital extension
      {"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeg.png", 48, true},  // a letter after f
      {"notes.txt", 48, true},
      {"0000000000000000000000000000000000000000.png", -2, true},  // written later than now
  };
  for (const auto& c : cases) touch(dir.path() / c.name, now - std::chrono::hours(c.hours_old));
  prune(dir.path(), now);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.path() / c.name), c.stays) << c.name;
  prune(dir.path() / "missing", now);  // never fails
}
