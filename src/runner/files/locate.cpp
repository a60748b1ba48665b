#include "runner/files/locate.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "config_common/unicode_text.hpp"
#include "runner/files/tail.hpp"

namespace brisel::runner::locate {

namespace text = config_common::text;
using decode::TextEncoding;

namespace {

constexpr std::uint64_t kColMax = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturate(std::uint64_t v) { return static_cast<std::uint32_t>(std::min(v, kColMax)); }

// Reads from `at` to the end of the file, however far it has grown.
std::optional<std::string> read_to_end(int fd, std::uint64_t at) {
  std::string out;
  std::string buf(1 << 16, '\0');
  for (;;) {
    ssize_t k = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(at + out.size()));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return std::nullopt;
    if (k == 0) return out;
    out.append(buf.data(), static_cast<std::size_t>(k));
  }
}

std::string_view trim_end(std::string_view s) {
  // Drop trailing white space character by character from the right.
  for (;;) {
    if (s.empty()) return s;
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    auto c = text::next_scalar(s, pos);
    if (!c || pos != s.size() || !text::is_white_space(*c)) return s;
    s = s.substr(0, start);
  }
}

std::size_t chars_before(std::string_view s, std::size_t byte) {
  std::size_t n = 0, pos = 0;
  while (pos < byte) {
    text::next_scalar(s, pos);
    ++n;
  }
  return n;
}

std::size_t next_char(std::string_view s, std::size_t pos) {
  text::next_scalar(s, pos);
  return pos;
}

}  // namespace

std::string expand_tabs(std::string_view line) {
  if (line.find('\t') == std::string_view::npos) return std::string(line);
  std::string out;
  std::size_t col = 0, pos = 0;
  while (pos < line.size()) {
    std::size_t at = pos;
    text::next_scalar(line, pos);
    if (line[at] == '\t') {
      std::size_t w = 8 - col % 8;
      out.append(w, ' ');
      col += w;
    } else {
      out.append(line.substr(at, pos - at));
      ++col;
    }
  }
  return out;
}

std::optional<std::vector<std::string>> needle_lines(std::string_view t) {
  if (text::trim_white_space(t).empty()) return std::nullopt;
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto lf = t.find('\n', start);
    out.push_back(expand_tabs(t.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start)));
    if (lf == std::string_view::npos) return out;
    start = lf + 1;
  }
}

std::string strip_styles(std::string_view output) {
  std::string out;
  out.reserve(output.size());
  bool escape = false;
  for (char c : output) {
    if (escape) {
      if (c == 'm') escape = false;
    } else if (c == '\x1b') {
      escape = true;
    } else if (c != '\r') {
      out.push_back(c);
    }
  }
  return out;
}

std::uint32_t column_of(std::string_view line, std::size_t p) {
  std::uint64_t c = 0, b = 0, index = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t at = pos;
    text::next_scalar(line, pos);
    ++index;
    if (line[at] == '\t') {
      std::uint64_t w = 8 - c % 8;
      c += w;
      b += w;
    } else {
      c += 1;
      b += pos - at;
    }
    if (p < b) return saturate(index);
  }
  return saturate(index + 1);
}

std::optional<std::uint32_t> match_lines(std::string_view line, const std::deque<std::string_view>& following,
                                         const std::vector<std::string>& needles,
                                         std::optional<std::uint32_t> near_col) {
  const std::string l = expand_tabs(trim_end(line));
  const std::size_t n = needles.size();
  if (n == 1) {
    const std::string& needle = needles[0];
    auto at = l.find(needle);
    if (at == std::string::npos) return std::nullopt;
    if (!near_col) return column_of(line, at);
    std::size_t best = at;
    std::optional<std::uint64_t> best_distance;
    while (at != std::string::npos) {
      auto k = static_cast<std::int64_t>(chars_before(l, at));
      auto d = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(*near_col) - k));
      if (best_distance && d >= *best_distance) break;
      best = at;
      best_distance = d;
      if (at >= l.size()) break;
      at = l.find(needle, next_char(l, at));
    }
    return column_of(line, best);
  }
  if (following.size() < n - 1) return std::nullopt;
  const std::string& first = needles[0];
  if (l.size() < first.size() || l.compare(l.size() - first.size(), first.size(), first) != 0) return std::nullopt;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (expand_tabs(trim_end(following[i - 1])) != needles[i]) return std::nullopt;
  }
  const std::string last = expand_tabs(trim_end(following[n - 2]));
  if (last.compare(0, needles[n - 1].size(), needles[n - 1]) != 0) return std::nullopt;
  return column_of(line, l.size() - first.size());
}

std::optional<Hit> search_from_end(const std::vector<std::string_view>& lines, const std::vector<std::string>& needles,
                                   bool partial_first, std::uint32_t from_end, std::optional<std::uint32_t> near_col,
                                   const TimeLimit& limit) {
  struct Best {
    Hit hit;
    std::uint64_t distance;
  };
  std::optional<Best> best;
  std::deque<std::string_view> kept;
  const std::size_t n = needles.size();
  for (std::size_t t = 0; t < lines.size(); ++t) {
    const std::size_t index = lines.size() - 1 - t;
    if (index < 1 && partial_first) break;
    if (t % kTimeCheckLines == 0 && limit.spent()) return std::nullopt;
    const std::uint64_t distance = t >= from_end ? t - from_end : from_end - t;
    if (best && t >= from_end && distance >= best->distance) break;
    if (auto col = match_lines(lines[index], kept, needles, near_col)) best = Best{{index, *col}, distance};
    if (n >= 2) {
      kept.push_front(lines[index]);
      if (kept.size() > n - 1) kept.pop_back();
    }
  }
  if (!best) return std::nullopt;
  return best->hit;
}

std::optional<std::uint64_t> count_newlines(int fd, TextEncoding encoding, std::uint64_t from, std::uint64_t to,
                                            const TimeLimit& limit) {
  std::uint64_t count = 0;
  std::uint64_t at = from;
  // A UTF-16 line feed never straddles two pieces: the pieces and `from` are even.
  while (at < to) {
    if (limit.spent()) return std::nullopt;
    const auto want = static_cast<std::size_t>(std::min(kCountChunk, to - at));
    auto piece = tail::read_at(fd, at, want);
    if (!piece || piece->size() != want) return std::nullopt;
    if (encoding == TextEncoding::Utf8) {
      for (char c : *piece) count += c == '\n';
    } else {
      const bool le = encoding == TextEncoding::Utf16Le;
      for (std::size_t i = 0; i + 1 < piece->size(); i += 2) {
        const char lo = (*piece)[le ? i : i + 1], hi = (*piece)[le ? i + 1 : i];
        count += lo == '\n' && hi == 0;
      }
    }
    at += want;
  }
  return count;
}

LocateResult locate_in_file(const LocateInput& in, std::function<std::chrono::steady_clock::time_point()> now) {
  auto opened = browse::check_in_roots(in.path, in.roots);
  if (!opened) return opened.error();
  const int fd = opened->fd();
  const TimeLimit limit{now, now()};
  auto needles = needle_lines(in.text);
  if (!needles) return NotFound{};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return NotFound{};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  auto head = tail::read_at(fd, 0, 4);
  if (!head) return NotFound{};
  const auto sniffed = decode::sniff_encoding(*head);
  const bool utf16 = sniffed.encoding != TextEncoding::Utf8;
  std::uint64_t window_start = size > kWindow ? size - kWindow : 0;
  if (utf16) window_start &= ~std::uint64_t{1};
  const std::uint64_t reading = std::max<std::uint64_t>(window_start, sniffed.mark);
  const bool cut = sniffed.mark < window_start;
  bool partial_first = false;
  if (cut) {
    const std::size_t lf_len = utf16 ? 2 : 1;
    auto before = tail::read_at(fd, reading - lf_len, lf_len);
    if (!before || before->size() != lf_len) return NotFound{};
    const std::string_view lf = sniffed.encoding == TextEncoding::Utf8       ? std::string_view("\n", 1)
                                : sniffed.encoding == TextEncoding::Utf16Le ? std::string_view("\n\0", 2)
                                                                             : std::string_view("\0\n", 2);
    partial_first = *before != lf;
  }
  auto bytes = read_to_end(fd, reading);
  if (!bytes) return NotFound{};
  decode::TailDecoder decoder(sniffed.encoding, window_start > sniffed.mark);
  std::string output;
  if (decoder.feed(*bytes, output)) return NotFound{};
  const std::string plain = strip_styles(output);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    auto lf = plain.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(std::string_view(plain).substr(start));
      break;
    }
    lines.push_back(std::string_view(plain).substr(start, lf - start));
    start = lf + 1;
  }
  auto hit = search_from_end(lines, *needles, partial_first, in.from_end, in.near_col, limit);
  if (!hit) return NotFound{};
  std::uint64_t before = 0;
  if (cut) {
    auto counted = count_newlines(fd, sniffed.encoding, sniffed.mark, reading, limit);
    if (!counted) return NotFound{};
    before = *counted;
  }
  return FileAt{hit->index + before + 1, hit->col};
}

}  // namespace brisel::runner::locate
