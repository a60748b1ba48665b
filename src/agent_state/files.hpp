#pragma once
// What every reader of the agent programs' files shares: opening a file only
// where it lies inside the agent's own folder, bounded reads, lossy UTF-8,
// line walks, file times, member look-ups in parsed lines, and the check of
// conversation ids before they name a file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"
#include "wire/value.hpp"

namespace brisel::agent_state {

namespace fs = std::filesystem;

// A file time: 100-nanosecond ticks since 1601-01-01 UTC, the scale the
// agents' records and the session list compare file times on.
struct FileTime {
  std::int64_t ticks = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};
inline constexpr std::int64_t kTicksTo1970 = 116'444'736'000'000'000;
// Unix milliseconds of a file time; none before 1970.
std::optional<std::int64_t> unix_ms_of(FileTime t);
FileTime file_time_of_unix_ns(std::int64_t ns);

struct FileFacts {
  std::uint64_t size = 0;
  FileTime modified;
  bool regular = false;
  bool folder = false;
};
// Metadata with links followed; none when it cannot be read.
std::optional<FileFacts> file_facts(const fs::path& p);

// The real location of an existing path (links resolved), none when it
// cannot be resolved.
std::optional<fs::path> real_path(const fs::path& p);
// Whether `p` lies at or below `root`, compared whole component by component.
bool lies_within(const fs::path& root, const fs::path& p);

// Opens `path` for reading when it is a regular file whose real location
// lies inside `root` (itself resolved): a link that leads out of the
// agent's folder is not followed, and a pipe or device never blocks a read.
std::optional<platform::UniqueFd> open_inside(const fs::path& root, const fs::path& path);
// The whole file, read through open_inside; none when it cannot be read.
std::optional<std::string> read_whole_inside(const fs::path& root, const fs::path& path);
// At most `len` bytes from `offset`; fewer when the file ends first. None on
// a read error.
std::optional<std::string> read_range(int fd, std::uint64_t offset, std::uint64_t len);
// Size and modification time of an open file.
std::optional<FileFacts> fd_facts(int fd);

// Bytes decoded as UTF-8 with each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Calls f(line) for each line: split at line feeds, one carriage return
// before a line feed removed, a last piece without a line feed counted, no
// empty line after a final line feed. f returns false to stop.
template <class F>
void each_line(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    std::string_view line;
    if (nl == std::string_view::npos) {
      line = text.substr(pos);
      pos = text.size();
    } else {
      line = text.substr(pos, nl - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = nl + 1;
    }
    if (!f(line)) return;
  }
}
// The same lines, last first.
template <class F>
void each_line_backwards(std::string_view text, F&& f) {
  std::size_t end = text.size();
  if (end == 0) return;
  bool ended_by_feed = text.back() == '\n';
  if (ended_by_feed) --end;  // the feed ends the last line; no empty line after it
  for (;;) {
    auto nl = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    std::string_view line = text.substr(begin, end - begin);
    bool had_feed = end < text.size();
    if (had_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line)) return;
    if (nl == std::string_view::npos) return;
    end = nl;
  }
}

// Unicode white space trimmed from both ends.
std::string_view trim(std::string_view s);

// A member of a JSON object by name (the last of repeats, as an object read
// whole keeps it); none when `obj` is not an object or has no such member.
std::optional<wire::ValueRef> member(wire::ValueRef obj, std::string_view name);
// A member's text when it is a JSON string.
std::optional<std::string_view> text_member(wire::ValueRef obj, std::string_view name);
// Whether the member is the JSON value true.
bool true_member(wire::ValueRef obj, std::string_view name);
// An unsigned integer member written without sign, fraction or exponent.
std::optional<std::uint64_t> count_member(wire::ValueRef obj, std::string_view name);

// Whether a conversation id may name a file: 1 to 64 of A-Z, a-z, 0-9 and
// "-", or a UUID. Every path built from an id read from a file checks it
// first, so an id can never climb out of the agent's folder.
bool conversation_id_ok(std::string_view id);

// A path as a cache key: compared component by component, so repeated
// separators and "." do not count.
std::string path_cache_key(const fs::path& p);

}  // namespace brisel::agent_state
