#include "runner/files/tail.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace brisel::runner::tail {

namespace {

using decode::TextEncoding;

void write_notice(TailState& st, std::string& out, std::string_view text) {
  if (!st.at_line_start) out += "\r\n";
  out += notice_line(text);
  st.at_line_start = true;
}

void write_notice(TailState& st, std::string& out, Notice n, std::string_view detail = {}) {
  switch (n) {
    case Notice::FileReplaced: write_notice(st, out, "file replaced, showing the new one"); break;
    case Notice::FileTruncated: write_notice(st, out, "file truncated, showing it from the start"); break;
    case Notice::FileUnavailable: write_notice(st, out, "file unavailable: " + std::string(detail)); break;
    case Notice::FileBack: write_notice(st, out, "file is back"); break;
    case Notice::SkippedAhead: write_notice(st, out, "skipped " + std::string(detail) + " KiB written faster than shown"); break;
    case Notice::BinaryContent: write_notice(st, out, "binary content, not shown"); break;
    case Notice::NotAnswering: write_notice(st, out, "file not answering, waiting for it"); break;
  }
}

std::uint64_t even_for(TextEncoding e, std::uint64_t v) { return e == TextEncoding::Utf8 ? v : v & ~std::uint64_t{1}; }

enum class Sniff { Settled, NotYet, Failed };

Sniff sniff(Reader& r) {
  auto first = read_at(r.file.fd(), 0, 4);
  if (!first) return Sniff::Failed;
  if (first->size() < 2) {
    r.offset = 0;
    r.sniffed = false;
    return Sniff::NotYet;
  }
  if (*first == "\xEF\xBB") return Sniff::NotYet;
  auto s = decode::sniff_encoding(*first);
  r.encoding = s.encoding;
  r.offset = s.mark;
  r.decoder = decode::TailDecoder(s.encoding, false);
  r.sniffed = true;
  r.binary_noticed = false;
  return Sniff::Settled;
}

std::optional<browse::FileId> identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return browse::FileId{st.st_dev, st.st_ino};
}

// Reads what the budget allows; answers whether nothing is left unread.
bool read_more(TailState& st, Reader& r, std::string& out) {
  struct stat sb {};
  if (::fstat(r.file.fd(), &sb) != 0) return true;
  std::int64_t ms = static_cast<std::int64_t>(sb.st_mtim.tv_sec) * 1000 + sb.st_mtim.tv_nsec / 1'000'000;
  st.modified_ms = ms > 0 ? std::optional<std::int64_t>(ms) : std::nullopt;
  auto size = static_cast<std::uint64_t>(sb.st_size);
  if (size < r.offset) {
    write_notice(st, out, Notice::FileTruncated);
    r.offset = 0;
    r.sniffed = false;
  }
  if (size == 0) return true;
  if (!r.sniffed && sniff(r) != Sniff::Settled) return true;
  auto unread = size - r.offset;
  if (unread > kBacklog) {
    auto to = std::max(r.offset, even_for(r.encoding, size - kBacklog));
    auto skipped = to - r.offset;
    write_notice(st, out, Notice::SkippedAhead, std::to_string((skipped + 1023) / 1024));
    r.offset = to;
    r.decoder = decode::TailDecoder(r.encoding, true);
    unread = size - r.offset;
  }
  auto n = std::min(st.budget, unread);
  if (n == 0) return unread == 0;
  auto bytes = read_at(r.file.fd(), r.offset, n);
  if (!bytes) return true;
  r.offset += bytes->size();
  st.budget -= bytes->size();
  auto before = out.size();
  bool binary = r.decoder.feed(*bytes, out);
  if (binary && !r.binary_noticed) {
    r.binary_noticed = true;
    write_notice(st, out, Notice::BinaryContent);
  } else if (out.size() > before) {
    st.at_line_start = out.back() == '\n';
  }
  return r.offset >= size;
}

void start_reader(TailState& st, browse::OpenFile file, bool from_end, std::string& out) {
  Reader r;
  r.identity = identity_of(file.fd());
  struct stat sb {};
  if (::fstat(file.fd(), &sb) != 0) {
    st.reader.reset();
    return;
  }
  r.file = std::move(file);
  auto size = static_cast<std::uint64_t>(sb.st_size);
  if (size > 0 && sniff(r) == Sniff::Failed) {
    st.reader.reset();
    return;
  }
  if (from_end && size > r.offset && size - r.offset > kShownAtOpen) {
    r.offset = std::max(r.offset, even_for(r.encoding, size - kShownAtOpen));
    r.decoder = decode::TailDecoder(r.encoding, true);
  }
  read_more(st, r, out);
  st.reader = std::move(r);
}

}  // namespace

std::optional<std::string> read_at(int fd, std::uint64_t offset, std::uint64_t n) {
  std::string buf(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    auto r = ::pread(fd, buf.data() + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) break;
      return std::nullopt;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  buf.resize(got);
  return buf;
}


std::string_view failure_text(browse::RootCheckFailure f) {
  switch (f) {
    case browse::RootCheckFailure::NotFound: return "no such file";
    case browse::RootCheckFailure::NotAFile: return "not a regular file";
    case browse::RootCheckFailure::Invalid:
      return "the runner does not read files on a network path, a device path, a path that is not absolute or "
             "through a link that leads nowhere";
    case browse::RootCheckFailure::Refused: return "the operating system refused access to this file";
    case browse::RootCheckFailure::InUse: return "another program holds the file for now";
  }
  return "";
}

std::string not_answering_chunk() { return "\r\n" + notice_line("file not answering, waiting for it"); }

std::string notice_line(std::string_view text) {
  return "\x1B[0;2m-- " + std::string(text) + " --\x1B[0m\r\n";
}

StepResult read_step(TailState& st, std::chrono::nanoseconds elapsed) {
  auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  auto refill = ms >= 1000 ? kBudget : ms * kBudget / 1000;
  st.budget = std::min(st.budget + refill, kBudget);
  StepResult res;
  auto& out = res.output;
  auto r = st.check ? st.check() : Result<browse::OpenFile, browse::RootCheckFailure>(err(browse::RootCheckFailure::Invalid));
  if (!r && r.error() == browse::RootCheckFailure::InUse) {
    res.modified_ms = st.modified_ms;
    return res;
  }
  bool first = !st.started;
  st.started = true;
  auto reader = std::exchange(st.reader, std::nullopt);
  if (!reader) {
    if (!r) {
      if (first) write_notice(st, out, Notice::FileUnavailable, failure_text(r.error()));
    } else {
      if (!first) write_notice(st, out, Notice::FileBack);
      start_reader(st, std::move(*r), first, out);
    }
  } else if (!r && r.error() != browse::RootCheckFailure::NotFound) {
    write_notice(st, out, Notice::FileUnavailable, failure_text(r.error()));
  } else if (!r) {
    if (read_more(st, *reader, out)) write_notice(st, out, Notice::FileUnavailable, failure_text(r.error()));
    else st.reader = std::move(reader);
  } else {
    bool caught_up = read_more(st, *reader, out);
    auto id = identity_of(r->fd());
    if (id && reader->identity && *id != *reader->identity) {
      if (caught_up) {
        write_notice(st, out, Notice::FileReplaced);
        start_reader(st, std::move(*r), false, out);
      } else {
        st.reader = std::move(reader);
      }
    } else {
      st.reader = std::move(reader);
    }
  }
  res.modified_ms = st.modified_ms;
  return res;
}

}  // namespace brisel::runner::tail
