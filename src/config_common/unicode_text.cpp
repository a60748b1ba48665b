#include "config_common/unicode_text.hpp"

#include <utf8proc.h>

#include <cstdio>

namespace brisel::config_common::text {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::optional<char32_t> next_scalar(std::string_view s, std::size_t& pos) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                            static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  if (n <= 0) {
    ++pos;
    return std::nullopt;
  }
  pos += static_cast<std::size_t>(n);
  return static_cast<char32_t>(cp);
}

bool valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (!next_scalar(s, pos)) return false;
  }
  return true;
}

bool has_alphanumeric(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    auto c = next_scalar(s, pos);
    if (!c) continue;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(*c))) {
      case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT: case UTF8PROC_CATEGORY_LM:
      case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
        return true;
      default: break;
    }
  }
  return false;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t pos = 0, begin = s.size(), end = 0;
  while (pos < s.size()) {
    std::size_t at = pos;
    auto c = next_scalar(s, pos);
    if (c && is_white_space(*c)) continue;
    if (begin == s.size()) begin = at;
    end = pos;
  }
  if (begin >= end) return {};
  return s.substr(begin, end - begin);
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t at = pos;
    auto c = next_scalar(s, pos);
    if (!c) {
      out += "\xEF\xBF\xBD";  // shown as U+FFFD, as a lossy conversion would
      continue;
    }
    switch (*c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(*c));
          out += buf;
        } else {
          out.append(s.substr(at, pos - at));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace brisel::config_common::text
