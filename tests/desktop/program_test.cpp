// The program itself: started as users start it, in a temporary home.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "config_common/instance_lock.hpp"
#include "desktop/legal.hpp"
#include "desktop/xvfb.hpp"
#include <boost/asio.hpp>

#include "testkit/testkit.hpp"

namespace {

struct Proc {
  pid_t pid = -1;
  int out = -1;  // standard error and output together
  std::string text;

  std::string read_all() {
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }
  // Exit code; -1 when it did not end within the limit.
  int wait(int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int st;
      pid_t r = waitpid(pid, &st, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  ~Proc() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
};

Proc start(const std::string& display) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  Proc p;
  p.pid = fork();
  if (p.pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    if (display.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    execl(ONDO_PROGRAM, "ondo", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  p.out = fds[0];
  return p;
}

std::string log_text(const std::filesystem::path& home) {
  std::string all;
  std::error_code ec;
  for (auto& e : std::filesystem::recursive_directory_iterator(home, ec)) {
    if (e.is_regular_file() && e.path().string().find("log") != std::string::npos) {
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
  }
  return all;
}

}  // namespace

TEST(Program, WithoutADisplayItSaysSoAndEnds) {
  brisel::testkit::TempHome home;
  setenv("BRISEL_ONDO_HOME", home.home().c_str(), 1);
  auto p = start("");
  EXPECT_EQ(p.wait(60), 1);
  auto text = p.read_all();
  EXPECT_NE(text.find("Brisel Tamo: no display"), std::string::npos) << text;
  unsetenv("BRISEL_ONDO_HOME");
}

TEST(Program, ADataHomeOthersMayWriteIsRefusedBeforeAnythingIsWritten) {
  brisel::testkit::TempHome home;
  auto data = home.root() / "shared";
  std::filesystem::create_directories(data);
  ::chmod(data.c_str(), 0777);
  setenv("BRISEL_ONDO_HOME", data.c_str(), 1);
  auto p = start("");
  EXPECT_EQ(p.wait(60), 1);
  auto text = p.read_all();
  EXPECT_NE(text.find("Brisel Tamo: the data folder " + data.string() + " can be written by other users"),
            std::string::npos)
      << text;
  EXPECT_TRUE(std::filesystem::is_empty(data));
  unsetenv("BRISEL_ONDO_HOME");
}

TEST(Program, AnotherAppHoldingTheDataStopsTheStart) {
  brisel::testkit::TempHome home;
  setenv("BRISEL_ONDO_HOME", home.home().c_str(), 1);
  std::filesystem::create_directories(home.home() / ".brisel");
  // Another app of the product holds the data home's "app" lock.
  auto held = brisel::config_common::instance_lock::acquire(home.home() / ".brisel", "app");
  ASSERT_TRUE(held.ok() && *held);
  auto p = start("");
  EXPECT_EQ(p.wait(60), 1);
  auto text = p.read_all();
  EXPECT_NE(text.find("Brisel Tamo: Another Brisel Tamo app is running and has your sessions. Quit it first, then "
                      "start Brisel Tamo."),
            std::string::npos)
      << text;
  unsetenv("BRISEL_ONDO_HOME");
}

TEST(Program, ASecondStartRaisesTheFirstAndSigtermEndsWithZero) {
  brisel::testkit::Xvfb xvfb;
  if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  brisel::testkit::TempHome home;
  setenv("BRISEL_ONDO_HOME", home.home().c_str(), 1);
  auto first = start(xvfb.display());
  ASSERT_TRUE(brisel::testkit::wait_until(
      [&] { return std::filesystem::exists(home.root() / "run" / "cz.qav.brisel.ondo.instance"); },
      std::chrono::seconds(60)))
      << log_text(home.home());
  auto second = start(xvfb.display());
  EXPECT_EQ(second.wait(60), 0) << second.read_all();
  EXPECT_TRUE(brisel::testkit::wait_until(
      [&] { return log_text(home.home()).find("raised the main window") != std::string::npos; },
      std::chrono::seconds(30)))
      << log_text(home.home());
  EXPECT_EQ(first.wait(0), -1);  // still running
  kill(first.pid, SIGTERM);
  EXPECT_EQ(first.wait(60), 0) << first.read_all();
  unsetenv("BRISEL_ONDO_HOME");
}

// The build puts the licence and the third-party notices next to the program,
// and every page library the program embeds has its notice there.
TEST(Program, TheLegalDocumentsAreInstalledWithIt) {
  const auto folder = std::filesystem::path(ONDO_PROGRAM).parent_path();
  for (const char* which : {"license", "notices"}) {
    auto doc = brisel::desktop::legal::document(which, folder);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_GT(std::filesystem::file_size(*doc), 100u) << doc->string();
  }
  std::ifstream notices_file(folder / "THIRD-PARTY-NOTICES.html");
  std::stringstream notices;
  notices << notices_file.rdbuf();
  std::ifstream vendored(std::string(BRISEL_WEB_DIR) + "/vendor-files.txt");
  std::string line;
  int packages = 0;
  while (std::getline(vendored, line)) {
    if (line.empty() || line[0] == '#') continue;
    // "<package>/<file> <path in the page>"; a scoped package has two parts.
    auto cut = line.find('/', line[0] == '@' ? line.find('/') + 1 : 0);
    auto package = line.substr(0, cut);
    EXPECT_NE(notices.str().find("<h2>" + package + " "), std::string::npos) << package;
    ++packages;
  }
  EXPECT_GT(packages, 0);
  EXPECT_NE(notices.str().find("<h2>Boost "), std::string::npos);
  EXPECT_NE(notices.str().find("<h2>Brisel Keys "), std::string::npos);
}
