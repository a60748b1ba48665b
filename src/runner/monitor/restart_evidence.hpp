#pragma once
// The two files a restart by itself is judged on: the note the updater
// plug-in writes for its session (whether a restart would lose nothing) and
// Claude Code's own small record of the running process (its conversation,
// whether it is idle or bridged, its start marker and version). Blocking;
// callers run them on the blocking pool. Nothing here logs or throws.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brisel::runner::monitor {

namespace fs = std::filesystem;

// ---- the updater plug-in's note ---------------------------------------------

inline constexpr std::uintmax_t kNoteLimit = 4096;

struct UpdaterWord {
  std::uint64_t v = 0;
  std::string session;  // the conversation of the process that wrote it
  std::uint64_t n = 0;  // its writes so far
  bool free = false;
  std::vector<std::string> why;
  friend bool operator==(const UpdaterWord&, const UpdaterWord&) = default;
};

struct Note {
  UpdaterWord word;
  std::chrono::nanoseconds age{};  // since its last write
  friend bool operator==(const Note&, const Note&) = default;
};

enum class NoteFailure : std::uint8_t { Missing, NotAFile, TooLarge, Unreadable, OtherVersion, FromTheFuture };
using NoteRead = std::variant<Note, NoteFailure>;

// The note of a session: <data folder>/updater/<session id>.json.
fs::path updater_notes_folder(const fs::path& data_folder);
fs::path updater_note_path(const fs::path& data_folder, std::string_view session_id);

// Before a start: makes the folder and removes a note left from an earlier
// process of the session; the path as text, or none.
std::optional<std::string> prepare_note_path(const fs::path& path);

// Reads one note as of `moment` (a link is never followed).
NoteRead read_note(const fs::path& path, std::chrono::system_clock::time_point moment);
// The note's JSON text as an UpdaterWord; none when it is not one (a member
// given twice, of the wrong type, or missing).
std::optional<UpdaterWord> parse_updater_word(std::string_view text);

// Removes the notes of sessions not in `keep` whose last write is more than
// `limit` before `moment`; folders, links and other names stay.
void sweep_notes(const fs::path& folder, const std::set<std::string>& keep,
                 std::chrono::system_clock::time_point moment, std::chrono::nanoseconds limit);

// ---- Claude Code's live session record --------------------------------------

struct LiveSessionRecord {
  std::string session_id;
  std::string proc_start;
  std::string version;
  bool idle = false;
  bool bridged = false;
  friend bool operator==(const LiveSessionRecord&, const LiveSessionRecord&) = default;
};
enum class RecordFailure : std::uint8_t { Unreadable, Absent };
using LiveRecordReading = std::variant<LiveSessionRecord, RecordFailure>;

// <config>/sessions/<pid>.json, read leniently.
LiveRecordReading read_live_session_record(const fs::path& config, std::uint32_t pid);
LiveRecordReading parse_live_session_record(std::string_view text);

}  // namespace brisel::runner::monitor
