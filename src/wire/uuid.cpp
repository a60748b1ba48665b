#include "wire/uuid.hpp"

namespace brisel::wire {

namespace {
// Hex digit values by byte; 0xff for every other byte.
struct HexTable {
  std::uint8_t v[256];
  constexpr HexTable() : v() {
    for (int c = 0; c < 256; ++c) v[c] = 0xff;
    for (int c = 0; c < 10; ++c) v['0' + c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c) {
      v['a' + c] = static_cast<std::uint8_t>(10 + c);
      v['A' + c] = static_cast<std::uint8_t>(10 + c);
    }
  }
};
constexpr HexTable kHex;

// Reads 2*n hex digits into n bytes; false at the first non-digit.
bool read_hex_bytes(const char* p, std::uint8_t* out, std::size_t n) {
  unsigned bad = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned hi = kHex.v[static_cast<unsigned char>(p[2 * i])];
    const unsigned lo = kHex.v[static_cast<unsigned char>(p[2 * i + 1])];
    bad |= hi | lo;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return bad < 16;
}

// The well-formed 32- and 36-character forms without branching per digit;
// anything else goes the long way, which also finds the error.
bool read_fast(std::string_view s, Uuid& u) {
  std::uint8_t* b = u.bytes.data();
  if (s.size() == 32) return read_hex_bytes(s.data(), b, 16);
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  const char* p = s.data();
  return read_hex_bytes(p, b, 4) && read_hex_bytes(p + 9, b + 4, 2) && read_hex_bytes(p + 14, b + 6, 2) &&
         read_hex_bytes(p + 19, b + 8, 2) && read_hex_bytes(p + 24, b + 10, 6);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string bad_char(char c, std::size_t pos) {
  std::string out = "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `";
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
    out += "\\x";
    static constexpr char hex[] = "0123456789abcdef";
    out += hex[static_cast<unsigned char>(c) >> 4];
    out += hex[static_cast<unsigned char>(c) & 15];
  } else {
    out += c;
  }
  out += "` at ";
  out += std::to_string(pos + 1);
  return out;
}
}  // namespace

Result<Uuid> Uuid::parse(std::string_view text) {
  std::string_view s = text;
  std::size_t offset = 0;
  if (s.size() == 45 && s.substr(0, 9) == "urn:uuid:") {
    s.remove_prefix(9);
    offset = 9;
  } else if (s.size() == 38 && s.front() == '{' && s.back() == '}') {
    s = s.substr(1, 36);
    offset = 1;
  }
  Uuid u;
  if (read_fast(s, u)) return u;
  u = Uuid{};
  if (s.size() == 32) {
    for (std::size_t i = 0; i < 32; ++i) {
      const int v = hex_value(s[i]);
      if (v < 0) return err(bad_char(s[i], i + offset));
      u.bytes[i / 2] = static_cast<std::uint8_t>(u.bytes[i / 2] << 4 | v);
    }
    return u;
  }
  if (s.size() != 36) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '-' && hex_value(s[i]) < 0) return err(bad_char(s[i], i + offset));
    }
    return err("invalid length: expected length 32 for simple format, found " + std::to_string(text.size()));
  }
  static constexpr std::size_t kGroupEnd[5] = {8, 13, 18, 23, 36};
  std::size_t group = 0, digits = 0;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = s[i];
    if (i == kGroupEnd[group] && group < 4) {
      if (c != '-') return err(bad_char(c, i + offset));
      ++group;
      continue;
    }
    const int v = hex_value(c);
    if (v < 0) {
      if (c == '-') {
        static constexpr std::size_t kLen[5] = {8, 4, 4, 4, 12};
        const std::size_t start = group == 0 ? 0 : kGroupEnd[group - 1] + 1;
        return err("invalid group length in group " + std::to_string(group) + ": expected " +
                   std::to_string(kLen[group]) + ", found " + std::to_string(i - start));
      }
      return err(bad_char(c, i + offset));
    }
    u.bytes[digits / 2] = static_cast<std::uint8_t>(u.bytes[digits / 2] << 4 | v);
    ++digits;
  }
  return u;
}

void Uuid::format(char* out) const {
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = hex[bytes[i] >> 4];
    *out++ = hex[bytes[i] & 15];
  }
}

void Uuid::append_to(std::string& out) const {
  char buf[kTextLen];
  format(buf);
  out.append(buf, kTextLen);
}

std::string Uuid::to_string() const {
  std::string out;
  out.reserve(36);
  append_to(out);
  return out;
}

}  // namespace brisel::wire
