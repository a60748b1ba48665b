#include "wire/writer.hpp"

#include <algorithm>
#include <charconv>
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
// Texts up to this long that need no escape go out in one append.
constexpr std::size_t kShort = 64;

// Copies `s` to `dst`; false when one of its bytes needs an escape.
bool copy_plain(std::string_view s, char* dst) {
  unsigned char any = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    dst[i] = s[i];
    any |= static_cast<unsigned char>(kEscape.t[static_cast<unsigned char>(s[i])]);
  }
  return any == 0;
}
}  // namespace

// The separator, the quoted text and `tail` in one append; false (nothing
// written) when the text is long or needs an escape.
bool Writer::short_plain(std::string_view s, char tail) {
  if (s.size() > kShort) return false;
  char buf[kShort + 4];
  char* p = buf;
  if (comma_) *p++ = ',';
  *p++ = '"';
  if (!copy_plain(s, p)) return false;
  p += s.size();
  *p++ = '"';
  if (tail) *p++ = tail;
  out_.append(buf, static_cast<std::size_t>(p - buf));
  return true;
}

void Writer::key(std::string_view name) {
  if (!short_plain(name, ':')) {
    sep();
    append_string(name);
    out_ += ':';
  }
  comma_ = false;
}

void Writer::string(std::string_view s) {
  if (!short_plain(s, 0)) {
    sep();
    append_string(s);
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
  if (s.size() <= kShort) {
    char buf[kShort + 3];
    char* p = buf;
    if (comma_) *p++ = ',';
    *p++ = '"';
    std::copy(s.begin(), s.end(), p);
    p += s.size();
    *p++ = '"';
    out_.append(buf, static_cast<std::size_t>(p - buf));
  } else {
    sep();
    out_ += '"';
    out_.append(s);
    out_ += '"';
  }
  comma_ = true;
}

void Writer::uinteger(std::uint64_t v) {
  char buf[24];
  char* p = buf;
  if (comma_) *p++ = ',';
  auto r = std::to_chars(p, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  comma_ = true;
}

void Writer::sinteger(std::int64_t v) {
  char buf[24];
  char* p = buf;
  if (comma_) *p++ = ',';
  auto r = std::to_chars(p, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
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
