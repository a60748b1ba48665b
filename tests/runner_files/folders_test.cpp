#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>

#include "runner/fscall/bounded.hpp"
#include "runner/requests/folders.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::runner::requests;
namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// One connection's folder handler on a virtual clock; the disk work runs on
// real bounded workers.
struct World {
  asio::io_context io;
  runtime::VirtualClock clock;
  testkit::TempDir tmp;
  fs::path base = fs::canonical(tmp.path());
  FolderServices sv;
  link::HandlerCtx ctx;

  World() {
    sv.state.clock = &clock;
    sv.state.browse = std::make_shared<Snapshot<EffectiveRoots>>(EffectiveRoots{{base.string()}, std::nullopt, {}});
    sv.state.pool = std::make_shared<runtime::BlockingPool>(2);
    sv.ex = io.get_executor();
    sv.recent_dirs = recent_project_dirs;
    ctx.out = std::make_shared<link::Outbound>(64);
  }
  void request(const protocol::Request& r) {
    auto handled = testkit::run(io, handle_folder_request(r, ctx, sv));
    ASSERT_TRUE(handled);
  }
  // The next reply's JSON text (the frame without its tag byte).
  std::string reply() {
    std::optional<link::Message> m;
    bool got = testkit::wait_until([&] {
      io.restart();
      io.poll();
      m = ctx.out->try_recv();
      return m.has_value();
    });
    if (!got) return "no reply";
    return m->bytes.substr(1);
  }
  // Runs the tasks until `n` of them wait on the clock.
  bool waiting(std::size_t n) {
    return testkit::wait_until([&] {
      io.restart();
      io.poll();
      return clock.waiters() >= n;
    });
  }
};

std::string error_json(std::uint64_t id, std::string_view text) {
  return "{\"op\":\"error\",\"id\":" + std::to_string(id) + ",\"message\":\"" + std::string(text) + "\"}";
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// A listing that hangs in a real open of a FIFO until a writer comes.
struct HangingFifo {
  fs::path path;
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  explicit HangingFifo(const fs::path& dir) : path(dir / "fifo") { ::mkfifo(path.c_str(), 0600); }
  void block() const {
    ++*calls;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) ::close(fd);
  }
  void release() const {
    ASSERT_TRUE(testkit::wait_until([&] {
      int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) return false;
      ::close(fd);
      return true;
    }));
  }
};

}  // namespace

TEST(FolderRequests, BrowseOfAFolderThatHangsAnswersInTenSecondsAndQueuesTheNext) {
  World w;
  fs::create_directory(w.base / "p");
  HangingFifo fifo(w.base);
  auto real = w.sv.list_in_roots;
  w.sv.list_in_roots = [real, fifo](const std::optional<std::string>& p, bool files, const std::vector<std::string>& r) {
    fifo.block();
    return real(p, files, r);
  };
  protocol::request::BrowseDir b{1, w.base.string(), false};
  w.request(b);
  ASSERT_TRUE(w.waiting(1));
  w.clock.advance(std::chrono::seconds(9));
  w.io.poll();
  EXPECT_FALSE(w.ctx.out->try_recv());
  w.clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(w.reply(), error_json(1, kFolderNoAnswer));

  // The same folder again while the first still hangs: it waits behind it
  // and never starts a thread of its own.
  b.id = 2;
  w.request(b);
  ASSERT_TRUE(w.waiting(1));
  w.clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(w.reply(), error_json(2, kFolderNoAnswer));
  EXPECT_EQ(*fifo.calls, 1);

  // Once the disk answers, the folder lists again.
  fifo.release();
  b.id = 3;
  w.sv.list_in_roots = real;
  w.request(b);
  auto listed = w.reply();
  EXPECT_TRUE(contains(listed, "\"op\":\"dir_listing\"")) << listed;
  EXPECT_TRUE(contains(listed, "\"name\":\"p\"")) << listed;
}

TEST(FolderRequests, BrowseRefusalsAndTheFullGate) {
  World w;
  w.request(protocol::request::BrowseDir{1, std::string("relative"), false});
  EXPECT_EQ(w.reply(), error_json(1, "path must be absolute"));
  w.request(protocol::request::BrowseDir{2, std::string("/"), false});
  EXPECT_EQ(w.reply(), error_json(2, "path is outside the allowed roots"));
  w.request(protocol::request::BrowseSystem{3, std::nullopt, false});
  EXPECT_EQ(w.reply(), error_json(3, kRequiresAdmin));
  w.ctx.perms.system_browse = true;
  w.request(protocol::request::BrowseSystem{4, std::string("/"), false});
  EXPECT_TRUE(contains(w.reply(), "\"op\":\"dir_listing\""));

  // Every place of the process-wide gate taken by workers that hang.
  auto& gate = fscall::process_limit();
  auto before = gate.in_flight.load();
  gate.in_flight += fscall::kProcessMaxCalls;
  w.request(protocol::request::BrowseDir{5, w.base.string(), false});
  auto busy = w.reply();
  gate.in_flight -= fscall::kProcessMaxCalls;
  EXPECT_EQ(gate.in_flight.load(), before);
  EXPECT_EQ(busy, error_json(5, kTooManyHung));
}

TEST(FolderRequests, CheckDirsKeepsTheFirst256AndNeverTouchesShares) {
  World w;
  fs::create_directory(w.base / "d");
  std::ofstream(w.base / "f") << "x";
  fs::create_directory_symlink(w.base / "d", w.base / "link");
  fs::create_symlink(w.base / "none", w.base / "broken");
  protocol::request::CheckDirs c;
  c.id = 7;
  c.dirs = {(w.base / "d").string(), "", (w.base / "f").string(), "//server/share", (w.base / "link").string(),
            (w.base / "broken").string(), (w.base / "d").string()};
  w.request(c);
  EXPECT_EQ(w.reply(), "{\"op\":\"dirs_checked\",\"id\":7,\"exists\":["
                       "{\"dir\":\"" + (w.base / "d").string() + "\",\"exists\":true},"
                       "{\"dir\":\"\",\"exists\":false},"
                       "{\"dir\":\"" + (w.base / "f").string() + "\",\"exists\":false},"
                       "{\"dir\":\"//server/share\",\"exists\":false,\"unknown\":true},"
                       "{\"dir\":\"" + (w.base / "link").string() + "\",\"exists\":true},"
                       "{\"dir\":\"" + (w.base / "broken").string() + "\",\"exists\":false},"
                       "{\"dir\":\"" + (w.base / "d").string() + "\",\"exists\":true}]}");
  c.id = 8;
  c.dirs.assign(300, (w.base / "d").string());
  c.dirs[255] = "last-kept";
  c.dirs[256] = "dropped";
  w.request(c);
  auto many = w.reply();
  EXPECT_TRUE(contains(many, "last-kept"));
  EXPECT_FALSE(contains(many, "dropped"));
  std::size_t n = 0;
  for (std::size_t at = many.find("\"dir\""); at != std::string::npos; at = many.find("\"dir\"", at + 1)) ++n;
  EXPECT_EQ(n, 256u);
  c.id = 9;
  c.dirs.clear();
  w.request(c);
  EXPECT_EQ(w.reply(), "{\"op\":\"dirs_checked\",\"id\":9,\"exists\":[]}");
}

TEST(FolderRequests, MakeDirThatHangsSaysWhetherTheFolderWasMade) {
  World w;
  HangingFifo fifo(w.base);
  w.sv.make_dir = [fifo](const std::string&, const std::string&, const std::vector<std::string>&)
      -> Result<std::string, browse::BrowseError> {
    fifo.block();
    return err(browse::BrowseError::CannotAccess);
  };
  w.request(protocol::request::MakeDir{1, w.base.string() + "/", " new "});
  ASSERT_TRUE(w.waiting(1));
  w.clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(w.reply(), error_json(1, "the drive did not answer within 10 s; whether the folder was made is not known"));
  // The second creation in the same place queues behind the first.
  w.request(protocol::request::MakeDir{2, w.base.string(), "new"});
  ASSERT_TRUE(w.waiting(1));
  w.clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(w.reply(), error_json(2, "the drive did not answer within 10 s; the folder was not made"));
  fifo.release();
  w.sv.make_dir = browse::make_dir;
  ASSERT_TRUE(testkit::wait_until([&] { return fscall::pending_calls::size() == 0; }));
  w.request(protocol::request::MakeDir{3, w.base.string(), " new "});
  EXPECT_EQ(w.reply(), "{\"op\":\"dir_made\",\"id\":3,\"path\":\"" + (w.base / "new").string() + "\"}");
  w.request(protocol::request::MakeDir{4, w.base.string(), "new"});
  EXPECT_EQ(w.reply(), error_json(4, "directory already exists"));
}

TEST(FolderRequests, ListDirsOffersRecentFoldersThatExist) {
  World w;
  auto claude = w.base / "claude";
  fs::create_directories(claude);
  fs::create_directory(w.base / "old");
  fs::create_directory(w.base / "new");
  std::ofstream(claude / "history.jsonl")
      << "{\"project\":\"" << (w.base / "old").string() << "\",\"timestamp\":100}\n"
      << "not json\n"
      << "{\"project\":\"" << (w.base / "deleted").string() << "\",\"timestamp\":300}\n"
      << "{\"project\":\"" << (w.base / "new").string() << "\",\"timestamp\":200}\n"
      << "{\"project\":\"" << (w.base / "old").string() << "\",\"timestamp\":50}\n"
      << "{\"project\":\"no-time\"}\n";
  w.sv.state.claude_dir = std::make_shared<const std::optional<fs::path>>(claude);
  w.sv.home_folder = [&] { return std::optional<std::string>((w.base / "new" / ".").string()); };
  w.request(protocol::request::ListDirs{1});
  auto base = w.base.string();
  EXPECT_EQ(w.reply(), "{\"op\":\"dirs\",\"id\":1,\"dirs\":[\"" + base + "/new\",\"" + base + "/old\"],\"roots\":[\"" +
                           base + "\"]}");
  w.ctx.perms.manage_types = true;
  w.request(protocol::request::ListDirs{2});
  EXPECT_TRUE(contains(w.reply(), "\"home\":\"" + base + "/new\""));
}
