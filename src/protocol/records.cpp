#include "protocol/records.hpp"

#include <limits>

namespace brisel {

Status<> wire::Codec<std::int32_t>::read(ValueRef v, std::int32_t& out, ReadCtx) {
  switch (v.kind()) {
    case Kind::uinteger:
      if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return err(errors::invalid_value(v, "i32"));
      out = static_cast<std::int32_t>(v.as_uint());
      return Ok{};
    case Kind::sinteger:
      if (v.as_sint() < std::numeric_limits<std::int32_t>::min()) return err(errors::invalid_value(v, "i32"));
      out = static_cast<std::int32_t>(v.as_sint());
      return Ok{};
    default: return err(errors::invalid_type(v, "i32"));
  }
}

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
