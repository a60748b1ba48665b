#include "protocol/dispatch.hpp"

#include "protocol/request_ops.hpp"
#include "runtime/log.hpp"

namespace brisel::protocol {
namespace {
// The frame envelope: "op" (any text) and "id", each given once.
struct Envelope {
  std::string op;
  std::uint64_t id = 0;
};
}  // namespace
}  // namespace brisel::protocol

namespace brisel {
template <>
struct wire::Declared<protocol::Envelope> {
  static constexpr std::string_view name = "Envelope";
  static constexpr auto members =
      std::tuple{field("op", &protocol::Envelope::op), field("id", &protocol::Envelope::id)};
};
}  // namespace brisel

namespace brisel::protocol {

namespace {

constexpr std::string_view kTarget = "brisel_runner::ws";

std::string_view op_text(wire::ValueRef root) {
  if (root.kind() == wire::Kind::map) {
    for (auto it = root.map_begin(); !it.done(); it.advance()) {
      if (it.name() == "op" && it.value().kind() == wire::Kind::string) return it.value().as_string();
    }
  } else if (root.kind() == wire::Kind::list && root.size() > 0) {
    auto first = root.list_begin().value();
    if (first.kind() == wire::Kind::string) return first.as_string();
  }
  return {};
}

std::optional<Envelope> read_envelope(wire::ValueRef root) {
  if (root.kind() == wire::Kind::map) {
    Envelope e;
    if (!wire::read_record_map(root, e, {})) return std::nullopt;
    return e;
  }
  // A request in array form that names a known op and an unsigned id is
  // answered too, so that its sender does not wait for its time limit.
  if (root.kind() == wire::Kind::list && root.size() >= 2) {
    auto it = root.list_begin();
    auto op = it.value();
    it.advance();
    auto id = it.value();
    if (op.kind() == wire::Kind::string && find_request_op(op.as_string()) && id.kind() == wire::Kind::uinteger) {
      return Envelope{std::string(op.as_string()), id.as_uint()};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string cannot_handle(std::string_view op) {
  std::string out = "runner ";
  out += kRunnerVersion;
  out += " cannot handle request `";
  out += op;
  out += '`';
  return out;
}

Inbound read_inbound(std::string_view body) {
  wire::Document doc;
  if (!wire::parse(body, doc)) {
    log::debug(kTarget, "ignored inbound frame");
    return Ignored{};
  }
  const wire::ValueRef root = doc.root();
  if (root.kind() == wire::Kind::map || root.kind() == wire::Kind::list) {
    Request req;
    auto r = wire::Codec<Request>::read(root, req, {});
    if (r) return req;
    log::debug(kTarget, "request does not read", {log::text("op", op_text(root)), log::text("error", r.error())});
  }
  if (auto env = read_envelope(root)) {
    log::info(kTarget, "unsupported control request — replying with an error",
              {log::text("op", env->op), log::unum("id", env->id)});
    return UnreadableAnswer{env->id, cannot_handle(env->op)};
  }
  log::debug(kTarget, "ignored inbound frame");
  return Ignored{};
}

}  // namespace brisel::protocol
