#include "runner/vt/query.hpp"

#include <algorithm>
#include <cstring>

#include "term/byte_scan.hpp"

namespace brisel::runner::query {

namespace {

constexpr std::string_view kQueries[] = {"\033[?u", "\033[5n", "\033[6n", "\033[?6n", "\033[c", "\033[0c"};
// The first four bytes of every query.
constexpr std::string_view kQueryHeads[] = {"\033[?u", "\033[?6", "\033[5n", "\033[6n", "\033[c", "\033[0c"};

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Every query is ESC [ followed by one of these.
bool could_start_query(std::string_view s) {
  if (s[1] != '[') return false;
  const char c = s[2];
  return c == '?' || c == '5' || c == '6' || c == 'c' || c == '0';
}

bool prefix_of_query(std::string_view tail) {
  for (std::string_view q : kQueries)
    if (tail.size() < q.size() && starts(q, tail)) return true;
  return false;
}

// Length of a complete CSI sequence at the start of s (0 when cut off by the
// end, npos when malformed).
std::size_t csi_length(std::string_view s) {
  if (s.size() < 2) return 0;
  if (s[1] != '[') return std::string_view::npos;
  std::size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i == s.size()) return 0;
  auto b = static_cast<unsigned char>(s[i]);
  if (b >= 0x40 && b <= 0x7E) return i + 1;
  return std::string_view::npos;
}

}  // namespace

void scan_terminal_queries(QueryScanner& s, std::string_view block, Instant now, const QuerySink& sink) {
  const bool was_holding = !s.held.empty();
  // Held bytes are joined with the block; otherwise the block is read in place.
  std::string data;
  std::string_view d = block;
  if (was_holding) {
    data = std::move(s.held);
    s.held.clear();
    data.append(block);
    d = data;
  }
  // Output between queries is always one unbroken stretch of `d`, from
  // `out` to `i`: it is handed on in place, never copied.
  bool any = false;
  std::size_t out = 0;
  std::size_t i = 0;
  const std::size_t n = d.size();
  auto flush = [&](std::size_t to) {
    if (to > out) {
      any = true;
      sink(QueryKind::Output, d.substr(out, to - out), false);
    }
  };
  auto item = [&](QueryKind kind, std::string_view bytes, bool private_form, std::size_t skip) {
    flush(i);
    any = true;
    sink(kind, bytes, private_form);
    i += skip;
    out = i;
  };
  auto to_next_escape = [&](std::size_t from) {
    const void* esc = std::memchr(d.data() + from, '\033', n - from);
    i = esc ? static_cast<std::size_t>(static_cast<const char*>(esc) - d.data()) : n;
  };
  while (i < n) {
    if (!s.run_open) {
      // Outside the start run only a query stops the output: straight to the
      // next place one starts, short of the last four bytes (they may hold
      // the start of one).
      const char* head = term::find_any_head<kQueryHeads>(d.data() + i, d.data() + n);
      std::size_t j = static_cast<std::size_t>(head - d.data());
      j = std::min(j, n >= 4 ? n - 4 : 0);
      if (j > i) i = j;
    }
    if (d[i] != '\033') {
      s.run_open = false;
      to_next_escape(i);
      continue;
    }
    std::string_view rest = d.substr(i);
    const std::size_t r = rest.size();
    if (!s.run_open && r >= 3 && !could_start_query(rest)) {
      // Not a query: through to the next escape in one go.
      to_next_escape(i + 1);
      continue;
    }
    std::string_view match;
    if (r >= 4) {
      for (std::string_view q : {kQueries[0], kQueries[1], kQueries[2]})
        if (starts(rest, q)) { match = q; break; }
      if (match.empty() && r >= 5 && starts(rest, kQueries[3])) match = kQueries[3];
      if (match.empty() && starts(rest, kQueries[4])) match = kQueries[4];
      if (match.empty() && starts(rest, kQueries[5])) match = kQueries[5];
    } else if (r == 3 && rest == kQueries[4]) {
      match = kQueries[4];
    }
    if (!match.empty()) {
      const std::size_t len = match.size();
      if (match == "\033[6n") {
        item(QueryKind::CursorReport, {}, false, len);
        s.run_length += 4;
        s.run_open = s.run_open && s.run_length <= kRunLimit;
      } else {
        if (match == "\033[?u") item(QueryKind::Answer, "\033[?0u", false, len);
        else if (match == "\033[5n") item(QueryKind::Answer, "\033[0n", false, len);
        else if (match == "\033[?6n") item(QueryKind::CursorReport, {}, true, len);
        else if (match == "\033[c" && s.run_open && s.run_length + 3 <= kRunLimit)
          item(QueryKind::Answer, "\033[?1;2c", false, len);
        else item(QueryKind::ViewerQuery, match, false, len);
        s.run_open = false;
      }
      continue;
    }
    if ((r < 4 || (r == 4 && rest == "\033[?6")) && prefix_of_query(rest)) {
      s.held.assign(rest);
      break;
    }
    if (!s.run_open) {
      ++i;
      continue;
    }
    std::size_t len = csi_length(rest);
    if (len != 0 && len != std::string_view::npos && s.run_length + len <= kRunLimit) {
      s.run_length += len;
      i += len;
      continue;
    }
    if (len == 0 && s.run_length + r < kRunLimit) {
      s.held.assign(rest);
      break;
    }
    s.run_open = false;
    ++i;
  }
  flush(i);
  if (s.held.empty()) {
    s.held_since.reset();
  } else if (!(was_holding && !any && s.held_since)) {
    // Held bytes that made no progress keep their first instant.
    s.held_since = now;
  }
}

std::vector<QueryItem> answer_terminal_queries(QueryScanner& s, std::string_view block, Instant now) {
  std::vector<QueryItem> items;
  scan_terminal_queries(s, block, now, [&](QueryKind kind, std::string_view bytes, bool private_form) {
    items.push_back(QueryItem{kind, std::string(bytes), private_form});
  });
  return items;
}

std::optional<std::string> release_held_queries(QueryScanner& s, Instant now) {
  if (s.held.empty() || !s.held_since || now - *s.held_since < kHoldTime) return std::nullopt;
  std::string out = std::move(s.held);
  s.held.clear();
  s.held_since.reset();
  // What was held turned out to be no query; the start run cannot resume
  // in the middle of it.
  s.run_open = false;
  return out;
}

}  // namespace brisel::runner::query
