#include "runner/link/json_read.hpp"

#include "wire/uuid.hpp"

namespace brisel::runner::link {

std::optional<wire::ValueRef> parse_json(std::string_view text, wire::Document& doc) {
  if (!wire::parse(text, doc)) return std::nullopt;
  return doc.root();
}

std::optional<wire::ValueRef> parse_object(std::string_view text, wire::Document& doc) {
  auto root = parse_json(text, doc);
  if (!root || root->kind() != wire::Kind::map) return std::nullopt;
  return root;
}

std::optional<std::string_view> text_value(wire::ValueRef v) {
  if (v.kind() != wire::Kind::string) return std::nullopt;
  return v.as_string();
}

std::optional<std::uint64_t> unsigned_value(wire::ValueRef v) {
  if (v.kind() != wire::Kind::uinteger) return std::nullopt;
  return v.as_uint();
}

std::optional<Uuid> uuid_value(wire::ValueRef v) {
  auto t = text_value(v);
  if (!t) return std::nullopt;
  return parse_uuid(*t);
}

std::string uuid_text(const Uuid& id) { return wire::Uuid{id}.to_string(); }

std::optional<Uuid> parse_uuid(std::string_view text) {
  auto u = wire::Uuid::parse(text);
  if (!u) return std::nullopt;
  return u->bytes;
}

}  // namespace brisel::runner::link
