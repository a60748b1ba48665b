#include "runner/link/json_scan.hpp"

#include <charconv>

namespace brisel::runner::link::json {
namespace {

constexpr int kMaxDepth = 128;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Scanner {
  std::string_view s;
  std::size_t i = 0;

  void ws() {
    while (i < s.size() && is_ws(s[i])) ++i;
  }
  bool eat(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(std::uint32_t& v) {
    if (i + 4 > s.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex(s[i++]);
      if (h < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  }
  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Checks one UTF-8 sequence starting at i and copies it.
  bool utf8(std::string& out) {
    auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (n < 0 || (n == 1 && b < 0xC2) || (n == 3 && b > 0xF4)) return false;
    if (i + static_cast<std::size_t>(n) >= s.size()) return false;
    if (n == 0) {
      out += s[i++];
      return true;
    }
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (n == 2 && ((b == 0xE0 && c1 < 0xA0) || (b == 0xED && c1 > 0x9F))) return false;
    if (n == 3 && ((b == 0xF0 && c1 < 0x90) || (b == 0xF4 && c1 > 0x8F))) return false;
    out.append(s.substr(i, static_cast<std::size_t>(n) + 1));
    i += static_cast<std::size_t>(n) + 1;
    return true;
  }
  bool string(std::string& out) {
    if (!eat('"')) return false;
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        ++i;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        if (!utf8(out)) return false;
        continue;
      }
      if (++i >= s.size()) return false;
      char e = s[i++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            std::uint32_t lo;
            if (!eat('\\') || !eat('u') || !hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return false;
          }
          put_utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool number(Value& v) {
    std::size_t start = i;
    bool neg = eat('-');
    if (i >= s.size()) return false;
    if (s[i] == '0') {
      ++i;
    } else if (s[i] >= '1' && s[i] <= '9') {
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    } else {
      return false;
    }
    bool integral = true;
    if (eat('.')) {
      integral = false;
      std::size_t d = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == d) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      integral = false;
      ++i;
      if (!eat('+')) eat('-');
      std::size_t d = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == d) return false;
    }
    v.raw = s.substr(start, i - start);
    v.kind = Kind::Number;
    if (!neg && integral) {
      auto r = std::from_chars(v.raw.data(), v.raw.data() + v.raw.size(), v.num);
      if (r.ec == std::errc()) v.kind = Kind::Unsigned;
    }
    return true;
  }
  bool literal(std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  }
  bool value(Value& v, int depth, bool keep_text) {
    ws();
    if (i >= s.size()) return false;
    std::size_t start = i;
    char c = s[i];
    bool ok = true;
    if (c == '"') {
      v.kind = Kind::String;
      std::string scratch;
      ok = string(keep_text ? v.text : scratch);
    } else if (c == '{' || c == '[') {
      if (depth >= kMaxDepth) return false;
      v.kind = c == '{' ? Kind::Object : Kind::Array;
      ok = c == '{' ? object(nullptr, depth + 1) : array(nullptr, depth + 1);
    } else if (c == 't' || c == 'f') {
      v.kind = Kind::Bool;
      ok = literal(c == 't' ? "true" : "false");
    } else if (c == 'n') {
      v.kind = Kind::Null;
      ok = literal("null");
    } else {
      return number(v);
    }
    v.raw = s.substr(start, i - start);
    return ok;
  }
  bool object(std::vector<Member>* out, int depth) {
    if (!eat('{')) return false;
    ws();
    if (eat('}')) return true;
    for (;;) {
      ws();
      Member m;
      if (!string(m.key)) return false;
      ws();
      if (!eat(':')) return false;
      if (!value(m.value, depth, out != nullptr)) return false;
      if (out) out->push_back(std::move(m));
      ws();
      if (eat('}')) return true;
      if (!eat(',')) return false;
    }
  }
  bool array(std::vector<Value>* out, int depth) {
    if (!eat('[')) return false;
    ws();
    if (eat(']')) return true;
    for (;;) {
      Value v;
      if (!value(v, depth, out != nullptr)) return false;
      if (out) out->push_back(std::move(v));
      ws();
      if (eat(']')) return true;
      if (!eat(',')) return false;
    }
  }
  bool at_end() {
    ws();
    return i == s.size();
  }
};

}  // namespace

std::optional<std::vector<Member>> object_members(std::string_view text) {
  Scanner sc{text};
  std::vector<Member> out;
  sc.ws();
  if (!sc.object(&out, 1) || !sc.at_end()) return std::nullopt;
  return out;
}

std::optional<std::vector<Value>> array_elements(std::string_view text) {
  Scanner sc{text};
  std::vector<Value> out;
  sc.ws();
  if (!sc.array(&out, 1) || !sc.at_end()) return std::nullopt;
  return out;
}

char first_char(std::string_view text) {
  for (char c : text)
    if (!is_ws(c)) return c;
  return 0;
}

std::optional<std::array<std::uint8_t, 16>> parse_uuid(std::string_view t) {
  if (t.size() == 45 && t.substr(0, 9) == "urn:uuid:") t.remove_prefix(9);
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  std::array<std::uint8_t, 16> id{};
  bool hyphens = t.size() == 36;
  if (!hyphens && t.size() != 32) return std::nullopt;
  std::size_t k = 0;
  int nib = 0;
  for (std::size_t p = 0; p < t.size(); ++p) {
    if (hyphens && (p == 8 || p == 13 || p == 18 || p == 23)) {
      if (t[p] != '-') return std::nullopt;
      continue;
    }
    int h = Scanner::hex(t[p]);
    if (h < 0) return std::nullopt;
    id[k] = static_cast<std::uint8_t>(nib == 0 ? h << 4 : id[k] | h);
    if (nib == 1) ++k;
    nib ^= 1;
  }
  return id;
}

std::string uuid_text(const std::array<std::uint8_t, 16>& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t k = 0; k < 16; ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) out += '-';
    out += kHex[id[k] >> 4];
    out += kHex[id[k] & 15];
  }
  return out;
}

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace brisel::runner::link::json
