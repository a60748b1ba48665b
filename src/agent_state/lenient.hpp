#pragma once
// Members the agents' records read leniently: any JSON value is accepted,
// and only the expected kind gives a value.
#include <cstdint>
#include <limits>
#include <string>

#include "wire/codec.hpp"

namespace brisel::agent_state {

// A string gives its text; any other value gives empty text.
struct LenientText {
  std::string v;
};
// An integer that fits a signed 64-bit value gives it; anything else 0.
struct LenientInt {
  std::int64_t v = 0;
};
// Any value; only tells whether it was an object with a given member.
struct AnyValue {
  wire::Kind kind = wire::Kind::null;
  bool has_subagent = false;
};

}  // namespace brisel::agent_state

template <>
struct brisel::wire::Codec<brisel::agent_state::LenientText> {
  static Status<> read(ValueRef v, brisel::agent_state::LenientText& out, ReadCtx) {
    out.v.clear();
    if (v.kind() == Kind::string) out.v.assign(v.as_string());
    return Ok{};
  }
  static void write(Writer& w, const brisel::agent_state::LenientText& v) { w.string(v.v); }
};
template <>
struct brisel::wire::Codec<brisel::agent_state::LenientInt> {
  static Status<> read(ValueRef v, brisel::agent_state::LenientInt& out, ReadCtx) {
    out.v = 0;
    if (v.kind() == Kind::sinteger) out.v = v.as_sint();
    if (v.kind() == Kind::uinteger && v.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      out.v = static_cast<std::int64_t>(v.as_uint());
    return Ok{};
  }
  static void write(Writer& w, const brisel::agent_state::LenientInt& v) { w.sinteger(v.v); }
};
template <>
struct brisel::wire::Codec<brisel::agent_state::AnyValue> {
  static Status<> read(ValueRef v, brisel::agent_state::AnyValue& out, ReadCtx) {
    out.kind = v.kind();
    out.has_subagent = false;
    if (v.kind() == Kind::map)
      for (auto it = v.map_begin(); !it.done(); it.advance())
        if (it.name() == "subagent") out.has_subagent = true;
    return Ok{};
  }
  static void write(Writer& w, const brisel::agent_state::AnyValue&) { w.null(); }
};
