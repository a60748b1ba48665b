#include "wire/errors.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/log.hpp"

namespace brisel::wire {

namespace {
// A text a peer chose goes into error texts, and from there into log lines:
// its control characters are written escaped, so that it can neither break
// a line nor drive a terminal.
void append_peer_text(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u{%x}", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
}
}  // namespace

void append_float(std::string& out, double d) {
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  const double a = std::fabs(d);
  char buf[64];
  if (a >= 1e-4 && a < 1e16) {
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    out += s;
    if (s.find('.') == std::string_view::npos) out += ".0";
    return;
  }
  // Shortest digits in scientific form ("1.5e-07"), rewritten as "1.5e-7".
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e = s.find('e');
  out += s.substr(0, e);
  out += 'e';
  std::string_view exp = s.substr(e + 1);
  if (exp.front() == '-') {
    out += '-';
  }
  exp.remove_prefix(1);
  while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
  out += exp;
}

std::string format_float(double d) {
  std::string out;
  append_float(out, d);
  return out;
}

namespace {

std::string elements(std::size_t n, std::string_view tail) {
  std::string out = std::to_string(n);
  out += n == 1 ? " element" : " elements";
  out += tail;
  return out;
}

}  // namespace

std::string describe(ValueRef v) {
  switch (v.kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::uinteger: return "integer `" + std::to_string(v.as_uint()) + "`";
    case Kind::sinteger: return "integer `" + std::to_string(v.as_sint()) + "`";
    case Kind::floating: return "floating point `" + format_float(v.as_float()) + "`";
    case Kind::string: {
      std::string out = "string ";
      log::append_quoted(out, v.as_string());
      return out;
    }
    case Kind::list: return "sequence";
    case Kind::map: return "map";
  }
  return "value";
}

namespace errors {

std::string missing_field(std::string_view name) {
  std::string out = "missing field `";
  out += name;
  out += '`';
  return out;
}
std::string duplicate_field(std::string_view name) {
  std::string out = "duplicate field `";
  out += name;
  out += '`';
  return out;
}
std::string invalid_length(std::size_t n, std::string_view wanted) {
  std::string out = "invalid length ";
  out += std::to_string(n);
  out += ", expected ";
  out += wanted;
  return out;
}
std::string too_short(std::size_t k, std::string_view expected, std::size_t members) {
  std::string wanted(expected);
  wanted += " with ";
  wanted += elements(members, "");
  return invalid_length(k, wanted);
}
std::string too_long(std::size_t given, std::size_t members) {
  return invalid_length(given, elements(members, " in sequence"));
}
std::string invalid_type(ValueRef found, std::string_view wanted) {
  std::string out = "invalid type: ";
  out += describe(found);
  out += ", expected ";
  out += wanted;
  return out;
}
std::string invalid_value_text(std::string_view found, std::string_view wanted) {
  std::string out = "invalid value: ";
  out += found;
  out += ", expected ";
  out += wanted;
  return out;
}
std::string invalid_value(ValueRef found, std::string_view wanted) {
  return invalid_value_text(describe(found), wanted);
}
std::string uuid(std::string_view reason) {
  std::string out = "UUID parsing failed: ";
  append_peer_text(out, reason);
  return out;
}
std::string unknown_variant(std::string_view text, std::span<const std::string_view> choices) {
  std::string out = "unknown variant `";
  append_peer_text(out, text);
  out += "`, expected ";
  if (choices.empty()) {
    out += "nothing";
  } else if (choices.size() == 1) {
    out += '`';
    out += choices[0];
    out += '`';
  } else if (choices.size() == 2) {
    out += '`';
    out += choices[0];
    out += "` or `";
    out += choices[1];
    out += '`';
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (i) out += ", ";
      out += '`';
      out += choices[i];
      out += '`';
    }
  }
  return out;
}

}  // namespace errors
}  // namespace brisel::wire
