#include "platform/user_dirs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_common/scoped_env.hpp"

namespace fs = std::filesystem;
using brisel::testkit::ScopedEnv;

TEST(UserDirs, ProfileFromHomeElseTheAccount) {
  ScopedEnv env("HOME", "/some/where");
  EXPECT_EQ(brisel::platform::profile_dir(), fs::path("/some/where"));
  env.set("HOME", "");
  auto account = brisel::platform::account_home();
  ASSERT_TRUE(account);
  EXPECT_EQ(brisel::platform::profile_dir(), account);
  env.set("HOME", std::nullopt);
  EXPECT_EQ(brisel::platform::profile_dir(), account);
}

TEST(UserDirs, RuntimeFolderFromXdgElsePrivateTmpFolder) {
  ScopedEnv env("XDG_RUNTIME_DIR", "/run/user/4242");
  EXPECT_EQ(*brisel::platform::runtime_dir(), fs::path("/run/user/4242"));
  env.set("XDG_RUNTIME_DIR", "");
  auto dir = brisel::platform::runtime_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, fs::path("/tmp/brisel-" + std::to_string(::getuid())));
  struct stat st{};
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(UserDirs, HostName) {
  auto h = brisel::platform::host_name();
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->empty());
}
