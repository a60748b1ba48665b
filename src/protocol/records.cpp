#include "protocol/records.hpp"

namespace brisel {

Status<> wire::Codec<protocol::MailboxChoice>::read(ValueRef v, protocol::MailboxChoice& out, ReadCtx) {
  using protocol::MailboxChoice;
  auto from_text = [&](std::string_view t) { out = t == "kept" ? MailboxChoice::kept : MailboxChoice::new_; };
  switch (v.kind()) {
    case Kind::string: from_text(v.as_string()); return Ok{};
    case Kind::uinteger: out = v.as_uint() == 0 ? MailboxChoice::kept : MailboxChoice::new_; return Ok{};
    case Kind::map: {
      if (v.size() != 1) return err(errors::invalid_value_text("map", "map with a single key"));
      auto m = v.map_begin();
      from_text(m.name());
      ValueRef inner = m.value();
      if (inner.kind() == Kind::null || (inner.kind() == Kind::map && inner.size() == 0)) return Ok{};
      return err(errors::invalid_type(inner, "unit"));
    }
    case Kind::sinteger: return err(errors::invalid_value(v, "variant index 0 <= i < 2"));
    default: return err(errors::invalid_type(v, "variant identifier"));
  }
}

void wire::Codec<protocol::MailboxChoice>::write(Writer& w, protocol::MailboxChoice v) {
  w.string(v == protocol::MailboxChoice::kept ? "kept" : "new");
}

}  // namespace brisel
