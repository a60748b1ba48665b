#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "runner/session/dump.hpp"
#include "testkit/testkit.hpp"

using namespace brisel::runner::session;

TEST(ResizeMarker, Layout) {
  auto m = resize_marker(120, 40);
  EXPECT_EQ(m.size(), 22u);
  EXPECT_EQ(m, std::string("\0BRISEL_RESIZE 120;40\0", 22));
}

TEST(DumpWriter, OwnerOnlyAndHoldsEverythingWritten) {
  brisel::testkit::TempDir dir;
  SessionId id{0xab};
  auto stale = dir.path() / "dumps" / (hex32(id) + ".raw");
  std::filesystem::create_directories(stale.parent_path());
  { std::ofstream(stale) << "old content that must go"; }
  ::chmod(stale.c_str(), 0644);
  {
    auto w = DumpWriter::open(dir.path() / "dumps", id);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->path(), stale);
    w->write("hello ");
    w->write(std::string(10000, 'x'));
    w->write(resize_marker(1, 2));
  }
  struct stat st{};
  ASSERT_EQ(::stat(stale.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(stale, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "hello " + std::string(10000, 'x') + resize_marker(1, 2));
}

TEST(DumpWriter, OpenFailureIsReportedNotFatal) {
  brisel::testkit::TempDir dir;
  brisel::testkit::LogCapture logs;
  auto file = dir.path() / "plain";
  { std::ofstream(file) << "x"; }
  EXPECT_EQ(DumpWriter::open(file / "sub", SessionId{}), nullptr);
  EXPECT_EQ(logs.count("session dump open failed"), 1u);
}

TEST(PicturesWarning, ReportsPendingOnceAtTheEnd) {
  brisel::testkit::LogCapture logs;
  {
    PicturesWarning w("s1");
    w.add_skipped(3);
  }
  {
    PicturesWarning w("s2");
    w.add_skipped(2);
    EXPECT_EQ(w.take_pending(), 2u);
  }
  EXPECT_EQ(logs.count("picture files not read"), 1u);
  EXPECT_EQ(logs.count("files=3"), 1u);
}
