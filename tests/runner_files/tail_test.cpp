#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runner/files/tail.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::runner::tail;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Log {
  testkit::TempDir tmp;
  fs::path dir = fs::canonical(tmp.path());
  fs::path path = dir / "app.log";
  TailState st;
  Log() {
    st.check = [p = path.string(), roots = std::optional<std::vector<std::string>>({dir.string()})] {
      return browse::check_in_roots(p, roots);
    };
  }
  void write(std::string_view text, bool append = true) {
    std::ofstream(path, append ? std::ios::app | std::ios::binary : std::ios::trunc | std::ios::binary) << text;
  }
  std::string step(std::chrono::nanoseconds elapsed = 500ms) { return read_step(st, elapsed).output; }
};

std::string notice(std::string_view text) { return notice_line(text); }

}  // namespace

TEST(Tail, OpensAtTheEndAndFollowsAppends) {
  Log log;
  std::string big;
  while (big.size() < 100'000) big += "line " + std::to_string(big.size()) + "\n";
  log.write(big);
  auto first = log.step();
  // The last 65,536 bytes, which begin inside a line; LF shown as CR LF.
  auto tail_text = big.substr(big.size() - kShownAtOpen);
  std::string expect;
  for (char c : tail_text) expect += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(first, expect);
  log.write("next\x1B[31m red\x1B[0m\x1B]0;title\x07");
  EXPECT_EQ(log.step(), "next\x1B[31m red\x1B[0m");
  EXPECT_EQ(log.step(), "");
  // A notice after a line without its end starts on a line of its own.
  log.write("", false);
  EXPECT_EQ(log.step(), "\r\n" + notice("file truncated, showing it from the start"));
  log.write("again\n");
  EXPECT_EQ(log.step(), "again\r\n");
}

TEST(Tail, ReplacementMissingFileAndComingBack) {
  Log log;
  EXPECT_EQ(log.step(), notice("file unavailable: no such file"));
  EXPECT_EQ(log.step(), "");  // said once
  log.write("born\n");
  EXPECT_EQ(log.step(), notice("file is back") + "born\r\n");
  // Rotation: the old file's last lines, then the new one from its start.
  log.write("last old\n");
  fs::rename(log.path, log.dir / "app.log.1");
  log.write("fresh\n");
  EXPECT_EQ(log.step(), "last old\r\n" + notice("file replaced, showing the new one") + "fresh\r\n");
  // Deleted: the rest of the open file, then unavailable.
  log.write("tail end\n");
  fs::remove(log.path);
  EXPECT_EQ(log.step(), "tail end\r\n" + notice("file unavailable: no such file"));
}

TEST(Tail, BudgetBacklogEncodingAndBinary) {
  Log log;
  log.write("x");
  EXPECT_EQ(log.step(), "");  // one byte: the encoding is not settled yet
  log.write("y\n");
  EXPECT_EQ(log.step(), "xy\r\n");
  // 1 MiB at once: skipped down to the last 262,144 bytes.
  log.write(std::string(1 << 20, 'a'));
  auto out = log.step(1s);
  EXPECT_EQ(out.substr(0, notice("skipped 768 KiB written faster than shown").size()),
            notice("skipped 768 KiB written faster than shown"));
  EXPECT_EQ(out.size(), notice("skipped 768 KiB written faster than shown").size() + kBacklog);
  // The budget empties and refills with time.
  log.write(std::string(1000, 'b'));
  EXPECT_EQ(log.step(0ns), "");
  EXPECT_EQ(log.step(4ms), std::string(1000, 'b'));
  // Binary: one notice, then nothing until the file starts over.
  log.write(std::string("\n\0zz", 4));
  EXPECT_EQ(log.step(), "\r\n" + notice("binary content, not shown"));
  log.write("more text\n");
  EXPECT_EQ(log.step(), "");
  log.write("", false);
  log.write("\xEF\xBB\xBFok\n");
  EXPECT_EQ(log.step(), notice("file truncated, showing it from the start") + "ok\r\n");

  Log utf16;
  utf16.write(std::string("\xFF\xFEh\0i\0\n\0", 8));
  EXPECT_EQ(utf16.step(), "hi\r\n");
}
