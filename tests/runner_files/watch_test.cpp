#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "runner/files/watch.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using protocol::FileState;
using protocol::TextFormat;

namespace {

struct Titles {
  std::vector<std::string> titles;
  std::vector<std::uint32_t> lines;
};
Titles sections_of(std::string_view text, TextFormat f) {
  Titles t;
  std::size_t at = 0;
  for (const auto& s : watch::split_sections(text, f)) {
    EXPECT_EQ(s.start, at);  // no gaps
    EXPECT_EQ(s.hash, watch::short_hash(text.substr(s.start, s.end - s.start)));
    at = s.end;
    t.titles.push_back(s.title);
    t.lines.push_back(s.lines);
  }
  EXPECT_EQ(at, text.size());  // the whole text
  return t;
}

std::string lines_of(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "l\n";
  return s;
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream o(p, std::ios::binary | std::ios::trunc);
  o << bytes;
}

// Moves the file's last-write time so that every write shows as a change,
// however fast the test writes.
void touch(const fs::path& p, std::int64_t second) {
  struct timespec t[2] = {{second, 0}, {second, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), t, 0);
}

struct Doc {
  testkit::TempDir tmp;
  fs::path path;
  watch::WatchState st;
  explicit Doc(std::string name, std::string_view bytes = "") {
    path = fs::canonical(tmp.path()) / name;
    write_file(path, bytes);
    st.format = watch::format_of_path(path.string());
    st.check = [p = path.string()] { return browse::check_in_roots(p, std::nullopt); };
  }
  void save(std::string_view bytes, std::int64_t second) {
    write_file(path, bytes);
    touch(path, second);
  }
  std::string text() const { return st.document ? st.document->text : "<none>"; }
};

}  // namespace

TEST(WatchDocument, FormatFromTheName) {
  struct Case {
    const char* path;
    TextFormat format;
  } cases[] = {
      {"/a/README.MD", TextFormat::markdown}, {"/a/b.markdown", TextFormat::markdown},
      {"/a/page.HTM", TextFormat::html},      {"C:\\x\\p.html", TextFormat::html},
      {"/a/notes", TextFormat::text},         {"/a/notes.md.bak", TextFormat::text},
      {"/a/trailing.", TextFormat::text},     {"/a.md/file", TextFormat::text},
  };
  for (const auto& c : cases) EXPECT_EQ(watch::format_of_path(c.path), c.format) << c.path;
}

TEST(WatchDocument, MarkdownSectionsFollowHeadingsOutsideFences) {
  struct Case {
    const char* text;
    std::vector<std::string> titles;
    std::vector<std::uint32_t> lines;
  } cases[] = {
      {"# One\ntext\n## Two\n", {"One", "Two"}, {2, 1}},
      {"intro\n# A\n", {"", "A"}, {1, 1}},
      {"#### deep\n#word\n# real\n", {"", "real"}, {2, 1}},
      {"   # three spaces\n    # four\n", {"three spaces"}, {2}},
      {"# closed #\n# C#\n###\n", {"closed", "C#", ""}, {1, 1, 1}},
      {"#\ttab  ##  \r\nx\r\n", {"tab"}, {2}},
      {"```\n# not\n````\n# yes\n", {"", "yes"}, {3, 1}},
      {"~~~~\n# in\n~~~\n# still in\n~~~~ x\n# in\n", {""}, {6}},
      {"```js\n# code\n", {""}, {2}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    auto got = sections_of(c.text, TextFormat::markdown);
    EXPECT_EQ(got.titles, c.titles) << c.text;
    EXPECT_EQ(got.lines, c.lines) << c.text;
  }
  // A long title is cut on a character boundary.
  std::string heading = "# " + std::string(255, 'a') + "\xC3\xA9tail\n";
  auto cut = sections_of(heading, TextFormat::markdown);
  EXPECT_EQ(cut.titles.at(0), std::string(255, 'a'));
}

TEST(WatchDocument, TextSectionsHold200LinesUpTo1024Sections) {
  EXPECT_EQ(sections_of(lines_of(200), TextFormat::text).lines, (std::vector<std::uint32_t>{200}));
  EXPECT_EQ(sections_of(lines_of(201), TextFormat::html).lines, (std::vector<std::uint32_t>{200, 1}));
  auto many = sections_of(lines_of(300'000), TextFormat::text);
  ASSERT_EQ(many.lines.size(), 1024u);
  EXPECT_EQ(many.lines.front(), 200u);
  EXPECT_EQ(many.lines.back(), 95'400u);
}

// A file written faster than it settles is read once every six steps, and
// once more soon after the writes stop.
TEST(WatchRead, ReadsOnceAChangeSettlesOrAboutEverySecond) {
  Doc d("notes.txt", "v0");
  watch::read_step(d.st);  // a new view reads at once
  EXPECT_EQ(d.text(), "v0");
  EXPECT_EQ(d.st.rev, 1u);
  std::vector<int> reads;
  std::int64_t second = 1'000'000;
  for (int step = 1; step <= 26; ++step) {
    if (step <= 22) d.save("v" + std::to_string(step), ++second);  // a write per step, then quiet
    auto before = d.st.rev;
    watch::read_step(d.st);
    if (d.st.rev != before) reads.push_back(step);
  }
  EXPECT_EQ(reads, (std::vector<int>{6, 12, 18, 23})) << d.text();
  EXPECT_EQ(d.text(), "v22");
}

TEST(WatchRead, StatesAndRevisionsFollowTheBytes) {
  Doc d("page.md", "");
  watch::read_step(d.st);
  EXPECT_EQ(d.st.state, FileState::ok);
  EXPECT_EQ(d.st.len, 0u);
  ASSERT_TRUE(d.st.document);
  EXPECT_TRUE(d.st.document->sections.empty());
  auto settle = [&] {
    for (int i = 0; i < 3; ++i) watch::read_step(d.st);
  };

  d.save(std::string("ab\0c", 4), 2'000'000);
  settle();
  EXPECT_EQ(d.st.state, FileState::binary);
  EXPECT_FALSE(d.st.document);
  auto rev = d.st.rev;
  d.save(std::string("ab\0c", 4), 2'000'100);  // saved again, same bytes
  settle();
  EXPECT_EQ(d.st.rev, rev);

  d.save("# T\nbody\n", 2'000'200);
  settle();
  EXPECT_EQ(d.st.rev, rev + 1);
  EXPECT_EQ(d.st.state, FileState::ok);
  // Replaced by a rename with identical content: same revision.
  auto other = d.path.parent_path() / "tmp.md";
  write_file(other, "# T\nbody\n");
  fs::rename(other, d.path);
  settle();
  EXPECT_EQ(d.st.rev, rev + 1);
  // Gone, then back with other bytes: one more.
  fs::remove(d.path);
  watch::read_step(d.st);
  EXPECT_EQ(d.st.state, FileState::gone);
  EXPECT_EQ(d.st.len, 0u);
  EXPECT_FALSE(d.st.document);
  EXPECT_EQ(d.st.rev, rev + 1);
  d.save("new\n", 2'000'300);
  settle();
  EXPECT_EQ(d.st.state, FileState::ok);
  EXPECT_EQ(d.st.rev, rev + 2);
}

TEST(WatchRead, TheLargestDocumentIsReadAndOneByteMoreIsNot) {
  Doc d("big.txt", std::string(watch::kLargest, 'x'));
  watch::read_step(d.st);
  EXPECT_EQ(d.st.state, FileState::ok);
  EXPECT_EQ(d.st.len, watch::kLargest);
  Doc e("big.txt", std::string(watch::kLargest + 1, 'x'));
  watch::read_step(e.st);
  EXPECT_EQ(e.st.state, FileState::too_large);
  EXPECT_EQ(e.st.len, watch::kLargest + 1);
  EXPECT_FALSE(e.st.document);
}

TEST(WatchRead, AFileHeldElsewhereShowsNoAnswerAfterTwoSeconds) {
  Doc d("held.txt", "x");
  watch::read_step(d.st);
  ASSERT_EQ(d.st.rev, 1u);
  bool held = true;
  auto real = d.st.check;
  d.st.check = [&]() -> Result<browse::OpenFile, browse::RootCheckFailure> {
    if (held) return err(browse::RootCheckFailure::InUse);
    return real();
  };
  int steps = 0;
  while (d.st.state != FileState::no_answer && steps < 50) {
    watch::read_step(d.st);
    ++steps;
  }
  EXPECT_EQ(steps, 11);  // the first sets the count, ten more reach 2 s
  EXPECT_EQ(d.text(), "x");  // the document stays
  held = false;
  d.save("y", 3'000'000);
  watch::read_step(d.st);  // the first step that gets through reads
  EXPECT_EQ(d.st.state, FileState::ok);
  EXPECT_EQ(d.text(), "y");
}

TEST(WatchRead, OutsideTheRootsIsRefused) {
  testkit::TempDir root;
  Doc d("a.md", "x");
  auto roots = std::vector<std::string>{fs::canonical(root.path()).string()};
  d.st.check = [p = d.path.string(), roots] { return browse::check_in_roots(p, roots); };
  watch::read_step(d.st);
  EXPECT_EQ(d.st.state, FileState::refused);
  EXPECT_FALSE(d.st.document);
}

TEST(WatchParts, PiecesFitTheBudgetAndStaleRevisionsAreRefused) {
  file_view::SharedFileView view("/d/a.md", protocol::FileMode::watch, false);
  EXPECT_TRUE(std::holds_alternative<watch::NoContent>(watch::read_part(view, 0, protocol::file_part::Index{}, 100)));
  std::string text = "# A\n\xC3\xA9\xC3\xA9\"\"\x01\n# B\nb\n";
  view.replace({3, text.size(), watch::text_document(text, TextFormat::markdown), FileState::ok});

  auto stale = watch::read_part(view, 2, protocol::file_part::Index{}, 100);
  ASSERT_TRUE(std::holds_alternative<watch::Stale>(stale));
  EXPECT_EQ(std::get<watch::Stale>(stale).rev, 3u);
  auto no_section = watch::read_part(view, 3, protocol::file_part::Section{2, 0}, 100);
  ASSERT_TRUE(std::holds_alternative<watch::Stale>(no_section));
  EXPECT_EQ(std::get<watch::Stale>(no_section).rev, 3u);
  EXPECT_TRUE(std::holds_alternative<watch::NoContent>(watch::read_part(view, 3, protocol::file_part::Source{}, 100)));

  // The index: one section always, more while they fit.
  auto one = std::get<watch::PartData>(watch::read_part(view, 3, protocol::file_part::Index{0}, 1));
  EXPECT_EQ(one.sections.size(), 1u);
  EXPECT_TRUE(one.more);
  EXPECT_EQ(one.next, 1u);
  EXPECT_EQ(one.total, 2u);
  auto all = std::get<watch::PartData>(watch::read_part(view, 3, protocol::file_part::Index{0}, 1000));
  EXPECT_EQ(all.sections.size(), 2u);
  EXPECT_FALSE(all.more);
  EXPECT_EQ(all.sections[1].title, "B");
  auto beyond = std::get<watch::PartData>(watch::read_part(view, 3, protocol::file_part::Index{7}, 1000));
  EXPECT_TRUE(beyond.sections.empty());
  EXPECT_FALSE(beyond.more);
  EXPECT_EQ(beyond.total, 2u);

  // Section 0 is "# A\n" then two two-byte characters, two quotes (2 each
  // in JSON) and a control character (6). A start inside a character moves
  // back to its first byte; escapes make pieces shorter.
  struct Piece {
    std::uint32_t from;
    std::size_t budget;
    std::string text;
    std::uint32_t next;
  } pieces[] = {
      {0, 4, "# A", 3},           {4, 3, "\xC3\xA9", 6},    {5, 4, "\xC3\xA9\xC3\xA9", 8},
      {8, 3, "\"", 9},            {8, 4, "\"\"", 10},       {10, 1, "\x01", 11},
      {10, 100, "\x01\n", 12},   {12, 100, "", 12},
  };
  for (const auto& p : pieces) {
    auto got = std::get<watch::PartData>(watch::read_part(view, 3, protocol::file_part::Section{0, p.from}, p.budget));
    EXPECT_EQ(got.text, p.text) << p.from << "/" << p.budget;
    EXPECT_EQ(got.next, p.next) << p.from << "/" << p.budget;
    EXPECT_EQ(got.more, p.next < 12) << p.from;
    EXPECT_EQ(got.total, 12u);
  }
  // A Tail never has content.
  file_view::SharedFileView tail("/d/a.log", protocol::FileMode::tail, false);
  EXPECT_EQ(tail.format(), TextFormat::text);
  tail.replace({3, 1, watch::text_document("x", TextFormat::text), FileState::ok});
  EXPECT_TRUE(std::holds_alternative<watch::NoContent>(watch::read_part(tail, 3, protocol::file_part::Index{}, 100)));
}

TEST(WatchRead, HtmlIsSanitisedAndKeepsItsSource) {
  Doc d("page.html", "<p onclick=\"x()\">hi</p><script>bad()</script>");
  watch::read_step(d.st);
  ASSERT_TRUE(d.st.document);
  EXPECT_EQ(d.st.document->text.find("script"), std::string::npos);
  EXPECT_EQ(d.st.document->text.find("onclick"), std::string::npos);
  EXPECT_NE(d.st.document->text.find("hi"), std::string::npos);
  EXPECT_EQ(d.st.document->source.value_or(""), "<p onclick=\"x()\">hi</p><script>bad()</script>");
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "<div>";
  d.save(deep, 4'000'000);
  for (int i = 0; i < 3; ++i) watch::read_step(d.st);
  EXPECT_EQ(d.st.state, FileState::too_large);
  EXPECT_FALSE(d.st.document);
}
