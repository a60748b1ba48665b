#include "platform/fs_modes.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace brisel::platform;

namespace {

struct Dir {
  fs::path path;
  Dir() {
    std::string t = (fs::temp_directory_path() / "brisel-modes-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~Dir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

}  // namespace

TEST(FsModes, CreatedOwnerOnlyWhateverTheUmask) {
  Dir d;
  mode_t old = ::umask(0);
  std::error_code ec;
  int fd = open_owner_only(d.path / "f", OpenMode::CreateNew, ec);
  ::umask(old);
  ASSERT_GE(fd, 0) << ec.message();
  EXPECT_FALSE(write_all(fd, "abc", 3));
  ::close(fd);
  EXPECT_EQ(mode_of(d.path / "f"), 0600u);
  EXPECT_EQ(fs::file_size(d.path / "f"), 3u);
  // Create-new refuses an existing name; truncate empties it.
  EXPECT_LT(open_owner_only(d.path / "f", OpenMode::CreateNew, ec), 0);
  EXPECT_EQ(ec, std::errc::file_exists);
  fd = open_owner_only(d.path / "f", OpenMode::CreateOrTruncate, ec);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(fs::file_size(d.path / "f"), 0u);
}

TEST(FsModes, RestrictNarrowsAndNeverWidens) {
  Dir d;
  struct Case {
    unsigned before, after;
  } cases[] = {{0644, 0600}, {0755, 0700}, {0400, 0400}, {0600, 0600}, {0777, 0700}};
  for (const auto& c : cases) {
    auto f = d.path / "x";
    ::close(::open(f.c_str(), O_WRONLY | O_CREAT, 0600));
    ::chmod(f.c_str(), c.before);
    EXPECT_FALSE(restrict_mode_to_owner(f));
    EXPECT_EQ(mode_of(f), c.after) << std::oct << c.before;
  }
  EXPECT_EQ(restrict_mode_to_owner(d.path / "missing"), std::errc::no_such_file_or_directory);
}
