#include "runner/monitor/restart_evidence.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testkit/testkit.hpp"

namespace brisel::runner::monitor {
namespace {

using namespace std::chrono_literals;
using wall_point = std::chrono::system_clock::time_point;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Sets the file's last write (not following links).
void set_mtime(const fs::path& p, wall_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = ns / 1'000'000'000;
  ts[0].tv_nsec = ts[1].tv_nsec = ns % 1'000'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

const wall_point kMoment = wall_point(std::chrono::seconds(1'800'000'000));

std::string padded(std::string json, std::size_t size) {
  json.append(size - json.size(), ' ');
  return json;
}

TEST(UpdaterNote, ReadsTheNoteOrNamesWhatIsWrong) {
  testkit::TempDir dir;
  const std::string ok = R"({"v":1,"session":"c1","n":7,"free":false,"why":["turn","draft"],"mode":"x"})";
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: nothing written
    std::chrono::nanoseconds written_before{1s};
    std::variant<Note, NoteFailure> want;
  };
  std::vector<Case> cases = {
      {"ok", ok, 3s, Note{UpdaterWord{1, "c1", 7, false, {"turn", "draft"}}, 3s}},
      {"no why", R"({"v":1,"session":"c1","n":2,"free":true})", 1s, Note{UpdaterWord{1, "c1", 2, true, {}}, 1s}},
      {"exactly 4096", padded(ok, 4096), 1s, Note{UpdaterWord{1, "c1", 7, false, {"turn", "draft"}}, 1s}},
      {"4097", padded(ok, 4097), 1s, NoteFailure::TooLarge},
      {"written at the moment", ok, 0ns, Note{UpdaterWord{1, "c1", 7, false, {"turn", "draft"}}, 0ns}},
      {"a tick in the future", ok, -100ns, NoteFailure::FromTheFuture},
      {"other version", R"({"v":2,"session":"c1","n":2,"free":true})", 1s, NoteFailure::OtherVersion},
      {"no v", R"({"session":"c1","n":2,"free":true})", 1s, NoteFailure::Unreadable},
      {"twice", R"({"v":1,"session":"c1","n":2,"n":3,"free":true})", 1s, NoteFailure::Unreadable},
      {"wrong type", R"({"v":1,"session":"c1","n":-2,"free":true})", 1s, NoteFailure::Unreadable},
      {"why not texts", R"({"v":1,"session":"c1","n":2,"free":true,"why":[1]})", 1s, NoteFailure::Unreadable},
      {"not json", "free", 1s, NoteFailure::Unreadable},
      {"missing", std::nullopt, 1s, NoteFailure::Missing},
  };
  for (const auto& c : cases) {
    auto path = dir.path() / (c.name + ".json");
    if (c.content) {
      write_file(path, *c.content);
      set_mtime(path, kMoment - c.written_before);
    }
    EXPECT_EQ(read_note(path, kMoment), NoteRead(c.want)) << c.name;
  }
}

TEST(UpdaterNote, FoldersAndLinksAreNotNotes) {
  testkit::TempDir dir;
  auto folder = dir.path() / "a.json";
  fs::create_directories(folder);
  EXPECT_EQ(read_note(folder, kMoment), NoteRead(NoteFailure::NotAFile));
  auto target = dir.path() / "target.json";
  write_file(target, R"({"v":1,"session":"c1","n":2,"free":true})");
  auto link = dir.path() / "b.json";
  fs::create_symlink(target, link);
  EXPECT_EQ(read_note(link, kMoment), NoteRead(NoteFailure::NotAFile));
}

TEST(UpdaterNote, SweepRemovesOnlyOldNotesOfSessionsThatLeft) {
  testkit::TempDir dir;
  auto folder = dir.path() / "updater";
  struct Entry {
    std::string name;
    std::chrono::seconds age;
    bool stays;
  };
  std::vector<Entry> entries = {
      {"gone-old.json", 151s, false},  {"gone-at-limit.json", 150s, true}, {"kept.json", 10'000s, true},
      {"gone-old.JSON", 1000s, true},  {"noextension", 1000s, true},       {"gone-future.json", -5s, true},
  };
  for (const auto& e : entries) {
    write_file(folder / e.name, "{}");
    set_mtime(folder / e.name, kMoment - e.age);
  }
  fs::create_directories(folder / "dir.json");
  fs::create_symlink(folder / "kept.json", folder / "link.json");
  set_mtime(folder / "link.json", kMoment - 1000s);
  sweep_notes(folder, {"kept"}, kMoment, 150s);
  for (const auto& e : entries) EXPECT_EQ(fs::exists(folder / e.name), e.stays) << e.name;
  EXPECT_TRUE(fs::is_directory(folder / "dir.json"));
  EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
  sweep_notes(dir.path() / "nowhere", {}, kMoment, 150s);  // an absent folder is passed over
}

TEST(UpdaterNote, PrepareMakesTheFolderAndRemovesAnOldNote) {
  testkit::TempDir dir;
  auto path = updater_note_path(dir.path() / "plugins", "0000000a-0000-4000-8000-000000000001");
  EXPECT_EQ(path, dir.path() / "plugins" / "updater" / "0000000a-0000-4000-8000-000000000001.json");
  EXPECT_EQ(prepare_note_path(path), path.string());
  EXPECT_TRUE(fs::is_directory(path.parent_path()));
  write_file(path, "{}");
  EXPECT_EQ(prepare_note_path(path), path.string());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(prepare_note_path("bare.json"), std::nullopt);
}

TEST(LiveSessionRecord, ReadsLeniently) {
  struct Case {
    std::string text;
    LiveRecordReading want;
  };
  auto rec = [](std::string id, std::string start, std::string version, bool idle, bool bridged) {
    return LiveRecordReading(LiveSessionRecord{std::move(id), std::move(start), std::move(version), idle, bridged});
  };
  std::vector<Case> cases = {
      {R"({"sessionId":"c1","status":"idle","procStart":"99","version":"2.1.3"})", rec("c1", "99", "2.1.3", true, false)},
      {R"({"sessionId":"c1","status":"busy"})", rec("c1", "", "", false, false)},
      {R"({"sessionId":"c1","status":"IDLE","bridgeSessionId":null})", rec("c1", "", "", true, false)},
      {R"({"sessionId":"c1","status":"idle ","bridgeSessionId":""})", rec("c1", "", "", false, true)},
      {R"({"sessionId":"","status":"idle","procStart":12,"version":3})", rec("", "", "", true, false)},
      {R"({"sessionId":"c1","status":"busy","status":"idle"})", rec("c1", "", "", true, false)},
      {R"({"sessionId":"c1"})", RecordFailure::Absent},
      {R"({"sessionId":1,"status":"idle"})", RecordFailure::Absent},
      {R"(["sessionId","status"])", RecordFailure::Absent},
      {"idle", RecordFailure::Absent},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_live_session_record(c.text), c.want) << c.text;

  testkit::TempDir dir;
  write_file(dir.path() / "sessions" / "42.json", cases[0].text);
  EXPECT_EQ(read_live_session_record(dir.path(), 42), cases[0].want);
  EXPECT_EQ(read_live_session_record(dir.path(), 43), LiveRecordReading(RecordFailure::Absent));
  if (::geteuid() != 0) {
    fs::permissions(dir.path() / "sessions" / "42.json", fs::perms::none);
    EXPECT_EQ(read_live_session_record(dir.path(), 42), LiveRecordReading(RecordFailure::Unreadable));
  }
}

}  // namespace
}  // namespace brisel::runner::monitor
