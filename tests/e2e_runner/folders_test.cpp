#include <gtest/gtest.h>

#include <fstream>

#include "real_runner.hpp"
#include "runner/files/browse.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;
using brisel::runner::requests::testing::RealRunner;
namespace fs = std::filesystem;

namespace {

// The first reply with that id (pushes with id 0 are passed over).
std::optional<FrameView> answer(RealRunner& r, HubDriver& hub, std::uint64_t id) {
  for (int k = 0; k < 50; ++k) {
    auto f = r(hub.reply(id));
    if (!f) return std::nullopt;
    if (f->name != "sessions" && f->name != "restorable") return f;
  }
  return std::nullopt;
}

bool has(const std::optional<FrameView>& f, std::string_view text) {
  return f && f->json.find(text) != std::string::npos;
}

// The runner's own roots check over one allowed root.
std::function<void(RunnerConfig&)> inside(const fs::path& root) {
  return [root](RunnerConfig& c) {
    c.allowed_roots = {RootItem{root.string(), 0}};
    c.roots_check = browse::roots_check;
  };
}

}  // namespace

// The folder requests over the link with the runner's own roots check: the
// list of folders, a listing that counts the sessions running in a folder,
// a search and a folder creation.
TEST(FoldersEndToEnd, ListBrowseSearchMake) {
  testkit::TempHome home;
  testkit::TempDir tmp;
  auto root = fs::canonical(tmp.path());
  fs::create_directories(root / "proj" / "src");
  fs::create_directories(root / "other");
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner runner(pool, inside(root));
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);

  runner(hub->request(req_json("list_dirs", 1, "")));
  auto dirs = answer(runner, *hub, 1);
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->name, "dirs");
  EXPECT_TRUE(has(dirs, "\"roots\":[\"" + root.string() + "\"]")) << dirs->json;

  // Two sessions in one folder, the second written with a trailing slash.
  for (std::uint64_t id : {2, 3}) {
    auto cwd = (root / "proj").string() + (id == 3 ? "/" : "");
    runner(hub->request(req_json("spawn", id, ",\"session_type\":\"bash\",\"cwd\":\"" + cwd + "\"")));
    auto spawned = answer(runner, *hub, id);
    ASSERT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "none");
  }
  runner(hub->request(req_json("browse_dir", 4, ",\"path\":\"" + root.string() + "\"")));
  auto listing = answer(runner, *hub, 4);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->name, "dir_listing") << listing->json;
  EXPECT_TRUE(has(listing, "{\"name\":\"other\",\"path\":\"" + (root / "other").string() +
                               "\",\"session_count\":0,\"running_count\":0}"))
      << listing->json;
  EXPECT_TRUE(has(listing, "{\"name\":\"proj\",\"path\":\"" + (root / "proj").string() +
                               "\",\"session_count\":2,\"running_count\":2}"))
      << listing->json;

  runner(hub->request(req_json("browse_dir", 5, ",\"path\":\"/\"")));
  auto outside = answer(runner, *hub, 5);
  EXPECT_TRUE(has(outside, "path is outside the allowed roots")) << (outside ? outside->json : "none");

  runner(hub->request(req_json("search_dirs", 6, ",\"query\":\"SRC\"")));
  auto found = answer(runner, *hub, 6);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "dir_matches") << found->json;
  EXPECT_TRUE(has(found, "\"rel\":\"proj/src\"")) << found->json;

  runner(hub->request(req_json("make_dir", 7, ",\"parent\":\"" + root.string() + "\",\"name\":\" fresh \"")));
  auto made = answer(runner, *hub, 7);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name, "dir_made") << made->json;
  EXPECT_TRUE(fs::is_directory(root / "fresh"));

  runner(hub->request(req_json("check_dirs", 8, ",\"dirs\":[\"" + (root / "fresh").string() + "\",\"//srv/x\"]")));
  auto checked = answer(runner, *hub, 8);
  EXPECT_TRUE(has(checked, "\"exists\":true},{\"dir\":\"//srv/x\",\"exists\":false,\"unknown\":true}"))
      << (checked ? checked->json : "none");
  runner.shut_down();
}

// A Tail view over the link: opened on a log, attached, it shows the log's
// end and then what is appended; refusals carry their codes.
TEST(FilesEndToEnd, TailFollowsAGrowingLog) {
  testkit::TempHome home;
  testkit::TempDir tmp;
  auto root = fs::canonical(tmp.path());
  auto log = root / "app.log";
  std::ofstream(log) << "first line\n";
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner runner(pool, inside(root));
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);

  runner(hub->request(req_json("open_file", 1, ",\"path\":\"" + (root / "none.log").string() + "\",\"mode\":\"tail\"")));
  auto missing = answer(runner, *hub, 1);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->json, "{\"op\":\"error\",\"id\":1,\"message\":\"no such file\",\"code\":\"file_missing\","
                           "\"params\":{\"path\":\"" + (root / "none.log").string() + "\"}}");
  runner(hub->request(req_json("open_file", 2, ",\"path\":\"/etc/hostname\",\"mode\":\"tail\"")));
  auto denied = answer(runner, *hub, 2);
  EXPECT_TRUE(has(denied, "\"code\":\"file_denied\"")) << (denied ? denied->json : "none");

  runner(hub->request(req_json("open_file", 3, ",\"path\":\"" + log.string() + "\",\"mode\":\"tail\"")));
  auto spawned = answer(runner, *hub, 3);
  ASSERT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "none");
  auto sid_text = member_of(spawned->json, "session_id").value_or("");
  auto sid = *parse_uuid(sid_text);
  runner(hub->request(req_json("attach", 4, ",\"session_id\":\"" + sid_text +
                                                "\",\"label\":\"t\",\"kind\":\"cli\",\"access\":\"rw\"")));
  auto attached = answer(runner, *hub, 4);
  ASSERT_TRUE(attached && attached->name == "attached") << (attached ? attached->json : "none");
  std::ofstream(log, std::ios::app) << "appended later\n";
  EXPECT_TRUE(runner(hub->output_until(sid, "appended later")));

  // What the view shows, found in the file; refusals before any disk work.
  runner(hub->request(req_json("file_locate", 5, ",\"session_id\":\"" + sid_text +
                                                     "\",\"text\":\"later\",\"from_end\":1")));
  auto located = answer(runner, *hub, 5);
  EXPECT_TRUE(has(located, "\"at\":{\"row\":2,\"col\":10}")) << (located ? located->json : "none");
  runner(hub->request(req_json("file_locate", 6, ",\"session_id\":\"" + sid_text + "\",\"text\":\"" +
                                                     std::string(4097, 'x') + "\"")));
  auto too_long = answer(runner, *hub, 6);
  EXPECT_TRUE(has(too_long, "\"message\":\"text over 4096 bytes\"}")) << (too_long ? too_long->json : "none");
  runner(hub->request(req_json("file_locate", 7, ",\"session_id\":\"" + std::string(8, '0') + "-0000-7000-8000-" +
                                                     std::string(12, '0') + "\",\"text\":\"x\"")));
  auto unknown = answer(runner, *hub, 7);
  EXPECT_TRUE(has(unknown, "\"code\":\"file_no_session\"")) << (unknown ? unknown->json : "none");
  runner.shut_down();
}

// A Watch view over the link: opened on a Markdown file, its record shows
// the file; the document is read in pieces at the announced revision; a
// change is announced and an old revision is refused.
TEST(FilesEndToEnd, WatchAnnouncesRevisionsAndServesPieces) {
  testkit::TempHome home;
  testkit::TempDir tmp;
  auto root = fs::canonical(tmp.path());
  auto doc = root / "notes.md";
  std::ofstream(doc) << "# One\nfirst\n## Two\nsecond\n";
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner runner(pool, inside(root));
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);

  runner(hub->request(req_json("open_file", 1, ",\"path\":\"" + doc.string() + "\",\"mode\":\"watch\"")));
  auto spawned = answer(runner, *hub, 1);
  ASSERT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "none");
  auto sid = member_of(spawned->json, "session_id").value_or("");
  auto first = runner(hub->event("file_changed"));
  ASSERT_TRUE(first);
  EXPECT_NE(first->json.find("\"rev\":1,\"format\":\"markdown\",\"state\":\"ok\",\"len\":26"), std::string::npos)
      << first->json;

  runner(hub->request(req_json("list", 2, "")));
  auto list = runner(hub->reply(2));
  EXPECT_TRUE(has(list, "\"file\":{\"path\":\"" + doc.string() +
                            "\",\"mode\":\"watch\",\"format\":\"markdown\",\"state\":\"ok\",\"rev\":1,\"len\":26}"))
      << (list ? list->json : "none");

  auto read = [&](std::uint64_t id, std::string rev, std::string part) {
    runner(hub->request(req_json("read_file", id, ",\"session_id\":\"" + sid + "\",\"rev\":" + rev + ",\"part\":" + part)));
    return answer(runner, *hub, id);
  };
  auto index = read(3, "1", "{\"kind\":\"index\",\"from\":0}");
  EXPECT_TRUE(has(index, "\"sections\":[{\"hash\":\"")) << (index ? index->json : "none");
  EXPECT_TRUE(has(index, "\"lines\":2,\"title\":\"Two\"}],\"total\":2}")) << (index ? index->json : "none");
  auto second = read(4, "1", "{\"kind\":\"section\",\"n\":1,\"from\":0}");
  EXPECT_TRUE(has(second, "\"text\":\"## Two\\nsecond\\n\",\"total\":14}")) << (second ? second->json : "none");

  std::ofstream(doc, std::ios::app) << "more\n";
  auto changed = runner(hub->event("file_changed"));
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->json.find("\"rev\":2"), std::string::npos) << changed->json;
  auto stale = read(5, "1", "{\"kind\":\"index\",\"from\":0}");
  EXPECT_TRUE(has(stale, "\"message\":\"the file changed since\",\"code\":\"file_stale\",\"params\":{\"rev\":\"2\"}"))
      << (stale ? stale->json : "none");
  auto source = read(6, "2", "{\"kind\":\"source\",\"from\":0}");
  EXPECT_TRUE(has(source, "\"code\":\"file_not_watch\"")) << (source ? source->json : "none");  // Markdown has no source
  runner(hub->request(req_json("file_locate", 7, ",\"session_id\":\"" + sid + "\",\"text\":\"x\"")));
  auto locate = answer(runner, *hub, 7);
  EXPECT_TRUE(has(locate, "\"code\":\"file_not_tail\"")) << (locate ? locate->json : "none");
  runner.shut_down();
}

// Pictures of a watched Markdown document over the link: one the document
// names comes in a piece with its type and digest; refusals carry the
// reference and the session.
TEST(FilesEndToEnd, WatchServesThePicturesItsDocumentNames) {
  testkit::TempHome home;
  testkit::TempDir tmp;
  auto root = fs::canonical(tmp.path());
  const std::string png("\x89PNG\r\n\x1A\n0123456789", 18);
  std::ofstream(root / "p.png", std::ios::binary) << png;
  std::ofstream(root / "q.png", std::ios::binary) << png;
  std::ofstream(root / "doc.md") << "![p](p.png)\n";
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner runner(pool, inside(root));
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);
  runner(hub->request(req_json("open_file", 1, ",\"path\":\"" + (root / "doc.md").string() + "\",\"mode\":\"watch\"")));
  auto spawned = answer(runner, *hub, 1);
  ASSERT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "none");
  auto sid = member_of(spawned->json, "session_id").value_or("");
  ASSERT_TRUE(runner(hub->event("file_changed")));
  auto fetch = [&](std::uint64_t id, std::string session, std::string rel) {
    runner(hub->request(req_json("read_file_asset", id,
                                 ",\"session_id\":\"" + session + "\",\"rel\":\"" + rel + "\",\"from\":0")));
    return answer(runner, *hub, id);
  };
  auto got = fetch(2, sid, "p.png");
  EXPECT_TRUE(has(got, "\"op\":\"file_asset\",\"id\":2,\"session_id\":\"" + sid +
                           "\",\"rel\":\"p.png\",\"mime\":\"image/png\",\"total\":18,\"digest\":\""))
      << (got ? got->json : "none");
  auto unnamed = fetch(3, sid, "q.png");
  EXPECT_TRUE(has(unnamed, "\"code\":\"file_denied\",\"params\":{\"rel\":\"q.png\",\"session_id\":\"" + sid + "\"}"))
      << (unnamed ? unnamed->json : "none");
  auto nobody = std::string(8, '0') + "-0000-7000-8000-" + std::string(12, '0');
  auto unknown = fetch(4, nobody, "p.png");
  EXPECT_TRUE(has(unknown, "\"code\":\"file_no_session\"")) << (unknown ? unknown->json : "none");
  runner.shut_down();
}
