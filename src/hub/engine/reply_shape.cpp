#include "hub/engine/reply_shape.hpp"

#include "protocol/replies.hpp"
#include "wire/value.hpp"

namespace brisel::hub::replies {

namespace {
constexpr char kTagControl = 3;
}  // namespace

std::optional<std::string> restore_app_id(std::string_view frame, std::uint64_t app_id) {
  static constexpr std::string_view kHead = "{\"op\":\"";
  static constexpr std::string_view kId = "\",\"id\":";
  if (frame.size() < 1 + kHead.size() || frame[0] != kTagControl) return std::nullopt;
  if (frame.substr(1, kHead.size()) != kHead) return std::nullopt;
  auto pos = 1 + kHead.size();
  auto close = frame.find_first_of("\"\\", pos);
  if (close == std::string_view::npos || frame[close] != '"') return std::nullopt;
  if (frame.substr(close, kId.size()) != kId) return std::nullopt;
  auto digits = close + kId.size();
  auto end = digits;
  while (end < frame.size() && frame[end] >= '0' && frame[end] <= '9') ++end;
  if (end == digits || end >= frame.size() || (frame[end] != ',' && frame[end] != '}')) return std::nullopt;
  std::string out;
  out.reserve(frame.size() + 20);
  out.append(frame.substr(0, digits));
  out += std::to_string(app_id);
  out.append(frame.substr(end));
  return out;
}

std::string error_reply_frame(std::uint64_t id, std::string_view message) {
  std::string out(1, kTagControl);
  protocol::write_reply(protocol::Reply{protocol::error_reply(id, std::string(message))}, out);
  return out;
}

std::optional<wire::Uuid> view_id_of(std::string_view body) {
  wire::Document doc;
  if (!wire::parse(body, doc) || doc.root().kind() != wire::Kind::map) return std::nullopt;
  std::optional<wire::Uuid> found;
  int seen = 0;
  for (auto it = doc.root().map_begin(); !it.done(); it.advance()) {
    if (it.name() != "view_id") continue;
    if (++seen > 1 || it.value().kind() != wire::Kind::string) return std::nullopt;
    auto u = wire::Uuid::parse(it.value().as_string());
    if (!u) return std::nullopt;
    found = *u;
  }
  return found;
}

}  // namespace brisel::hub::replies
