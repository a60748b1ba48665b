#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "agent_state/codex/history.hpp"
#include "agent_state/codex/home.hpp"
#include "agent_state/codex/readings.hpp"
#include "agent_state/codex/recent.hpp"
#include "agent_state/codex/rollouts.hpp"
#include "agent_state/codex/scan.hpp"
#include "agent_state/fixture_files.hpp"
#include "agent_state/timestamps.hpp"
#include "testkit/testkit.hpp"

namespace brisel::agent_state::codex_state {
namespace {

using testing::append_file;
using testing::filler;
using testing::write_file;
namespace fs = std::filesystem;

const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kId2 = "1f8fad5b-d9cb-469f-a165-70867728950e";
std::string name_of(const std::string& id, const char* suffix = ".jsonl") {
  return "rollout-2025-01-31T09-15-00-" + id + suffix;
}
std::string meta(const std::string& sid, const std::string& extra = "") {
  return R"({"timestamp":"x","type":"session_meta","payload":{"session_id":")" + sid + "\"" + extra + "}}\n";
}
std::string event(const std::string& payload, const char* ts = "2025-01-01T10:00:00.000Z") {
  return std::string(R"({"timestamp":")") + ts + R"(","type":"event_msg","payload":)" + payload + "}\n";
}

TEST(CodexHome, Locations) {
  testkit::TempHome home;
  ::setenv("CODEX_HOME", "", 1);
  EXPECT_EQ(home_dir(), home.home() / ".codex");
  ::setenv("CODEX_HOME", "rel", 1);
  EXPECT_EQ(home_dir(), fs::path("rel"));
  ::unsetenv("CODEX_HOME");
  EXPECT_EQ(sessions_dir("/d/codex"), fs::path("/d/codex/sessions"));
  EXPECT_EQ(history_path("/d"), fs::path("/d/history.jsonl"));
  EXPECT_EQ(session_index_path("/d"), fs::path("/d/session_index.jsonl"));
}

TEST(CodexRollouts, NamesAndUuids) {
  EXPECT_TRUE(is_uuid(kId));
  EXPECT_TRUE(is_uuid("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  for (const char* bad : {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e",
                          "0f8fad5b-d9cb-469f-a165-70867728950e-1", " 0f8fad5b-d9cb-469f-a165-70867728950e", ""})
    EXPECT_FALSE(is_uuid(bad)) << bad;
  const std::string plain_name = name_of(kId), zst_name = name_of(kId, ".jsonl.zst"),
                    second_name = name_of(kId + "_" + kId2);
  auto plain = parse_rollout_file_name(plain_name);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->thread_id, kId);
  EXPECT_EQ(plain->stamp, "2025-01-31T09-15-00");
  EXPECT_FALSE(plain->compressed);
  auto zst = parse_rollout_file_name(zst_name);
  ASSERT_TRUE(zst);
  EXPECT_TRUE(zst->compressed);
  auto second = parse_rollout_file_name(second_name);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->second_id, kId2);
  EXPECT_TRUE(parse_rollout_file_name("rollout-2025-13-45T99-15-00-" + kId + ".jsonl"));
  for (const std::string& bad : {name_of(kId + "_"), name_of(kId + "_x"), "rollout-2025-01-31 09-15-00-" + kId + ".jsonl",
                                "Rollout-2025-01-31T09-15-00-" + kId + ".jsonl", name_of(kId, ".JSONL"),
                                std::string("rollout-.jsonl"), std::string("rollout-notes.jsonl")})
    EXPECT_FALSE(parse_rollout_file_name(bad)) << bad;
}

TEST(CodexRollouts, ListingIndexAndLookup) {
  testkit::TempDir dir;
  const fs::path home = dir.path() / "codex";
  EXPECT_FALSE(list_rollouts(home).complete);
  fs::create_directories(home);
  auto empty = list_rollouts(home);
  EXPECT_TRUE(empty.complete && empty.files.empty());
  write_file(home / "sessions", "a file");
  EXPECT_FALSE(list_rollouts(home).complete);
  fs::remove(home / "sessions");

  const fs::path s = sessions_dir(home);
  write_file(s / "2025/01/31" / name_of(kId), meta(kId));
  write_file(s / "2025/02/01" / name_of(kId), meta(kId));
  write_file(s / "2025/02/01" / name_of(kId2, ".jsonl.zst"), "zst");
  write_file(s / "2025/02/01/rollout-notes.jsonl", "{}");
  std::string upper = kId2;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  write_file(s / "2025/02/02" / name_of(upper), meta(upper));
  write_file(dir.path() / "outside" / name_of(kId2), meta(kId2));
  fs::create_directory_symlink(dir.path() / "outside", s / "linked-out");
  fs::create_directory_symlink(s / "2025", s / "2025/loop");

  auto list = list_rollouts(home);
  EXPECT_TRUE(list.complete);
  EXPECT_EQ(list.files.size(), 4u);  // two of kId, the notes, the upper-case one
  auto ix = RolloutIndex::build(home);
  EXPECT_NE(ix.path_of(kId), nullptr);
  EXPECT_NE(ix.path_of(upper), nullptr);
  EXPECT_EQ(ix.path_of(kId2), nullptr);  // neither the lower-case form nor the link out

  auto found = find_rollout(home, kId);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0], s / "2025/01/31" / name_of(kId));
  auto zst = find_rollout(home, kId2);
  ASSERT_TRUE(zst);
  EXPECT_EQ(zst->size(), 1u);
  EXPECT_TRUE(find_rollout(dir.path() / "none", kId)->empty());

  // An unreadable day folder: the listing is incomplete and the lookup fails.
  FolderReader failing = [&](const fs::path& p) -> std::optional<std::vector<FolderEntry>> {
    if (p == s / "2025/02/01") return std::nullopt;
    return os_folder_reader(p);
  };
  auto partial = list_rollouts(home, failing);
  EXPECT_FALSE(partial.complete);
  EXPECT_EQ(partial.files.size(), 2u);
}

TEST(CodexReadings, TokenUsageLimitsAndTurns) {
  EXPECT_EQ(token_usage(""), std::nullopt);
  EXPECT_EQ(limit_state(""), LimitState{});
  EXPECT_EQ(last_turn_end(""), std::nullopt);
  EXPECT_EQ(last_turn_event(""), "");

  const std::string t1 = event(R"({"type":"token_count","info":{"last_token_usage":{"total_tokens":10},"model_context_window":100}})");
  const std::string t2 = event(R"({"type":"token_count","info":{"last_token_usage":{"total_tokens":20}}})", "bad");
  auto u = token_usage(t1 + t2);
  EXPECT_EQ(u, (TokenUsage{20, 0, 0}));
  EXPECT_EQ(token_usage(t1 + event(R"({"type":"token_count","info":{"last_token_usage":{"total_tokens":-1}}})")),
            (TokenUsage{10, 100, *iso_timestamp_ms("2025-01-01T10:00:00.000Z")}));
  EXPECT_EQ(token_usage(R"({"type":"event_msg","payload":{"type": "token_count","info":{"last_token_usage":{"total_tokens":1}}}})"),
            std::nullopt);

  const std::string windows = event(
      R"({"type":"token_count","rate_limits":{"primary":{"used_percent":100,"window_minutes":300,"resets_at":1700000000},"secondary":{"used_percent":42.5,"window_minutes":10080,"resets_at":1700000001}}})");
  const std::string limit_end =
      event(R"({"type":"task_complete","error":{"codex_error_info":"usage_limit_exceeded"}})", "2025-01-01T11:00:00.000Z");
  auto st = limit_state(windows + limit_end);
  EXPECT_EQ(st.hit_at_ms, iso_timestamp_ms("2025-01-01T11:00:00.000Z"));
  ASSERT_EQ(st.windows.size(), 2u);
  EXPECT_EQ(st.windows[0], (RateLimitWindow{"five_hour", 100.0, 1'700'000'000'000}));
  EXPECT_EQ(st.windows[1].label, "seven_day");
  EXPECT_EQ(limit_state(windows + limit_end + event(R"({"type":"task_started"})")), LimitState{});
  EXPECT_EQ(limit_state(windows + limit_end + event(R"({"type":"task_complete"})")), LimitState{});
  EXPECT_TRUE(limit_state(windows + event(R"({"type":"turn_aborted","error":{"codex_error_info":{"response_too_many_failed_attempts":{"http_status_code":429}}}})")).hit_at_ms);
  EXPECT_FALSE(limit_state(windows + event(R"({"type":"turn_aborted","error":{"codex_error_info":{"response_too_many_failed_attempts":{"http_status_code":503}}}})")).hit_at_ms);
  EXPECT_FALSE(limit_state(windows + R"({"type":"event_msg","payload":{"type":"task_complete","error":{"codex_error_info":"rate_limit_exceeded"}}})" "\n").hit_at_ms);

  wire::Document doc;
  ASSERT_TRUE(wire::parse(R"({"primary":{"used_percent":1,"window_minutes":60,"resets_at":5},"secondary":{"window_minutes":300,"resets_at":5}})", doc));
  auto w = rate_limit_windows(doc.root());
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], (RateLimitWindow{std::nullopt, 1.0, 5000}));
  ASSERT_TRUE(wire::parse(R"({"primary":{"used_percent":1,"resets_at":1.5},"secondary":{"used_percent":1,"resets_at":9223372036854775807}})", doc));
  EXPECT_TRUE(rate_limit_windows(doc.root()).empty());

  const std::string msg = event(R"({"type":"agent_message","message":"hi"})", "2025-01-01T12:00:00.000Z");
  EXPECT_EQ(last_turn_end(event(R"({"type":"task_complete"})") + msg), iso_timestamp_ms("2025-01-01T12:00:00.000Z"));
  EXPECT_EQ(last_turn_end(msg + event(R"({"type":"task_complete"})", "bad")), iso_timestamp_ms("2025-01-01T12:00:00.000Z"));
  const std::string other_top = R"({"type":"response_item","payload":{"type":"task_complete"}})" "\n";
  EXPECT_EQ(last_turn_event(event(R"({"type":"task_started"})") + other_top), "task_complete");
  EXPECT_EQ(last_turn_end(other_top), std::nullopt);
}

TEST(CodexScan, IdentityTailAndCache) {
  testkit::TempDir dir;
  auto scan_text = [&](const std::string& text) {
    static int n = 0;
    auto p = dir.path() / ("r" + std::to_string(n++) + ".jsonl");
    write_file(p, text);
    return scan_rollout(p);
  };
  EXPECT_FALSE(scan_text(""));
  EXPECT_FALSE(scan_text(event(R"({"type":"task_started"})")));
  EXPECT_FALSE(scan_text(R"({"type":"session_meta","payload":{"id":"A"}})" "\n"));
  EXPECT_FALSE(scan_text(meta("")));
  EXPECT_FALSE(scan_text(R"({"type":"session_meta","payload":null})" "\n"));
  EXPECT_FALSE(scan_text(R"({"type":"session_meta","type":"session_meta","payload":{"session_id":"A"}})" "\n"));
  EXPECT_FALSE(scan_text(R"({"type":"session_meta","payload":{"session_id":"A"}} x)" "\n"));
  EXPECT_FALSE(scan_text(R"({"type":"session_meta","payload":{"session_id":5}})" "\n"));
  auto a = scan_text(meta("A", R"(,"id":"","other":1,"source":"cli")") + R"({"junk")" "\n");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, "A");
  EXPECT_FALSE(a->subagent);
  EXPECT_TRUE(a->modified);
  auto b = scan_text(meta("A", R"(,"id":"B","cwd":"/w","timestamp":"2025-01-01T10:00:00.123Z","source":{"subagent":null})"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->id, "B");
  EXPECT_EQ(b->cwd, "/w");
  EXPECT_EQ(b->started_ms, 1'735'725'600'123);
  EXPECT_TRUE(b->subagent);
  EXPECT_EQ(scan_text(R"(["session_meta",["A",null,null,"nope"]])" "\n")->started_ms, 0);

  // Tail boundaries, counted opens and the cache.
  const std::string head = meta(kId);
  const std::string end = event(R"({"type":"task_complete"})");
  auto p = dir.path() / "big.jsonl";
  write_file(p, head + end + filler(kRolloutTail - head.size() - end.size()));
  auto before = rollouts_opened();
  auto s1 = scan_rollout(p);
  auto s2 = scan_rollout(p);
  ASSERT_TRUE(s1 && s2);
  EXPECT_EQ(rollouts_opened(), before + 1);
  EXPECT_EQ(s1->last_turn_event, "task_complete");
  append_file(p, "\n");
  ASSERT_TRUE(scan_rollout(p));
  EXPECT_EQ(rollouts_opened(), before + 2);
  // One line longer than the window: the tail's first line is dropped even
  // though it starts right at the window, and the look-back finds nothing
  // before it but the first line.
  auto cut = dir.path() / "cut.jsonl";
  write_file(cut, head + end + filler(kRolloutTail - end.size()));
  auto s3 = scan_rollout(cut);
  ASSERT_TRUE(s3);
  EXPECT_EQ(s3->last_turn_event, "");
  EXPECT_EQ(s3->last_turn_end_ms, std::nullopt);
  EXPECT_EQ(s3->session_id, kId);
  for (std::size_t i = 0; scan_cache_size() < kScanCacheLimit; ++i) {
    append_file(p, "\n");
    ASSERT_TRUE(scan_rollout(p));
  }
  append_file(p, "\n");
  ASSERT_TRUE(scan_rollout(p));
  EXPECT_EQ(scan_cache_size(), 1u);
}

TEST(CodexHistory, PromptsAndThreadNames) {
  testkit::TempDir dir;
  const fs::path h = dir.path();
  EXPECT_TRUE(read_history(h).empty());
  write_file(history_path(h), R"({"session_id":"a","ts":5,"text":"five"})" "\n"
                              R"({"session_id":"a","ts":7,"text":"seven\nlines\r"})" "\n"
                              R"({"session_id":"a","ts":6,"text":"six"})" "\n"
                              R"({"session_id":"a","ts":6.5,"text":"frac"})" "\n"
                              R"({"session_id":"a","ts":"8","text":"str"})" "\n"
                              R"({"session_id":"","ts":9})" "\n"
                              "garbage\n"
                              R"({"session_id":"b","ts":1,"text":"x"})" "\n"
                              R"(["b",2])");
  auto m = read_history(h);
  EXPECT_EQ(m["a"], (HistoryEntry{"seven lines\r", 7, 3}));
  EXPECT_EQ(m["b"], (HistoryEntry{"", 2, 2}));
  EXPECT_EQ(m.size(), 2u);

  write_file(session_index_path(h), R"({"id":"t","thread_name":"First","updated_at":"2025-01-02"})" "\n"
                                    R"({"id":"t","thread_name":"Older","updated_at":"2025-01-01"})" "\n"
                                    R"({"id":"t","thread_name":"Undated"})" "\n"
                                    R"({"id":"t","thread_name":"   ","updated_at":"2025-09-09"})" "\n"
                                    R"({"id":"u","thread_name":" keep ","updated_at":"2025-01-01"})" "\n"
                                    R"({"id":"u","thread_name":"Same time","updated_at":"2025-01-01"})");
  auto ix = read_session_index(h);
  EXPECT_EQ(ix["t"], (IndexEntry{"First", "2025-01-02"}));
  EXPECT_EQ(ix["u"], (IndexEntry{"Same time", "2025-01-01"}));
}

TEST(CodexRecent, OrderDuplicatesAndTimes) {
  testkit::TempDir dir;
  const fs::path home = dir.path();
  EXPECT_TRUE(recent_rollouts(home, {}).empty());
  const fs::path s = sessions_dir(home);
  auto done = event(R"({"type":"task_complete"})", "2025-01-01T10:00:00.000Z");
  write_file(s / "a" / name_of(kId), meta(kId, R"(,"cwd":"/w","timestamp":"2025-01-01T09:00:00.000Z")") + done);
  write_file(s / "b" / name_of(kId), meta(kId, R"(,"cwd":"C:\\w","timestamp":"2025-01-01T08:00:00.000Z")"));
  write_file(s / "c" / name_of(kId2), meta(kId2, R"(,"cwd":"\\\\srv")"));
  write_file(history_path(home), R"({"session_id":")" + kId2 + R"(","ts":1735725600,"text":"hi"})" "\n");
  auto list = recent_rollouts(home, list_rollouts(home).files);
  ASSERT_EQ(list.size(), 2u);
  // The history time of kId2 equals kId's turn end: ties go by id.
  EXPECT_EQ(list[0].conversation, kId);
  EXPECT_EQ(list[0].last_ts, *iso_timestamp_ms("2025-01-01T10:00:00.000Z"));
  EXPECT_EQ(list[0].first_ts, *iso_timestamp_ms("2025-01-01T08:00:00.000Z"));
  EXPECT_EQ(list[0].folder, "/w");
  EXPECT_EQ(list[0].machine, MachineKind::Wsl);
  EXPECT_EQ(list[0].count, 1u);
  EXPECT_EQ(list[1].last_prompt, "hi");
  EXPECT_EQ(list[1].machine, MachineKind::Unknown);
  EXPECT_EQ(list[1].first_ts, list[1].last_ts);

  std::vector<fs::path> many;
  for (int i = 0; i < 60; ++i) {
    std::string id = kId.substr(0, 24) + std::to_string(100000000000 + i);
    many.push_back(s / "m" / name_of(id));
    write_file(many.back(), meta(id));
  }
  EXPECT_EQ(recent_rollouts(home, many).size(), 50u);
  EXPECT_EQ(recent_rollouts(home, many, 100).size(), 60u);
  // No turn end, history or start: the file's own time.
  auto only = recent_rollouts(home, {many[0]});
  EXPECT_EQ(only[0].last_ts, unix_ms_of(file_facts(many[0])->modified));
}

}  // namespace
}  // namespace brisel::agent_state::codex_state
