// A runner that lives for weeks sees thousands of sessions come and go. Each
// ended session must give back everything it held: its pseudo-terminal and
// process descriptors, its threads, its screen and history, its place in
// the link's view table. Run in a process of its own with a low descriptor
// limit, so a leak shows as failing starts as well as in the counts.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

#include "real_runner.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;
using brisel::runner::requests::testing::RealRunner;
using brisel::testkit::wait_until;

namespace {

std::size_t entries_of(const char* folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}
std::size_t open_fds() { return entries_of("/proc/self/fd"); }
std::size_t threads() { return entries_of("/proc/self/task"); }
std::size_t heap_in_use() { return mallinfo2().uordblks; }

pty::SessionType plain_true() {
  pty::SessionType t;
  t.id = "true";
  t.program = "/bin/true";
  return t;
}

std::string spawn_json(std::uint64_t id, std::string_view type, const std::filesystem::path& cwd) {
  return req_json("spawn", id, ",\"session_type\":\"" + std::string(type) + "\",\"cwd\":\"" + cwd.string() + "\"");
}

// The reply with that id; every other frame (pushes, output, events) is
// read and dropped, so the test itself keeps nothing from life to life.
std::optional<FrameView> answer(RealRunner& r, HubDriver& hub, std::uint64_t id) {
  for (;;) {
    auto f = r(hub.next_frame());
    if (!f) return std::nullopt;
    auto v = view_frame(*f);
    if (v && v->opcode == 3 && v->id == id) return v;
  }
}

// One life: spawn, attach a view, kill. False (with the reason on stderr)
// when any answer is not the expected one.
bool one_life(RealRunner& r, HubDriver& hub, std::uint64_t& id, std::string_view type,
              const std::filesystem::path& cwd) {
  auto spawn_id = ++id;
  r(hub.request(spawn_json(spawn_id, type, cwd)));
  auto spawned = answer(r, hub, spawn_id);
  if (!spawned || spawned->name != "spawned") {
    std::fprintf(stderr, "spawn %llu: %s\n", static_cast<unsigned long long>(spawn_id),
                 spawned ? spawned->json.c_str() : "no reply");
    return false;
  }
  auto sid = member_of(spawned->json, "session_id").value_or("");
  auto attach_id = ++id;
  r(hub.request(req_json("attach", attach_id,
                         ",\"session_id\":\"" + sid + "\",\"label\":\"t\",\"kind\":\"cli\",\"access\":\"rw\"")));
  auto attached = answer(r, hub, attach_id);
  auto kill_id = ++id;
  r(hub.request(req_json("kill", kill_id, ",\"session_id\":\"" + sid + "\"")));
  auto killed = answer(r, hub, kill_id);
  if (!attached || attached->name != "attached" || !killed || killed->name != "ok") {
    std::fprintf(stderr, "attach or kill of %s failed\n", sid.c_str());
    return false;
  }
  return true;
}

// The whole run; exits 0 when every count came back.
int churn() {
  rlimit low{128, 128};
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 2;
  testkit::TempHome home;
  testkit::TempDir folder;
  testkit::LogCapture quiet("error");
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner r(pool, [](RunnerConfig& c) { c.programs.push_back(plain_true()); });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = r.connect(ended);
  std::uint64_t id = 0;
  auto settled = [&] { return r.live->list().empty() && r.state.sessions->size() == 0; };

  // Warm up: the first sessions fill caches and pools that then stay.
  for (int i = 0; i < 20; ++i)
    if (!one_life(r, *hub, id, "true", folder.path())) return 3;
  if (!wait_until(settled, std::chrono::seconds(60))) return 4;
  // The last clean-ups may still be finishing: the baseline is taken once
  // the counts have held still for half a second.
  std::size_t fds0 = open_fds(), threads0 = threads(), heap0 = 0;
  auto still_since = std::chrono::steady_clock::now();
  auto steady = [&] {
    auto f = open_fds(), t = threads();
    auto now = std::chrono::steady_clock::now();
    if (f != fds0 || t != threads0) {
      fds0 = f;
      threads0 = t;
      still_since = now;
    }
    return now - still_since > std::chrono::milliseconds(500);
  };
  if (!wait_until(steady, std::chrono::seconds(30))) return 5;
  heap0 = heap_in_use();

  for (int i = 0; i < 250; ++i)
    if (!one_life(r, *hub, id, "true", folder.path())) return 6;
  for (int i = 0; i < 50; ++i)  // programs that still run when they are killed
    if (!one_life(r, *hub, id, "bash", folder.path())) return 7;

  bool back = wait_until(
      [&] { return settled() && open_fds() <= fds0 && threads() <= threads0; }, std::chrono::seconds(90));
  // At most 512 KiB in all, under 2 KiB a life (the ended states keep a
  // short record of each): even the smallest thing an ended session can
  // leave behind, its view on the connection with the view's queue and
  // reader, costs about 7 KiB, which would be over 2 MiB here.
  auto heap = heap_in_use();
  bool memory = heap <= heap0 + (512 << 10);
  std::fprintf(stderr, "after 300 lives: fds %zu (baseline %zu), threads %zu (%zu), heap %zu (%zu), sessions %zu\n",
               open_fds(), fds0, threads(), threads0, heap, heap0, r.live->list().size());
  std::fflush(stderr);
  hub->close();
  if (!wait_until([&] { return ended->load(); })) return 8;
  return back && memory ? 0 : 9;
}

}  // namespace

TEST(Churn, EndedSessionsGiveBackDescriptorsThreadsAndMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(churn()), ::testing::ExitedWithCode(0), "");
}

// A folder with a NUL inside is refused whole, never cut at the NUL and
// started in the folder before it.
TEST(Churn, ACwdWithANulIsRefused) {
  testkit::TempHome home;
  auto pool = std::make_shared<runtime::BlockingPool>(2);
  RealRunner r(pool);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = r.connect(ended);
  r(hub->request(req_json("spawn", 1, R"(,"session_type":"bash","cwd":"/tmp\u0000/etc")")));
  auto reply = r(hub->reply(1));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->name, "error");
  EXPECT_NE(reply->json.find("a folder name cannot hold a NUL character"), std::string::npos) << reply->json;
  EXPECT_TRUE(r.live->list().empty());
  hub->close();
  EXPECT_TRUE(wait_until([&] { return ended->load(); }));
}
