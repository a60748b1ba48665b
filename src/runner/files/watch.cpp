#include "runner/files/watch.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "config_common/digest.hpp"
#include "protocol/events.hpp"
#include "runner/files/decode.hpp"
#include "wire/codec.hpp"

namespace brisel::runner::watch {

using protocol::FileState;
using protocol::TextFormat;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Cut back to at most `max` bytes, ending on a character boundary.
std::string_view cut_utf8(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

struct Fence {
  char ch = 0;
  std::size_t run = 0;
};

// At most three spaces, then three or more backticks or tildes.
std::optional<Fence> fence_of(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size() || (line[i] != '`' && line[i] != '~')) return std::nullopt;
  char ch = line[i];
  std::size_t run = 0;
  while (i + run < line.size() && line[i + run] == ch) ++run;
  if (run < 3) return std::nullopt;
  return Fence{ch, run};
}

// The title of a heading line of level 1 to 3, or none for any other line.
std::optional<std::string> heading_title(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  std::size_t hashes = 0;
  while (i + hashes < line.size() && line[i + hashes] == '#') ++hashes;
  if (hashes < 1 || hashes > 3) return std::nullopt;
  std::size_t after = i + hashes;
  if (after < line.size() && line[after] != ' ' && line[after] != '\t') return std::nullopt;
  auto text = trim(line.substr(after));
  std::size_t closing = 0;
  while (closing < text.size() && text[text.size() - 1 - closing] == '#') ++closing;
  if (closing == text.size()) {
    text = {};
  } else if (closing > 0) {
    char before = text[text.size() - 1 - closing];
    if (before == ' ' || before == '\t') {
      text = text.substr(0, text.size() - closing);
      while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    }
  }
  return std::string(cut_utf8(text, kLongestTitle));
}

// A character's length in the JSON text of a string.
std::size_t json_size(unsigned char c, std::size_t utf8_len) {
  switch (c) {
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case '"':
    case '\\': return 2;
    default: break;
  }
  if (c < 0x20) return 6;
  return c < 0x80 ? 1 : utf8_len;
}

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

PartData chunk(std::string_view text, std::uint32_t from, std::size_t budget) {
  PartData d;
  std::size_t len = text.size();
  std::size_t f = std::min<std::size_t>(from, len);
  while (f > 0 && f < len && (static_cast<unsigned char>(text[f]) & 0xC0) == 0x80) --f;
  d.total = static_cast<std::uint32_t>(len);
  if (f == len) {
    d.next = static_cast<std::uint32_t>(len);
    return d;
  }
  std::size_t used = 0;
  std::size_t i = f;
  while (i < len) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = std::min(utf8_length(lead), len - i);
    std::size_t size = json_size(lead, n);
    if (i > f && used + size > budget) break;
    used += size;
    i += n;
  }
  d.text = std::string(text.substr(f, i - f));
  d.next = static_cast<std::uint32_t>(i);
  d.more = i < len;
  return d;
}

std::optional<FileStamp> stamp_of(int fd, std::optional<std::int64_t>* modified_ms = nullptr) {
  struct stat sb {};
  if (::fstat(fd, &sb) != 0) return std::nullopt;
  std::int64_t ns = static_cast<std::int64_t>(sb.st_mtim.tv_sec) * 1'000'000'000 + sb.st_mtim.tv_nsec;
  if (modified_ms) *modified_ms = ns > 0 ? std::optional<std::int64_t>(ns / 1'000'000) : std::nullopt;
  return FileStamp{browse::FileId{sb.st_dev, sb.st_ino}, static_cast<std::uint64_t>(sb.st_size), ns};
}

void busy_rule(WatchState& st, std::optional<std::chrono::nanoseconds> was) {
  if (!was) {
    st.busy_for = std::chrono::nanoseconds(0);
    return;
  }
  st.busy_for = *was + st.step;
  if (*st.busy_for < kBusyLimit) return;
  st.state = FileState::no_answer;
  // The first step that gets through reads the file.
  if (!st.pending) st.pending = WatchState::Pending{kReadAnyway, {}};
  st.pending->since_first = std::max<std::chrono::nanoseconds>(st.pending->since_first, kReadAnyway);
}

void lose_file(WatchState& st, FileState s) {
  st.state = s;
  st.len = 0;
  st.document.reset();
}

void too_large(WatchState& st, std::uint64_t len) {
  st.state = FileState::too_large;
  st.len = len;
  st.document.reset();
  st.pending.reset();
  st.content_hash.reset();
  st.published_hash.reset();
}

}  // namespace

TextFormat format_of_path(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return TextFormat::text;
  std::string ext;
  for (char c : name.substr(dot + 1)) ext += lower(c);
  if (ext == "md" || ext == "markdown") return TextFormat::markdown;
  if (ext == "htm" || ext == "html") return TextFormat::html;
  return TextFormat::text;
}

std::string short_hash(std::string_view bytes) { return config_common::digest::sha256_hex(bytes, 8); }

std::vector<WatchSection> split_sections(std::string_view text, TextFormat format) {
  std::vector<WatchSection> out;
  std::size_t start = 0;
  std::size_t offset = 0;
  std::uint32_t lines = 0;
  std::string title;
  std::optional<Fence> open;
  auto close = [&] {
    if (start < offset)
      out.push_back(WatchSection{short_hash(text.substr(start, offset - start)), title, lines, start, offset});
    start = offset;
    lines = 0;
  };
  while (offset < text.size()) {
    auto lf = text.find('\n', offset);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    auto line = text.substr(offset, end - offset);
    if (format != TextFormat::markdown) {
      if (lines == kLinesPerSection && out.size() <= kMostSections - 2) close();
    } else {
      auto bare = line;
      if (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
      while (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
      auto fence = fence_of(bare);
      if (open) {
        auto t = trim(bare);
        if (fence && fence->ch == open->ch && fence->run >= open->run &&
            t.find_first_not_of(open->ch) == std::string_view::npos)
          open.reset();
      } else if (fence) {
        open = fence;
      } else if (out.size() <= kMostSections - 2) {
        if (auto h = heading_title(bare)) {
          close();
          title = std::move(*h);
        }
      }
    }
    ++lines;
    offset = end;
  }
  close();
  return out;
}

DocumentRef text_document(std::string text, TextFormat format) {
  auto d = std::make_shared<WatchDocument>();
  d->sections = split_sections(text, format);
  d->text = std::move(text);
  return d;
}

DocumentRef html_document(std::string sanitised, std::string source) {
  auto d = std::make_shared<WatchDocument>();
  d->sections = split_sections(sanitised, TextFormat::html);
  d->text = std::move(sanitised);
  d->source = std::move(source);
  return d;
}

void read_step(WatchState& st) {
  if (st.pending) {
    st.pending->since_first += st.step;
    st.pending->quiet += st.step;
  }
  auto was_busy = std::exchange(st.busy_for, std::nullopt);
  auto checked = st.check ? st.check() : Result<browse::OpenFile, browse::RootCheckFailure>(err(browse::RootCheckFailure::Invalid));
  if (!checked) {
    auto f = checked.error();
    if (f == browse::RootCheckFailure::InUse) return busy_rule(st, was_busy);
    lose_file(st, f == browse::RootCheckFailure::NotFound ? FileState::gone : FileState::refused);
    st.stamp.reset();
    st.pending.reset();
    return;
  }
  int fd = checked->fd();
  auto first = stamp_of(fd, &st.modified_ms);
  if (!first) return lose_file(st, FileState::refused);
  bool quiet_read = false;
  bool read = false;
  if (!st.stamp || !(*st.stamp == *first)) {
    st.stamp = first;
    if (!st.pending) {
      st.pending = WatchState::Pending{};
    } else {
      st.pending->quiet = {};
      read = st.pending->since_first >= kReadAnyway;
    }
  } else if (st.pending) {
    quiet_read = st.pending->quiet >= kQuiet;
    read = quiet_read || st.pending->since_first >= kReadAnyway;
  }
  if (!read) return;
  if (first->size > kLargest) return too_large(st, first->size);
  std::string bytes;
  errno = 0;
  auto got = tail::read_at(fd, 0, kLargest + 1);
  if (!got) {
    if (browse::failure_of_errno(errno) == browse::RootCheckFailure::InUse) return busy_rule(st, was_busy);
    return lose_file(st, FileState::refused);
  }
  bytes = std::move(*got);
  if (bytes.size() > kLargest) return too_large(st, bytes.size());
  auto second = stamp_of(fd);
  if ((!second || !(*second == *first)) && quiet_read) {
    // Still being written: wait for quiet again.
    st.stamp = second;
    st.pending->quiet = {};
    return;
  }
  st.pending.reset();
  auto h = config_common::digest::sha256(bytes);
  if (st.content_hash == h && st.document) {
    st.state = FileState::ok;
    st.len = bytes.size();
    return;
  }
  st.content_hash = h;
  auto text = decode::decode_text(bytes);
  DocumentRef doc;
  FileState state = FileState::ok;
  if (!text) {
    state = FileState::binary;
  } else if (st.format == TextFormat::html) {
    auto clean = html::sanitize_document(*text, st.pictures);
    if (!clean) return too_large(st, bytes.size());
    doc = html_document(std::move(*clean), std::move(*text));
  } else {
    doc = text_document(std::move(*text), st.format);
  }
  if (st.published_hash != h) ++st.rev;
  st.published_hash = h;
  st.len = bytes.size();
  st.document = std::move(doc);
  st.state = state;
}

PartRead read_part(const file_view::SharedFileView& view, std::uint64_t rev, const protocol::FilePart& part,
                   std::size_t budget) {
  if (view.mode() != protocol::FileMode::watch) return NoContent{};
  auto cell = view.cell();
  if (!cell.document) return NoContent{};
  if (rev != cell.rev) return Stale{cell.rev};
  const auto& doc = *cell.document;
  auto count = static_cast<std::uint32_t>(doc.sections.size());
  if (auto* index = std::get_if<protocol::file_part::Index>(&part)) {
    PartData d;
    d.total = count;
    d.next = index->from;
    if (index->from >= count) return d;
    std::size_t used = 0;
    std::uint32_t i = index->from;
    for (; i < count; ++i) {
      const auto& s = doc.sections[i];
      protocol::FileSection fs{s.hash, s.lines, s.title};
      auto size = wire::to_json(fs).size() + 1;
      if (i > index->from && used + size > budget) break;
      used += size;
      d.sections.push_back(std::move(fs));
    }
    d.next = i;
    d.more = i < count;
    return d;
  }
  if (auto* section = std::get_if<protocol::file_part::Section>(&part)) {
    if (section->n >= count) return Stale{rev};
    const auto& s = doc.sections[section->n];
    return chunk(std::string_view(doc.text).substr(s.start, s.end - s.start), section->from, budget);
  }
  const auto& source = std::get<protocol::file_part::Source>(part);
  if (!doc.source) return NoContent{};
  return chunk(*doc.source, source.from, budget);
}

std::string changed_event(const wire::Uuid& session_id, const file_view::SharedFileView& view) {
  auto cell = view.cell();
  protocol::event::FileChanged e{session_id, cell.rev, view.format(), cell.state, cell.len};
  return protocol::write_event(protocol::Event{e});
}

}  // namespace brisel::runner::watch
