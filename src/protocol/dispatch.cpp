#include "protocol/dispatch.hpp"

#include "protocol/envelope.hpp"
#include "protocol/request_ops.hpp"
#include "runtime/log.hpp"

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
