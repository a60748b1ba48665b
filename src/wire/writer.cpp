#include "wire/writer.hpp"

#include <charconv>
#include <cstring>
#include <cmath>

#include "wire/errors.hpp"

namespace brisel::wire {

namespace {
// 0: as is; otherwise the letter after the backslash ('u' for \u00XX).
constexpr char escape_of(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return c < 0x20 ? 'u' : 0;
  }
}
struct EscapeTable {
  char t[256];
  constexpr EscapeTable() : t() {
    for (int c = 0; c < 256; ++c) t[c] = escape_of(static_cast<unsigned char>(c));
  }
};
constexpr EscapeTable kEscape;
}  // namespace

namespace {
bool needs_escape(std::string_view s) {
  unsigned char any = 0;
  for (const char c : s) any |= static_cast<unsigned char>(kEscape.t[static_cast<unsigned char>(c)]);
  return any != 0;
}

// A text that lies in the output itself would move when the output grows;
// such a text is written from a copy.
bool inside(const std::string& out, std::string_view s) {
  const auto at = reinterpret_cast<std::uintptr_t>(s.data());
  const auto base = reinterpret_cast<std::uintptr_t>(out.data());
  return at >= base && at - base < out.capacity();
}
}  // namespace

// The separator, `s` between quotes and `tail` (if any), stored straight
// into the output: one growth of the string and no staging copy that would
// be read back right after it was written.
bool Writer::put_quoted(std::string_view s, char tail) {
  const std::size_t old = out_.size();
  out_.resize(old + s.size() + 4);
  char* p = out_.data() + old;
  if (comma_) *p++ = ',';
  *p++ = '"';
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p += s.size();
  *p++ = '"';
  if (tail) *p++ = tail;
  out_.resize(static_cast<std::size_t>(p - out_.data()));
  return true;
}

void Writer::key(std::string_view name) {
  if (inside(out_, name)) return key(std::string(name));
  if (needs_escape(name)) {
    sep();
    append_string(name);
    out_ += ':';
  } else {
    put_quoted(name, ':');
  }
  comma_ = false;
}

void Writer::string(std::string_view s) {
  if (inside(out_, s)) return string(std::string(s));
  if (needs_escape(s)) {
    sep();
    append_string(s);
  } else {
    put_quoted(s, 0);
  }
  comma_ = true;
}

void Writer::append_string(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  out_ += '"';
  for (;;) {
    // Copy the run of bytes that need no escape in one go.
    const char* run = p;
    while (p != end && !kEscape.t[static_cast<unsigned char>(*p)]) ++p;
    out_.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    const char e = kEscape.t[c];
    if (e == 'u') {
      static constexpr char hex[] = "0123456789abcdef";
      const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out_.append(u, sizeof u);
    } else {
      const char two[2] = {'\\', e};
      out_.append(two, sizeof two);
    }
  }
  out_ += '"';
}

void Writer::plain_string(std::string_view s) {
  if (inside(out_, s)) return plain_string(std::string(s));
  put_quoted(s, 0);
  comma_ = true;
}

namespace {
// Room for a separator and the longest integer.
constexpr std::size_t kIntRoom = 24;
}  // namespace

void Writer::uinteger(std::uint64_t v) {
  const std::size_t old = out_.size();
  out_.resize(old + kIntRoom);
  char* p = out_.data() + old;
  if (comma_) *p++ = ',';
  auto r = std::to_chars(p, out_.data() + old + kIntRoom, v);
  out_.resize(static_cast<std::size_t>(r.ptr - out_.data()));
  comma_ = true;
}

void Writer::sinteger(std::int64_t v) {
  const std::size_t old = out_.size();
  out_.resize(old + kIntRoom);
  char* p = out_.data() + old;
  if (comma_) *p++ = ',';
  auto r = std::to_chars(p, out_.data() + old + kIntRoom, v);
  out_.resize(static_cast<std::size_t>(r.ptr - out_.data()));
  comma_ = true;
}

void Writer::floating(double v) {
  if (!std::isfinite(v)) {
    null();
    return;
  }
  sep();
  append_float(out_, v);
  comma_ = true;
}

}  // namespace brisel::wire
