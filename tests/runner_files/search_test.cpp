#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runner/files/search.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner::search;
namespace fs = std::filesystem;

namespace {

struct Run {
  Outcome outcome;
  std::vector<protocol::DirMatch> matches;
};

Run search_in(const std::vector<std::string>& roots, std::string query, std::uint32_t limit = kDefaultLimit,
              bool files = false, const FolderReader& read = read_folder) {
  Walk w;
  w.roots = roots;
  w.query = std::move(query);
  w.limit = limit;
  w.include_files = files;
  w.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  w.cancel = std::make_shared<std::atomic<bool>>(false);
  w.results = std::make_shared<Results>();
  w.conn = 999;
  auto o = walk(w, read);
  return {o, w.results->take()};
}

std::vector<std::string> rels(const Run& r) {
  std::vector<std::string> out;
  for (const auto& m : r.matches) out.push_back(m.rel);
  return out;
}

}  // namespace

TEST(SearchPrepare, RefusalsLimitsAndTheSearcherTable) {
  std::vector<std::string> roots{"/r"};
  EXPECT_EQ(prepare("x", std::nullopt, false, {1, std::nullopt}, {}).error(), Refusal::NotEnabled);
  EXPECT_EQ(prepare(" \t ", std::nullopt, false, {1, std::nullopt}, roots).error(), Refusal::EmptyQuery);
  std::string e256;
  for (int i = 0; i < 256; ++i) e256 += "\xC3\xA9";  // 256 characters, 512 bytes
  EXPECT_TRUE(prepare(e256, std::nullopt, false, {1, std::nullopt}, roots));
  EXPECT_EQ(prepare(std::string(257, 'a'), std::nullopt, false, {1, std::nullopt}, roots).error(),
            Refusal::QueryTooLong);
  EXPECT_EQ(text_of(Refusal::QueryTooLong), "the search text is longer than 256 characters");
  EXPECT_EQ(prepare("x", std::nullopt, false, {1, 5}, roots)->walk.limit, 200u);
  EXPECT_EQ(prepare("x", 0, false, {1, 5}, roots)->walk.limit, 1u);
  EXPECT_EQ(prepare("x", 1000, false, {1, 5}, roots)->walk.limit, 200u);
  EXPECT_EQ(prepare("x", 17, false, {1, 5}, roots)->walk.limit, 17u);

  auto first = prepare("  ReadMe ", std::nullopt, false, {2, 7}, roots).value();
  EXPECT_EQ(first.walk.query, "readme");
  EXPECT_EQ(first.label, "search:2:7");
  auto other = prepare("x", std::nullopt, false, {2, std::nullopt}, roots).value();
  EXPECT_EQ(other.label, "search:2");
  EXPECT_FALSE(first.walk.cancel->load());  // with and without a client: two searchers
  auto second = prepare("x", std::nullopt, false, {2, 7}, roots).value();
  EXPECT_TRUE(first.walk.cancel->load());
  forget(first.key, first.walk.cancel);  // replaced: stays
  auto third = prepare("x", std::nullopt, false, {2, 7}, roots).value();
  EXPECT_TRUE(second.walk.cancel->load());
  forget(third.key, third.walk.cancel);
  forget(other.key, other.walk.cancel);

  // A closed connection stops every search it ran, and no other.
  auto a = prepare("x", std::nullopt, false, {3, 1}, roots).value();
  auto b = prepare("x", std::nullopt, false, {3, std::nullopt}, roots).value();
  auto elsewhere = prepare("x", std::nullopt, false, {4, 1}, roots).value();
  EXPECT_EQ(forget_connection(3), 2u);
  EXPECT_TRUE(a.walk.cancel->load());
  EXPECT_TRUE(b.walk.cancel->load());
  EXPECT_FALSE(elsewhere.walk.cancel->load());
  EXPECT_EQ(forget_connection(3), 0u);
  forget(elsewhere.key, elsewhere.walk.cancel);
}

TEST(SearchWalk, BreadthFirstOverRootsWithDepthLinksAndCase) {
  testkit::TempDir tmp;
  auto base = fs::canonical(tmp.path());
  auto r1 = base / "one", r2 = base / "two";
  fs::create_directories(r1 / "src" / "lib");
  fs::create_directories(r1 / "x" / "src2");
  fs::create_directories(r2 / "y" / "SRC3");
  fs::create_directories(r2 / "Src");
  std::ofstream(r1 / "src.txt") << "x";
  fs::create_directory_symlink(r1 / "src", r2 / "src_link");
  fs::create_directories(r1 / "n\x01m" / "srcdeep");
  auto r = search_in({r1.string(), r2.string()}, "src");
  EXPECT_EQ(r.outcome, Outcome::Complete);
  // Depth 1 of both roots before depth 2; links neither matched nor followed;
  // parents' names do not make children match; files only when asked.
  EXPECT_EQ(rels(r), (std::vector<std::string>{"src", "Src", "nm/srcdeep", "x/src2", "y/SRC3"}));
  EXPECT_EQ(r.matches[0].root, r1.string());
  EXPECT_EQ(r.matches[1].root, r2.string());
  EXPECT_EQ(r.matches[2].path, (r1 / "n\x01m" / "srcdeep").string());
  auto with_files = search_in({r1.string()}, "src", kDefaultLimit, true);
  EXPECT_EQ(rels(with_files), (std::vector<std::string>{"src", "src.txt", "nm/srcdeep", "x/src2"}));
  EXPECT_FALSE(with_files.matches[1].is_dir);

  auto one = search_in({r1.string(), r2.string()}, "src", 1);
  EXPECT_EQ(one.outcome, Outcome::Incomplete);
  EXPECT_EQ(one.matches.size(), 1u);
  // A root that cannot be opened is passed over.
  EXPECT_EQ(search_in({(base / "gone").string(), r2.string()}, "src").matches.size(), 2u);
  // Non-ASCII case: É finds é.
  fs::create_directories(r2 / "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(rels(search_in({r2.string()}, "\xC3\xA9t\xC3\xA9")), std::vector<std::string>{"\xC3\x89t\xC3\xA9"});
}

TEST(SearchWalk, DepthAndSizeLimits) {
  testkit::TempDir tmp;
  auto base = fs::canonical(tmp.path());
  auto p = base;
  for (int d = 1; d <= 8; ++d) {
    p /= "m" + std::to_string(d);
    fs::create_directory(p);
  }
  // Matched down to depth 6, read down to depth 5.
  EXPECT_EQ(search_in({base.string()}, "m").matches.size(), 6u);

  testkit::TempDir wide;
  for (int i = 0; i < 1000; ++i) fs::create_directory(wide.path() / ("w" + std::to_string(i)));
  EXPECT_EQ(search_in({wide.path().string()}, "zzz").outcome, Outcome::Complete);  // exactly 1,000
  fs::create_directory(wide.path() / "w1000");
  auto cut = search_in({wide.path().string()}, "w");
  EXPECT_EQ(cut.outcome, Outcome::Incomplete);
  EXPECT_EQ(cut.matches.size(), 200u);
  EXPECT_EQ(search_in({wide.path().string()}, "zzz").outcome, Outcome::Incomplete);

  // 20,000 entries examined in all, files and links included.
  std::size_t reads = 0;
  FolderReader flat = [&](const std::string& path) -> std::optional<std::vector<Entry>> {
    ++reads;
    std::vector<Entry> out;
    for (int i = 0; i < 1000; ++i) out.push_back({"e" + std::to_string(i), i < 10 ? EntryKind::Folder : EntryKind::File});
    return out;
  };
  auto capped = search_in({"/virtual"}, "nomatch", kDefaultLimit, false, flat);
  EXPECT_EQ(capped.outcome, Outcome::Incomplete);
  EXPECT_EQ(reads, 21u);  // twenty full folders, then the cap at the first entry of the next
}

TEST(SearchWalk, CancelDeadlineAndTwoWalksPerConnection) {
  testkit::TempDir tmp;
  fs::create_directories(tmp.path() / "a" / "b");
  Walk w;
  w.roots = {tmp.path().string()};
  w.query = "a";
  w.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  w.cancel = std::make_shared<std::atomic<bool>>(true);
  w.results = std::make_shared<Results>();
  w.conn = 4242;
  EXPECT_EQ(walk(w), Outcome::Incomplete);
  w.cancel->store(false);
  w.deadline = std::chrono::steady_clock::now();
  EXPECT_EQ(walk(w), Outcome::Incomplete);
  EXPECT_TRUE(w.results->take().empty());
  ASSERT_TRUE(claim_worker_slot(4242));
  ASSERT_TRUE(claim_worker_slot(4242));
  EXPECT_FALSE(claim_worker_slot(4242));
  w.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  EXPECT_EQ(walk(w), Outcome::Busy);
  EXPECT_TRUE(claim_worker_slot(4243));  // another connection
  release_worker_slot(4243);
  release_worker_slot(4242);
  release_worker_slot(4242);
  EXPECT_EQ(walk(w), Outcome::Complete);
}
