#include "wire/writer.hpp"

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

void Writer::append_string(std::string_view s) {
  out_ += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char e = kEscape.t[static_cast<unsigned char>(s[i])];
    if (!e) continue;
    out_.append(s.data() + run, i - run);
    run = i + 1;
    out_ += '\\';
    out_ += e;
    if (e == 'u') {
      static constexpr char hex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(s[i]);
      out_ += "00";
      out_ += hex[c >> 4];
      out_ += hex[c & 15];
    }
  }
  out_.append(s.data() + run, s.size() - run);
  out_ += '"';
}

void Writer::uinteger(std::uint64_t v) {
  sep();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  comma_ = true;
}

void Writer::sinteger(std::int64_t v) {
  sep();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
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
