#include "config_common/logging.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "config_common/scoped_env.hpp"
#include "config_common/test_files.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
namespace logging = brisel::config_common::logging;
namespace blog = brisel::log;
using brisel::testkit::ScopedEnv;
using brisel::testkit::TempHome;
using brisel::testkit::mode_of;
using brisel::testkit::read_all;
using brisel::testkit::write_text;

namespace {

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Sends standard output to a file while it lives.
class StdoutCapture {
 public:
  explicit StdoutCapture(fs::path file) : file_(std::move(file)) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutCapture() { restore(); }
  std::string text() {
    restore();
    return read_all(file_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

class Logging : public ::testing::Test {
 protected:
  void TearDown() override { logging::reset_for_tests(); }
  fs::path logs() const { return th_.home() / ".brisel" / "logs"; }
  // Every line of every file in the logs folder, checking each file's name.
  std::vector<std::string> file_lines() const {
    std::vector<std::string> out;
    if (!fs::exists(logs())) return out;
    for (auto& e : fs::directory_iterator(logs())) {
      std::string name = e.path().filename().string();
      EXPECT_TRUE(std::regex_match(name, std::regex(R"(ondo\.log\.\d{4}-\d\d-\d\d)"))) << name;
      for (auto& l : lines_of(read_all(e.path()))) {
        // A line goes to the file of its own UTC date.
        EXPECT_EQ(name.substr(9), l.substr(0, 10)) << l;
        out.push_back(l);
      }
    }
    return out;
  }
  std::vector<std::string> run(const std::function<void()>& emit) {
    StdoutCapture cap(th_.root() / "stdout");
    {
      auto guard = logging::init("ondo", logging::kDesktopDefaultDirective);
      EXPECT_TRUE(guard.has_value());
      emit();
    }  // releasing the guard writes out the queue
    auto console = lines_of(cap.text());
    EXPECT_EQ(console, file_lines());
    return console;
  }
  std::size_t count(const std::vector<std::string>& lines, std::string_view needle) {
    std::size_t n = 0;
    for (auto& l : lines) n += l.find(needle) != std::string::npos;
    return n;
  }

  TempHome th_;
  ScopedEnv env_{"BRISEL_LOG", std::nullopt};
};

}  // namespace

TEST_F(Logging, DefaultDirectiveAndLineFormatOnBothOutputs) {
  EXPECT_EQ(logging::kDesktopDefaultDirective.size(), 160u);
  auto lines = run([] {
    blog::info("brisel_runner::bus", "bus: hello", {blog::text("who", "a \"b\""), blog::num("n", 3)});
    blog::info("brisel_transport", "hidden at info");
    blog::warn("brisel_transport", "shown at warn", {blog::display("why", "it said no")});
    blog::debug("brisel_runner", "hidden at debug");
    blog::error("brisel_transport::ws::handshake", "never written");
  });
  ASSERT_EQ(lines.size(), 2u);
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)";
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(stamp + R"(  INFO brisel_runner::bus: bus: hello who="a \\"b\\"" n=3)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(stamp + "  WARN brisel_transport: shown at warn why=it said no")))
      << lines[1];
}

TEST_F(Logging, FilterVariableWhenItReadsStrictly) {
  struct Case {
    std::optional<std::string> value;
    std::size_t debug_lines;  // of "brisel_x" at debug
    std::size_t info_lines;   // of "brisel_runner" at info
  } cases[] = {
      {"debug", 1, 1},
      {"brisel_runner=loud", 0, 1},  // does not read: the whole default is used
      {"", 0, 0},                    // reads, with no directives: nothing at all
      {std::nullopt, 0, 1},
  };
  for (const auto& c : cases) {
    ScopedEnv env(logging::kFilterEnv, c.value);
    auto lines = run([] {
      blog::debug("brisel_x", "dbg");
      blog::info("brisel_runner", "inf");
    });
    EXPECT_EQ(count(lines, "DEBUG brisel_x: dbg"), c.debug_lines) << c.value.value_or("<unset>");
    EXPECT_EQ(count(lines, " INFO brisel_runner: inf"), c.info_lines) << c.value.value_or("<unset>");
    logging::reset_for_tests();
    fs::remove_all(logs());
  }
}

TEST_F(Logging, ReloadStartsFromTheBaseEachTime) {
  EXPECT_FALSE(logging::set_extra_directives({"brisel_runner=debug"}));  // before set-up
  auto lines = run([] {
    blog::debug("brisel_runner::bus", "one");
    EXPECT_TRUE(logging::set_extra_directives({"brisel_runner=debug"}));
    blog::debug("brisel_runner::bus", "two");
    EXPECT_TRUE(logging::set_extra_directives({}));
    blog::debug("brisel_runner::bus", "three");
    EXPECT_TRUE(logging::set_extra_directives({"", "  ", "brisel_hub_engine=debug"}));
    blog::debug("brisel_hub_engine::x", "four");
    blog::debug("brisel_runner::bus", "five");
    EXPECT_FALSE(logging::set_extra_directives({"brisel_runner="}));
    blog::debug("brisel_hub_engine::x", "six");  // the running filters stayed
  });
  std::vector<std::string> messages;
  for (auto& l : lines) messages.push_back(l.substr(l.rfind(' ') + 1));
  EXPECT_EQ(messages, (std::vector<std::string>{"two", "four", "six"}));
}

TEST_F(Logging, ReloadFromAnEmptyBase) {
  ScopedEnv env(logging::kFilterEnv, "");
  auto lines = run([] {
    blog::error("brisel_runner", "silent");
    EXPECT_TRUE(logging::set_extra_directives({"brisel_runner=info"}));
    blog::info("brisel_runner", "heard");
  });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("heard"), std::string::npos);
}

TEST_F(Logging, RestartsOnTheSameDayAppend) {
  run([] { blog::warn("brisel_a", "first start"); });
  logging::reset_for_tests();
  StdoutCapture cap(th_.root() / "stdout2");
  {
    auto guard = logging::init("ondo", logging::kDesktopDefaultDirective);
    blog::warn("brisel_a", "second start");
  }
  auto lines = file_lines();
  ASSERT_EQ(lines.size(), 2u);  // in one file, or in two when the UTC day turned between
  EXPECT_EQ(count(lines, "first start") + count(lines, "second start"), 2u);
}

TEST_F(Logging, NoHomeFolderMeansConsoleOnly) {
  std::ofstream(th_.root() / "plainfile") << "x";
  ScopedEnv env("BRISEL_HOME", (th_.root() / "plainfile").string());
  StdoutCapture cap(th_.root() / "stdout");
  auto guard = logging::init("ondo", logging::kDesktopDefaultDirective);
  EXPECT_FALSE(guard.has_value());
  blog::warn("brisel_a", "console only");
  EXPECT_EQ(count(lines_of(cap.text()), "console only"), 1u);
}

TEST_F(Logging, SecondSetUpStopsTheProcess) {
  EXPECT_DEATH(
      {
        StdoutCapture cap(th_.root() / "stdout");
        auto a = logging::init("ondo", "warn");
        auto b = logging::init("ondo", "warn");
      },
      "failed to set global default subscriber");
}
