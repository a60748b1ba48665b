#include "agent_state/claude/transcript.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "agent_state/fixture_files.hpp"
#include "agent_state/timestamps.hpp"
#include "agent_state/turn_end.hpp"
#include "testkit/testkit.hpp"

namespace brisel::agent_state::transcript {
namespace {

using claude_state::read_transcript;
using testing::append_file;
using testing::filler;
using testing::write_file;
namespace fs = std::filesystem;

std::string line(const std::string& json) { return json + "\n"; }
std::optional<std::int64_t> ms(const char* ts) { return parse_timestamp_ms(ts); }
const char* kT1 = "2025-03-14T09:00:00.000Z";
const char* kT2 = "2025-03-14T09:05:00.000Z";
std::string answer_at(const char* ts) {
  return line(std::string(R"({"type":"assistant","timestamp":")") + ts +
              R"(","message":{"model":"m","content":[{"type":"text","text":"hi"}]}})");
}

struct Transcripts : ::testing::Test {
  testkit::TempDir dir;
  fs::path path(const std::string& id) { return dir.path() / "projects" / "-work" / (id + ".jsonl"); }
};

TEST_F(Transcripts, MissingFileGivesNone) { EXPECT_EQ(read_transcript(path("none")), std::nullopt); }

TEST_F(Transcripts, UnchangedFileIsReadOnceAndAGrownOneAgain) {
  auto p = path("cached");
  write_file(p, answer_at(kT1));
  auto before = files_opened();
  auto a = read_transcript(p);
  auto b = read_transcript(p);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(files_opened(), before + 1);
  EXPECT_EQ(a->last_kind, "text");
  EXPECT_EQ(a->turn_end, ms(kT1));
  EXPECT_TRUE(a->modified.has_value());
  append_file(p, line(R"({"type":"system","subtype":"turn_duration","timestamp":")" + std::string(kT2) + "\"}"));
  auto c = read_transcript(p);
  ASSERT_TRUE(c);
  EXPECT_EQ(files_opened(), before + 2);
  EXPECT_EQ(c->last_kind, "turn_duration");
  EXPECT_EQ(c->last_kind_at, ms(kT2));
  EXPECT_EQ(c->turn_end, ms(kT2));
}

TEST_F(Transcripts, TailWindowBoundaries) {
  // The first line decides only when it lies inside the window whole.
  const std::string first = answer_at(kT1);
  auto p1 = path("exact");
  write_file(p1, first + filler(kTailWindow - first.size()));
  ASSERT_EQ(fs::file_size(p1), kTailWindow);
  EXPECT_EQ(read_transcript(p1)->last_kind, "text");

  auto p2 = path("one-more");
  write_file(p2, "x" + first + filler(kTailWindow - first.size()));
  ASSERT_EQ(fs::file_size(p2), kTailWindow + 1);
  EXPECT_EQ(read_transcript(p2)->last_kind, "");

  // A file without any line feed is read whole from its window start.
  auto p3 = path("no-feed");
  std::string blob = R"({"type":"user","message":{"content":"hello"},"cwd":"/far/away"})";
  write_file(p3, std::string(300'000 - blob.size(), ' ') + blob);
  auto s = read_transcript(p3);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->last_kind, "user");
  EXPECT_EQ(s->cwd, "/far/away");
}

TEST_F(Transcripts, CacheEmptiesWholeAtItsLimit) {
  auto p = path("many");
  write_file(p, answer_at(kT1));
  for (std::size_t i = 0; cache_size() < kCacheLimit; ++i) {
    append_file(p, "\n");
    ASSERT_TRUE(read_transcript(p));
  }
  append_file(p, "\n");
  ASSERT_TRUE(read_transcript(p));
  EXPECT_EQ(cache_size(), 1u);
}

TEST_F(Transcripts, FieldsTitlesAndUsageFromTheTail) {
  auto p = path("fields");
  write_file(p, line(R"({"type":"user","cwd":"/old","version":"1.0.0","gitBranch":"main","message":{"content":"a"}})") +
                    line(R"({"type":"custom-title","customTitle":"My\nTitle\u0085!"})") +
                    line(R"({"type":"ai-title","aiTitle":"Bot \"title\""})") +
                    line(R"({"type":"assistant","cwd":"C:\\work\\x","version":"2.1.3-beta","timestamp":")" +
                         std::string(kT1) +
                         R"(","message":{"model":"opus","usage":{"input_tokens":10,"cache_read_input_tokens":20000,"cache_creation_input_tokens":500},"content":[{"type":"tool_use"}]}})"));
  auto s = read_transcript(p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cwd, "C:\\work\\x");
  EXPECT_EQ(s->version, "1.0.0");
  EXPECT_EQ(s->git_branch, "main");
  EXPECT_EQ(s->custom_title, "MyTitle!");
  EXPECT_EQ(s->ai_title, "Bot \"title\"");
  EXPECT_EQ(s->title(), "MyTitle!");
  EXPECT_EQ(s->last_kind, "tool_use");
  ASSERT_TRUE(s->usage);
  EXPECT_EQ(s->usage->used_tokens, 20'510u);
  EXPECT_EQ(s->usage->model, "opus");
}

TEST_F(Transcripts, LinkOutOfTheProjectsFolderIsNotRead) {
  write_file(dir.path() / "outside.jsonl", answer_at(kT1));
  fs::create_directories(path("x").parent_path());
  fs::create_symlink(dir.path() / "outside.jsonl", path("linked"));
  EXPECT_EQ(read_transcript(path("linked")), std::nullopt);
}

TEST(LastKind, DecidingLines) {
  struct Case {
    std::string text;
    std::string kind;
  };
  const std::string ts = R"("timestamp":"2025-03-14T09:00:00.000Z")";
  const Case cases[] = {
      {line(R"({"type":"system","subtype":"turn_duration",)" + ts + "}"), "turn_duration"},
      {line(R"({"type":"assistant","isApiErrorMessage":true,"error":"rate_limit"})"), "rate_limit_answer"},
      {line(R"({"type":"assistant","isApiErrorMessage":true,"error":"overloaded"})"), "api_error_answer"},
      {line(R"({"type":"assistant","isApiErrorMessage":true})"), "api_error_answer"},
      {line(R"({"type":"user","message":{"content":"  [Request interrupted by user for tool use]  "}})"),
       "interrupted"},
      {line(R"({"type":"user","message":{"content":[{"type":"text","text":"[Request interrupted by user]"}]}})"),
       "interrupted"},
      {line(R"({"type":"user","message":{"content":"[Request interrupted by user] and [more]"}})"), "user"},
      {line(R"({"type":"user","message":{"content":"[Request interrupted by user"}})"), "user"},
      {line(R"({"type":"assistant","message":{"content":[{"type":"thinking"},{"type":"text"}]}})"), "text"},
      {line(R"({"type":"assistant","subtype":"","message":{"content":[{"type":"text"}]}})"), ""},
      {line(R"({"type":"user","message":{"content":"earlier"}})") +
           line(R"({"type":"user","message":{"content":"<command-name>/cost</command-name>"}})") +
           line(R"({"type":"user","message":{"content":"<local-command-stdout>$0</local-command-stdout>"}})"),
       "user"},
      {line(R"({"type":"system","subtype":"turn_duration"})") +
           line(R"({"type":"user","message":{"content":"<command-name>/cost</command-name>"}})") +
           line(R"({"type":"user","message":{"content":"<local-command-stdout>$0</local-command-stdout>"}})"),
       "turn_duration"},
      {line(R"({"type":"system","subtype":"turn_duration"})") +
           line(R"({"type":"user","message":{"content":"<command-name>/x</command-name>"}})"),
       "user"},
      {line(R"({"type":"system","subtype":"compact_boundary"})") +
           line(R"({"type":"system","subtype":"informational"})") + line(R"({"type":"mode"})") + line("not json") +
           line("{}") + line(R"({"type":7})") + line(R"({"type":"user","isMeta":true})"),
       "compact_boundary"},
      {line(R"({"type":"system","message":{"content":[{"type":"x"}]}})"), "x"},
      {line(R"({"type":"system"})"), "system"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_kind(c.text).first, c.kind) << c.text;
  auto [kind, at] = last_kind(line(R"({"type":"system","subtype":"turn_duration",)" + ts + "}"));
  EXPECT_EQ(at, ms(kT1));
  EXPECT_EQ(last_kind(line(R"({"type":"assistant","isApiErrorMessage":true,"error":"rate_limit"})")).second,
            std::nullopt);
}

TEST(LastKind, LooksAtNoMoreThanTwoThousandLines) {
  std::string t = line(R"({"type":"system","subtype":"turn_duration"})");
  for (int i = 0; i < 2000; ++i) t += line(R"({"type":"file-history-snapshot"})");
  EXPECT_EQ(last_kind(t).first, "");
  t.erase(t.size() - line(R"({"type":"file-history-snapshot"})").size());
  EXPECT_EQ(last_kind(t).first, "turn_duration");
}

TEST(LastKind, UnknownKindsReportedOnceAndCapped) {
  take_unknown_kinds();
  last_kind(line(R"({"type":"brand-new"})") + line(R"({"type":"system","subtype":"odd"})") +
            line(R"({"type":"brand-new"})"));
  auto first = take_unknown_kinds();
  EXPECT_EQ(first, (std::vector<std::string>{"brand-new", "system/odd"}));
  last_kind(line(R"({"type":"brand-new"})"));
  EXPECT_TRUE(take_unknown_kinds().empty());
  std::string many;
  for (int i = 0; i < 80; ++i) many += line(R"({"type":"kind-)" + std::to_string(i) + "\"}");
  last_kind(many);
  EXPECT_EQ(take_unknown_kinds().size(), kUnknownKindsLimit - 1);  // "brand-new" holds one place
}

TEST(QuickFields, PatternsAndEscapes) {
  EXPECT_EQ(quick_field(QuickField::cwd, R"({"cwd": "/x"})"), "");
  EXPECT_EQ(quick_field(QuickField::cwd, R"({"cwd":"C:\\Users\\A \"q\""})"), "C:\\Users\\A \"q\"");
  EXPECT_EQ(quick_field(QuickField::version, R"({"version":"1.2.3-beta"})"), "");
  EXPECT_EQ(quick_field(QuickField::version, R"({"version":"1.2"})"), "");
  EXPECT_EQ(quick_field(QuickField::version, R"({"version":"10.20.30"})"), "10.20.30");
  EXPECT_EQ(quick_field(QuickField::git_branch, R"({"a":{"gitBranch":"inner"},"gitBranch":"top"})"), "inner");
  EXPECT_EQ(last_field_value(QuickField::git_branch, R"({"a":{"gitBranch":"inner"},"gitBranch":"top"})"), "top");
  EXPECT_EQ(quick_field(QuickField::ai_title, R"({"aiTitle":"bad \q escape"})"), "bad \\q escape");
  EXPECT_EQ(quick_field(QuickField::ai_title, R"({"aiTitle":"lone \ud800"})"), "lone \\ud800");
  EXPECT_EQ(strip_controls(quick_field(QuickField::custom_title, R"({"customTitle":"a\tb\nc"})")), "abc");
}

TEST(TurnEnds, FinderRules) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> end;
  };
  const std::string t1 = kT1, t2 = kT2;
  const Case cases[] = {
      {answer_at(kT1) + line(R"({"type":"user","timestamp":")" + t2 + "\"}"), ms(kT1)},
      {answer_at(kT1) + line(R"({"type":"system","subtype":"turn_duration","timestamp":")" + t2 + "\"}"), ms(kT2)},
      {answer_at(kT1) + line(R"({"type":"assistant","isSidechain":true,"timestamp":")" + t2 + "\"}"), ms(kT1)},
      {answer_at(kT1) + line(R"({"type":"assistant","message":{"model":"<synthetic>"},"timestamp":")" + t2 + "\"}"),
       ms(kT1)},
      {line(R"({"type":"assistant","timestamp":")" + t2 + "\"}"), ms(kT2)},
      {answer_at(kT1) + line(R"({"type":"user","interruptedMessageId":null,"timestamp":")" + t2 + "\"}"), ms(kT2)},
      {answer_at(kT1) + line(R"({"type":"assistant","timestamp":"garbage"})"), ms(kT1)},
      {line(R"({"type": "assistant","timestamp":")" + t2 + "\"}"), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(turn_end::last_in_text(c.text), c.end) << c.text;
}

struct LookBack : ::testing::Test {
  testkit::TempDir dir;
  // Calls last_of_file as the transcript reader does and tells how many
  // bytes it read and which range the finder was shown.
  std::optional<std::int64_t> look(const fs::path& p, std::uint64_t& read, std::string* shown = nullptr) {
    auto before = turn_end::bytes_read();
    auto size = fs::file_size(p);
    auto r = turn_end::last_of_file(p, size, kTailWindow, std::nullopt, [&](std::string_view t) {
      if (shown) *shown = std::string(t);
      return turn_end::last_in_text(t);
    });
    read = turn_end::bytes_read() - before;
    return r;
  }
};

TEST_F(LookBack, SmallFilesAreNotRead) {
  auto p = dir.path() / "small.jsonl";
  write_file(p, answer_at(kT1) + filler(kTailWindow - answer_at(kT1).size()));
  std::uint64_t read = 99;
  EXPECT_EQ(look(p, read), std::nullopt);
  EXPECT_EQ(read, 0u);
}

TEST_F(LookBack, OneMebibyteIsSearchedFromItsStart) {
  auto p = dir.path() / "one.jsonl";
  const std::string first = answer_at(kT1);
  write_file(p, first + filler(1'048'576 - first.size()));
  std::uint64_t read = 0;
  std::string shown;
  EXPECT_EQ(look(p, read, &shown), ms(kT1));
  EXPECT_EQ(read, 786'432u);
  EXPECT_TRUE(shown.starts_with(first));  // the region starts at 0: its first line is kept
}

TEST_F(LookBack, TenMebibytesSearchOnlyTheLastFour) {
  auto p = dir.path() / "ten.jsonl";
  const std::uint64_t size = 10 * 1'048'576;
  // A turn end before the look-back window is never found.
  write_file(p, answer_at(kT1) + filler(size - answer_at(kT1).size()));
  std::uint64_t read = 0;
  EXPECT_EQ(look(p, read), std::nullopt);
  EXPECT_EQ(read, 10'223'616u - 6'291'456u);

  // Grown by 100 KiB with no turn end in the tail: nothing read again.
  append_file(p, filler(100 * 1024));
  EXPECT_EQ(look(p, read), std::nullopt);
  EXPECT_EQ(read, 0u);
}

TEST_F(LookBack, GrowthIsSearchedOnlyWhereItIsNew) {
  auto p = dir.path() / "grow.jsonl";
  const std::string end = answer_at(kT1);
  write_file(p, filler(1'048'576) + end + filler(1'048'576 - end.size()));
  std::uint64_t read = 0;
  EXPECT_EQ(look(p, read), ms(kT1));
  // Grown by 1 MiB without a turn end: only the stretch between the old
  // and the new tail start is read; the remembered answer stands.
  append_file(p, filler(1'048'576));
  EXPECT_EQ(look(p, read), ms(kT1));
  EXPECT_EQ(read, 1'048'576u);
  // A file that shrank is treated as never seen.
  write_file(p, filler(300'000));
  EXPECT_EQ(look(p, read), std::nullopt);
}

TEST_F(LookBack, CacheEmptiesWholeAtItsLimit) {
  auto p = dir.path() / "c.jsonl";
  write_file(p, "x");
  for (std::size_t i = 0; turn_end::cache_size() < turn_end::kCacheLimit; ++i)
    turn_end::last_of_file(dir.path() / ("p" + std::to_string(i)), 1, kTailWindow, std::nullopt, turn_end::last_in_text);
  turn_end::last_of_file(p, 1, kTailWindow, std::nullopt, turn_end::last_in_text);
  EXPECT_EQ(turn_end::cache_size(), 1u);
}

}  // namespace
}  // namespace brisel::agent_state::transcript
