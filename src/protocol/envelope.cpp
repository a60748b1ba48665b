#include "protocol/envelope.hpp"

#include "protocol/request_ops.hpp"

namespace brisel::protocol {

std::optional<Envelope> read_envelope(wire::ValueRef root) {
  std::optional<wire::ValueRef> op, id;
  bool repeated = false;
  if (root.kind() == wire::Kind::map) {
    for (auto it = root.map_begin(); !it.done(); it.advance()) {
      const auto name = it.name();
      auto* slot = name == "op" ? &op : name == "id" ? &id : nullptr;
      if (!slot) continue;
      if (*slot) {
        repeated = true;
        continue;
      }
      *slot = it.value();
    }
  } else if (root.kind() == wire::Kind::list && root.size() >= 2) {
    auto it = root.list_begin();
    op = it.value();
    it.advance();
    id = it.value();
    repeated = true;  // the array form is answered only for a known op
  }
  if (!op || !id || op->kind() != wire::Kind::string || id->kind() != wire::Kind::uinteger) return std::nullopt;
  if (repeated && !find_request_op(op->as_string())) return std::nullopt;
  return Envelope{std::string(op->as_string()), id->as_uint()};
}

std::optional<Envelope> read_envelope(std::string_view body) {
  wire::Document doc;
  if (!wire::parse(body, doc)) return std::nullopt;
  return read_envelope(doc.root());
}

}  // namespace brisel::protocol
