#include "runner/monitor/restart_evidence.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "wire/value.hpp"

namespace brisel::runner::monitor {

namespace {

using wall_point = std::chrono::system_clock::time_point;

wall_point mtime_of(const struct stat& st) {
  auto ns = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return wall_point(std::chrono::duration_cast<wall_point::duration>(ns));
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads at most `limit` bytes; false on a read error.
bool read_some(int fd, std::string& out, std::size_t limit) {
  out.clear();
  char buf[1024];
  while (out.size() < limit) {
    auto want = std::min(sizeof buf, limit - out.size());
    auto n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

fs::path updater_notes_folder(const fs::path& data_folder) { return data_folder / "updater"; }

fs::path updater_note_path(const fs::path& data_folder, std::string_view session_id) {
  return updater_notes_folder(data_folder) / (std::string(session_id) + ".json");
}

std::optional<std::string> prepare_note_path(const fs::path& path) {
  if (!path.has_parent_path()) return std::nullopt;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::nullopt;
  // A note left by an earlier process of the session is never read for the new one.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::nullopt;
  return path.string();
}

std::optional<UpdaterWord> parse_updater_word(std::string_view text) {
  wire::Document doc;
  if (!wire::parse(text, doc) || doc.root().kind() != wire::Kind::map) return std::nullopt;
  UpdaterWord w;
  bool seen_v = false, seen_session = false, seen_n = false, seen_free = false, seen_why = false;
  auto once = [](bool& seen) { return !std::exchange(seen, true); };
  for (auto it = doc.root().map_begin(); !it.done(); it.advance()) {
    auto name = it.name();
    auto v = it.value();
    if (name == "v") {
      if (!once(seen_v) || v.kind() != wire::Kind::uinteger) return std::nullopt;
      w.v = v.as_uint();
    } else if (name == "session") {
      if (!once(seen_session) || v.kind() != wire::Kind::string) return std::nullopt;
      w.session = std::string(v.as_string());
    } else if (name == "n") {
      if (!once(seen_n) || v.kind() != wire::Kind::uinteger) return std::nullopt;
      w.n = v.as_uint();
    } else if (name == "free") {
      if (!once(seen_free) || v.kind() != wire::Kind::boolean) return std::nullopt;
      w.free = v.as_bool();
    } else if (name == "why") {
      if (!once(seen_why) || v.kind() != wire::Kind::list) return std::nullopt;
      for (auto e = v.list_begin(); !e.done(); e.advance()) {
        if (e.value().kind() != wire::Kind::string) return std::nullopt;
        w.why.emplace_back(e.value().as_string());
      }
    }
  }
  if (!seen_v || !seen_session || !seen_n || !seen_free) return std::nullopt;
  return w;
}

NoteRead read_note(const fs::path& path, wall_point moment) {
  Fd f;
  // O_NONBLOCK: a pipe put in the note's place must not hold the worker.
  f.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (f.fd < 0) {
    if (errno == ENOENT) return NoteFailure::Missing;
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0 || S_ISDIR(own.st_mode) || S_ISLNK(own.st_mode)) return NoteFailure::NotAFile;
    return NoteFailure::Unreadable;
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return NoteFailure::Unreadable;
  if (!S_ISREG(st.st_mode)) return NoteFailure::NotAFile;
  if (static_cast<std::uintmax_t>(st.st_size) > kNoteLimit) return NoteFailure::TooLarge;
  auto written = mtime_of(st);
  if (written > moment) return NoteFailure::FromTheFuture;
  std::string bytes;
  if (!read_some(f.fd, bytes, kNoteLimit + 1)) return NoteFailure::Unreadable;
  if (bytes.size() > kNoteLimit) return NoteFailure::TooLarge;
  auto word = parse_updater_word(bytes);
  if (!word) return NoteFailure::Unreadable;
  if (word->v != 1) return NoteFailure::OtherVersion;
  return Note{std::move(*word), std::chrono::duration_cast<std::chrono::nanoseconds>(moment - written)};
}

void sweep_notes(const fs::path& folder, const std::set<std::string>& keep, wall_point moment,
                 std::chrono::nanoseconds limit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    auto name = it->path().filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") continue;
    if (name.substr(dot + 1) != "json") continue;
    if (keep.count(name.substr(0, dot))) continue;
    struct stat own {};
    if (::lstat(it->path().c_str(), &own) != 0 || S_ISDIR(own.st_mode) || S_ISLNK(own.st_mode)) continue;
    auto written = mtime_of(own);
    if (written > moment || moment - written <= limit) continue;
    ::unlink(it->path().c_str());
  }
}

LiveRecordReading parse_live_session_record(std::string_view text) {
  wire::Document doc;
  if (!wire::parse(text, doc) || doc.root().kind() != wire::Kind::map) return RecordFailure::Absent;
  // A key given twice keeps its last value.
  std::optional<wire::ValueRef> session, status, bridge, proc_start, version;
  for (auto it = doc.root().map_begin(); !it.done(); it.advance()) {
    auto name = it.name();
    if (name == "sessionId") session = it.value();
    else if (name == "status") status = it.value();
    else if (name == "bridgeSessionId") bridge = it.value();
    else if (name == "procStart") proc_start = it.value();
    else if (name == "version") version = it.value();
  }
  if (!session || session->kind() != wire::Kind::string) return RecordFailure::Absent;
  if (!status || status->kind() != wire::Kind::string) return RecordFailure::Absent;
  LiveSessionRecord r;
  r.session_id = std::string(session->as_string());
  auto s = status->as_string();
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  r.idle = s.size() == 4 && lower(s[0]) == 'i' && lower(s[1]) == 'd' && lower(s[2]) == 'l' && lower(s[3]) == 'e';
  r.bridged = bridge && bridge->kind() != wire::Kind::null;
  if (proc_start && proc_start->kind() == wire::Kind::string) r.proc_start = std::string(proc_start->as_string());
  if (version && version->kind() == wire::Kind::string) r.version = std::string(version->as_string());
  return r;
}

LiveRecordReading read_live_session_record(const fs::path& config, std::uint32_t pid) {
  auto path = config / "sessions" / (std::to_string(pid) + ".json");
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (f.fd < 0) return errno == ENOENT ? LiveRecordReading(RecordFailure::Absent) : RecordFailure::Unreadable;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return RecordFailure::Unreadable;
  if (S_ISDIR(st.st_mode)) return RecordFailure::Unreadable;
  // The record is a few hundred bytes; a huge file is not one.
  constexpr std::size_t kLimit = 1 << 20;
  std::string bytes;
  if (!read_some(f.fd, bytes, kLimit + 1)) return RecordFailure::Unreadable;
  if (bytes.size() > kLimit) return RecordFailure::Absent;
  return parse_live_session_record(bytes);
}

}  // namespace brisel::runner::monitor
