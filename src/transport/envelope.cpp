#include "transport/envelope.hpp"

#include <cstdio>

#include "transport/json_peek.hpp"

namespace brisel::transport {

using detail::JsonPeek;
using detail::Scalar;

namespace {

// One member slot of a record read from text.
struct Member {
  Member(std::string_view n, std::string (*c)(const Scalar&), bool req = false)
      : name(n), check(c), required(req) {}
  std::string_view name;
  // The member type's check, run as soon as its value is read: an error
  // text, or empty when the value fits.
  std::string (*check)(const Scalar&);
  bool required = false;
  bool seen = false;
  Scalar value;
};

std::string check_u64(const Scalar& v) {
  if (v.kind == Scalar::Kind::Unsigned) return {};
  if (v.kind == Scalar::Kind::Signed) return "invalid value: " + detail::describe(v) + ", expected u64";
  return "invalid type: " + detail::describe(v) + ", expected u64";
}

std::string check_string(const Scalar& v) {
  if (v.kind == Scalar::Kind::String) return {};
  return "invalid type: " + detail::describe(v) + ", expected a string";
}

std::string check_optional_string(const Scalar& v) {
  return v.kind == Scalar::Kind::Null ? std::string() : check_string(v);
}

bool read_member(JsonPeek& p, Member& m) {
  if (!p.read_value(m.value, 1)) return false;
  m.seen = true;
  if (auto e = m.check(m.value); !e.empty()) return p.fail(e);
  return true;
}

// Reads the top value as a record of `members` (object by name, or array in
// order) and checks that only whitespace follows. `min_elements` is how many
// array elements are required.
bool read_record(JsonPeek& p, std::string_view record, Member* members, std::size_t count,
                 std::size_t min_elements) {
  p.skip_ws();
  if (p.at_end()) return p.fail("EOF while parsing a value");
  char c = p.peek();
  if (c == '{') {
    p.bump();
    p.skip_ws();
    if (p.peek() == '}') {
      p.bump();
    } else {
      std::string key;
      while (true) {
        p.skip_ws();
        if (p.at_end()) return p.fail("EOF while parsing an object");
        if (p.peek() != '"') {
          p.bump();
          return p.fail("key must be a string");
        }
        if (!p.read_string(key) || !p.expect(':', "`:`")) return false;
        Member* m = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
          if (members[i].name == key) m = &members[i];
        }
        if (m) {
          if (m->seen) return p.fail("duplicate field `" + key + "`");
          if (!read_member(p, *m)) return false;
        } else if (!p.skip_value(1)) {
          return false;
        }
        p.skip_ws();
        if (p.at_end()) return p.fail("EOF while parsing an object");
        char sep = p.peek();
        p.bump();
        if (sep == '}') break;
        if (sep != ',') return p.fail("expected `,` or `}`");
        p.skip_ws();
        if (p.peek() == '}') {
          p.bump();
          return p.fail("trailing comma");
        }
      }
    }
    // Missing members are reported once every given one read, in member order.
    for (std::size_t i = 0; i < count; ++i) {
      if (members[i].required && !members[i].seen) {
        return p.fail("missing field `" + std::string(members[i].name) + "`");
      }
    }
  } else if (c == '[') {
    p.bump();
    std::size_t n = 0;
    p.skip_ws();
    if (p.peek() == ']') {
      p.bump();
    } else {
      while (true) {
        if (n < count) {
          if (!read_member(p, members[n])) return false;
        } else if (!p.skip_value(1)) {
          return false;
        }
        ++n;
        p.skip_ws();
        if (p.at_end()) return p.fail("EOF while parsing a list");
        char sep = p.peek();
        p.bump();
        if (sep == ']') break;
        if (sep != ',') return p.fail("expected `,` or `]`");
        p.skip_ws();
        if (p.peek() == ']') {
          p.bump();
          return p.fail("trailing comma");
        }
      }
    }
    if (n < min_elements) {
      return p.fail("invalid length " + std::to_string(n) + ", expected struct " +
                    std::string(record) + " with " + std::to_string(count) + " elements");
    }
    if (n > count) {
      return p.fail("invalid length " + std::to_string(n) + ", expected " +
                    std::to_string(count) + " elements in sequence");
    }
  } else {
    Scalar found;
    if (!p.read_value(found, 0)) return false;
    return p.fail("invalid type: " + detail::describe(found) + ", expected struct " +
                  std::string(record));
  }
  p.skip_ws();
  if (!p.at_end()) {
    p.bump();
    return p.fail("trailing characters");
  }
  return true;
}

std::optional<std::string> take_string(const Member& m) {
  if (!m.seen || m.value.kind == Scalar::Kind::Null) return std::nullopt;
  return m.value.s;
}

}  // namespace

Result<Envelope> Envelope::deserialize(std::string_view json) {
  JsonPeek p(json);
  Member members[2] = {{"id", check_u64, true}, {"op", check_string, true}};
  if (!read_record(p, "Envelope", members, 2, 2)) return err(p.error());
  return Envelope{members[0].value.u, members[1].value.s};
}

Result<FrameTag> FrameTag::deserialize(std::string_view json) {
  JsonPeek p(json);
  Member members[2] = {{"ev", check_optional_string}, {"op", check_optional_string}};
  if (!read_record(p, "FrameTag", members, 2, 0)) return err(p.error());
  return FrameTag{take_string(members[0]), take_string(members[1])};
}

std::string FrameError::to_string() const {
  switch (kind) {
    case Kind::Empty:
      return "empty frame (missing opcode)";
    case Kind::UnknownOpcode: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(opcode));
      return std::string("unknown opcode: ") + buf;
    }
    case Kind::ShortBinary:
      return "binary frame shorter than header (" + std::to_string(length) + " < " +
             std::to_string(kBinaryHeaderLen) + " B)";
    case Kind::Json:
      return "JSON error: " + json_error;
  }
  return {};
}

}  // namespace brisel::transport
