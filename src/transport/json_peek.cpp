#include "transport/json_peek.hpp"

#include <charconv>

#include "config_common/unicode_text.hpp"

namespace brisel::transport::detail {

namespace {

std::string float_text(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (auto e = s.find("e+"); e != std::string::npos) s.erase(e + 1, 1);
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string describe(const Scalar& v) {
  switch (v.kind) {
    case Scalar::Kind::Null: return "null";
    case Scalar::Kind::Bool: return v.b ? "boolean `true`" : "boolean `false`";
    case Scalar::Kind::Unsigned: return "integer `" + std::to_string(v.u) + "`";
    case Scalar::Kind::Signed: return "integer `" + std::to_string(v.i) + "`";
    case Scalar::Kind::Float: return "floating point `" + float_text(v.f) + "`";
    case Scalar::Kind::String: return "string " + config_common::text::quoted(v.s);
    case Scalar::Kind::Array: return "sequence";
    case Scalar::Kind::Object: return "map";
  }
  return "null";
}

bool JsonPeek::fail(std::string_view message) {
  if (!error_.empty()) return false;
  // Line and column of the last byte looked at, both counted from 1.
  std::size_t end = std::min(pos_, text_.size());
  std::size_t line = 1, col = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      col = 0;
    } else {
      ++col;
    }
  }
  error_ = std::string(message) + " at line " + std::to_string(line) + " column " +
           std::to_string(col);
  return false;
}

void JsonPeek::skip_ws() {
  while (!at_end()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

bool JsonPeek::expect(char c, std::string_view what) {
  skip_ws();
  if (at_end()) return fail(what == "`:`" ? "EOF while parsing an object" : "EOF while parsing a value");
  if (text_[pos_] != c) {
    ++pos_;
    return fail(std::string("expected ") + std::string(what));
  }
  ++pos_;
  return true;
}

bool JsonPeek::read_string(std::string& out) {
  // At the opening quote.
  ++pos_;
  out.clear();
  while (true) {
    if (at_end()) return fail("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) {
      ++pos_;
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c == '\\') {
      ++pos_;
      if (at_end()) return fail("EOF while parsing a string");
      char e = text_[pos_++];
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
          auto hex4 = [&](char32_t& v) {
            v = 0;
            for (int k = 0; k < 4; ++k) {
              if (at_end()) return fail("EOF while parsing a string");
              int d = hex_digit(text_[pos_++]);
              if (d < 0) return fail("invalid escape");
              v = v * 16 + static_cast<char32_t>(d);
            }
            return true;
          };
          char32_t v;
          if (!hex4(v)) return false;
          if (v >= 0xDC00 && v <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (v >= 0xD800 && v <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              return fail("unexpected end of hex escape");
            }
            pos_ += 2;
            char32_t lo;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
            v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, v);
          break;
        }
        default:
          return fail("invalid escape");
      }
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++pos_;
      continue;
    }
    std::size_t at = pos_;
    if (!config_common::text::next_scalar(text_, pos_)) return fail("invalid unicode code point");
    out.append(text_.substr(at, pos_ - at));
  }
}

bool JsonPeek::read_literal(std::string_view word) {
  for (char w : word) {
    if (at_end()) return fail("EOF while parsing a value");
    if (text_[pos_++] != w) return fail("expected ident");
  }
  return true;
}

bool JsonPeek::read_number(Scalar& out) {
  std::size_t start = pos_;
  bool negative = peek() == '-';
  if (negative) ++pos_;
  auto digit = [&] { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  if (!digit()) {
    if (!at_end()) ++pos_;
    return fail(at_end() ? "EOF while parsing a value" : "invalid number");
  }
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit()) ++pos_;
  }
  bool is_float = false;
  if (peek() == '.') {
    is_float = true;
    ++pos_;
    if (!digit()) return fail(at_end() ? "EOF while parsing a value" : "invalid number");
    while (digit()) ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (!digit()) return fail(at_end() ? "EOF while parsing a value" : "invalid number");
    while (digit()) ++pos_;
  }
  const char* b = text_.data() + start;
  const char* e = text_.data() + pos_;
  if (!is_float) {
    if (negative) {
      std::int64_t v;
      if (std::from_chars(b, e, v).ec == std::errc()) {
        out.kind = Scalar::Kind::Signed;
        out.i = v;
        return true;
      }
    } else {
      std::uint64_t v;
      if (std::from_chars(b, e, v).ec == std::errc()) {
        out.kind = Scalar::Kind::Unsigned;
        out.u = v;
        return true;
      }
    }
  }
  // Integers beyond 64 bits read as floats, as the record readers expect.
  double d = 0;
  auto r = std::from_chars(b, e, d);
  if (r.ec == std::errc::result_out_of_range) return fail("number out of range");
  out.kind = Scalar::Kind::Float;
  out.f = d;
  return true;
}

bool JsonPeek::read_value(Scalar& out, int depth) {
  skip_ws();
  if (at_end()) return fail("EOF while parsing a value");
  char c = text_[pos_];
  switch (c) {
    case 'n':
      out.kind = Scalar::Kind::Null;
      return read_literal("null");
    case 't':
      out.kind = Scalar::Kind::Bool;
      out.b = true;
      return read_literal("true");
    case 'f':
      out.kind = Scalar::Kind::Bool;
      out.b = false;
      return read_literal("false");
    case '"':
      out.kind = Scalar::Kind::String;
      return read_string(out.s);
    case '[':
      out.kind = Scalar::Kind::Array;
      return skip_container('[', depth + 1);
    case '{':
      out.kind = Scalar::Kind::Object;
      return skip_container('{', depth + 1);
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return read_number(out);
      ++pos_;
      return fail("expected value");
  }
}

bool JsonPeek::skip_value(int depth) {
  Scalar ignored;
  return read_value(ignored, depth);
}

bool JsonPeek::skip_container(char open, int depth) {
  if (depth > kMaxDepth) {
    ++pos_;
    return fail("recursion limit exceeded");
  }
  ++pos_;  // the opening bracket
  char close = open == '[' ? ']' : '}';
  skip_ws();
  if (peek() == close) {
    ++pos_;
    return true;
  }
  std::string key;
  while (true) {
    skip_ws();
    if (at_end()) return fail(open == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
    if (open == '{') {
      if (peek() != '"') {
        ++pos_;
        return fail("key must be a string");
      }
      if (!read_string(key) || !expect(':', "`:`")) return false;
    }
    if (!skip_value(depth)) return false;
    skip_ws();
    if (at_end()) return fail(open == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
    char c = text_[pos_++];
    if (c == close) return true;
    if (c != ',') return fail(open == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
    skip_ws();
    if (peek() == close) {
      ++pos_;
      return fail("trailing comma");
    }
  }
}

}  // namespace brisel::transport::detail
