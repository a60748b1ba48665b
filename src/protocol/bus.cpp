#include "protocol/bus.hpp"

namespace brisel {

namespace {
constexpr std::array<std::string_view, 2> kRetention{"hours", "permanent"};

Status<> unit_value(wire::ValueRef inner) {
  if (inner.kind() == wire::Kind::null || (inner.kind() == wire::Kind::map && inner.size() == 0)) return Ok{};
  return err(wire::errors::invalid_type(inner, "unit"));
}
}  // namespace

Status<> wire::Codec<protocol::MailboxRetention>::read(ValueRef v, protocol::MailboxRetention& out, ReadCtx ctx) {
  if (v.kind() == Kind::string) {
    const auto t = v.as_string();
    if (t == "permanent") {
      out = {true, 0};
      return Ok{};
    }
    if (t == "hours") return err("invalid type: unit variant, expected newtype variant");
    return err(errors::unknown_variant(t, kRetention));
  }
  if (v.kind() != Kind::map) return err(errors::invalid_type(v, "string or map"));
  if (v.size() != 1) return err(errors::invalid_value_text("map", "map with a single key"));
  auto m = v.map_begin();
  if (m.name() == "permanent") {
    if (auto r = unit_value(m.value()); !r) return r;
    out = {true, 0};
    return Ok{};
  }
  if (m.name() == "hours") {
    out.permanent = false;
    return Codec<std::uint32_t>::read(m.value(), out.hours, ctx);
  }
  return err(errors::unknown_variant(m.name(), kRetention));
}

void wire::Codec<protocol::MailboxRetention>::write(Writer& w, const protocol::MailboxRetention& v) {
  if (v.permanent) {
    w.string("permanent");
    return;
  }
  w.begin_object();
  w.key("hours");
  w.uinteger(v.hours);
  w.end_object();
}

Status<> wire::Codec<protocol::BusChangeWhat>::read(ValueRef v, protocol::BusChangeWhat& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}
void wire::Codec<protocol::BusChangeWhat>::write(Writer& w, const protocol::BusChangeWhat& v) { write_tagged(w, v); }

Status<> wire::Codec<protocol::Req>::read(ValueRef v, protocol::Req& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}
void wire::Codec<protocol::Req>::write(Writer& w, const protocol::Req& v) { write_tagged(w, v); }

Status<> wire::Codec<protocol::AskWhat>::read(ValueRef v, protocol::AskWhat& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}
void wire::Codec<protocol::AskWhat>::write(Writer& w, const protocol::AskWhat& v) { write_tagged(w, v); }

Status<> wire::Codec<protocol::BusMessageStatus>::read(ValueRef v, protocol::BusMessageStatus& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}
void wire::Codec<protocol::BusMessageStatus>::write(Writer& w, const protocol::BusMessageStatus& v) { write_tagged(w, v); }

Status<> wire::Codec<protocol::BusRuleOrigin>::read(ValueRef v, protocol::BusRuleOrigin& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}
void wire::Codec<protocol::BusRuleOrigin>::write(Writer& w, const protocol::BusRuleOrigin& v) { write_tagged(w, v); }

Status<> wire::Codec<protocol::MoveRefusal>::read(ValueRef v, protocol::MoveRefusal& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}
void wire::Codec<protocol::MoveRefusal>::write(Writer& w, const protocol::MoveRefusal& v) { write_tagged(w, v); }

}  // namespace brisel
