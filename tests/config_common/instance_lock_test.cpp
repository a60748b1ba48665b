#include "config_common/instance_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "config_common/scoped_env.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
namespace instance_lock = brisel::config_common::instance_lock;
using brisel::testkit::TempHome;

namespace {

// Another process: this test program run again for the helper case below,
// with the request in the environment. Answers the child's pid and the read
// end of its standard output.
pid_t spawn_helper(const std::string& request, int& out_fd) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::setenv("BRISEL_LOCK_HELPER", request.c_str(), 1);
    char self[4096] = {};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) ::_exit(127);
    const char* args[] = {self, "--gtest_filter=InstanceLockHelper.Run", "--gtest_brief=1", nullptr};
    ::execv(self, const_cast<char* const*>(args));
    ::_exit(127);
  }
  ::close(fds[1]);
  out_fd = fds[0];
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a helper to its end and answers its exit code.
int run_helper(const std::string& request) {
  int out = -1;
  pid_t pid = spawn_helper(request, out);
  if (pid < 0) return -1;
  char buf[256];
  while (::read(out, buf, sizeof buf) > 0) {
  }
  ::close(out);
  return wait_exit(pid);
}

}  // namespace

// Not a test of its own: the other process of the cases below. Requests:
// "acquire <folder> <name>" exits 0 when it got the lock, 3 when it was held;
// "held <folder> <name>" exits 0 when is_held answers true, 3 when false;
// "hold <folder> <name>" takes the lock, says "held" and waits to be killed.
TEST(InstanceLockHelper, Run) {
  const char* req = std::getenv("BRISEL_LOCK_HELPER");
  if (!req) GTEST_SKIP() << "runs only as a helper process";
  std::string r(req);
  auto a = r.find(' '), b = r.rfind(' ');
  std::string op = r.substr(0, a), folder = r.substr(a + 1, b - a - 1), name = r.substr(b + 1);
  if (op == "held") std::_Exit(instance_lock::is_held(folder, name) ? 0 : 3);
  auto got = instance_lock::acquire(folder, name);
  if (!got) std::_Exit(4);
  if (op == "acquire") std::_Exit(*got ? 0 : 3);
  if (!*got) std::_Exit(3);
  ::write(STDOUT_FILENO, "held\n", 5);
  for (;;) ::pause();
}

TEST(InstanceLock, NameDerivation) {
  EXPECT_EQ(instance_lock::mutex_name_hash(""), "cbf29ce484222325");
  EXPECT_EQ(instance_lock::lock_name("D:\\Work", "app"), "brisel-c648d1ce19241570-app");
  EXPECT_EQ(instance_lock::mutex_name_hash("D:\\WORK"), instance_lock::mutex_name_hash("d:\\work"));
  EXPECT_NE(instance_lock::mutex_name_hash("/data/Work"), instance_lock::mutex_name_hash("/data/Work/"));
  EXPECT_NE(instance_lock::mutex_name_hash("a/b"), instance_lock::mutex_name_hash("a\\b"));
  // Only A to Z are lowered: other letters hash as they are.
  EXPECT_NE(instance_lock::mutex_name_hash("\xc3\x89"), instance_lock::mutex_name_hash("\xc3\xa9"));

  struct Case {
    const char* name;
    const char* sanitised;
  } cases[] = {
      {"app-ondo", "app-ondo"},
      {"plugin-copies-reader-7", "plugin-copies-reader-7"},
      {"a b/c", "a_b_c"},
      {"caf\xc3\xa9s", "caf_s"},  // five characters stay five
      {"x\xf0\x9f\x98\x80y", "x_y"},
      {"v1.2_x", "v1.2_x"},
  };
  for (const auto& c : cases) EXPECT_EQ(instance_lock::sanitise_name(c.name), c.sanitised) << c.name;
}

TEST(InstanceLock, HeldUntilTheProcessEndsAndSeenByOthers) {
  TempHome th;
  fs::path folder = th.root() / "data";
  auto first = instance_lock::acquire(folder, "app");
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(*first);
  EXPECT_EQ(**first, instance_lock::lock_name(folder, "app"));
  // The lock file is private, in the user's own runtime folder.
  fs::path file = th.root() / "run" / **first;
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto second = instance_lock::acquire(folder, "app");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_TRUE(instance_lock::is_held(folder, "app"));
  EXPECT_FALSE(instance_lock::is_held(folder, "app-vey"));

  std::string req = folder.string() + " app";
  EXPECT_EQ(run_helper("acquire " + req), 3);  // another process cannot take it
  EXPECT_EQ(run_helper("held " + req), 0);     // and sees it held
  EXPECT_EQ(run_helper("held " + folder.string() + " other"), 3);
}

TEST(InstanceLock, FreedWhenTheHolderEnds) {
  TempHome th;
  fs::path folder = th.root() / "data";
  int out = -1;
  pid_t holder = spawn_helper("hold " + folder.string() + " attention-master", out);
  ASSERT_GT(holder, 0);
  char buf[16] = {};
  ASSERT_EQ(::read(out, buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "held\n");
  EXPECT_TRUE(instance_lock::is_held(folder, "attention-master"));
  auto refused = instance_lock::acquire(folder, "attention-master");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  // Asking did not take it: the holder still holds it alone.
  EXPECT_EQ(run_helper("acquire " + folder.string() + " attention-master"), 3);

  ::kill(holder, SIGKILL);
  wait_exit(holder);
  ::close(out);
  EXPECT_FALSE(instance_lock::is_held(folder, "attention-master"));
  auto got = instance_lock::acquire(folder, "attention-master");
  ASSERT_TRUE(got);
  EXPECT_TRUE(*got);
}
