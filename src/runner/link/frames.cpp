#include "runner/link/frames.hpp"

#include <algorithm>

#include "protocol/envelope.hpp"
#include "runner/link/json_read.hpp"
#include "runner/link/request_ops.hpp"

namespace brisel::runner::link {
namespace {

std::uint64_t read_be64(std::string_view b) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < 8; ++k) v = (v << 8) | static_cast<std::uint8_t>(b[k]);
  return v;
}

template <class T>
T chunk_of(std::string_view f) {
  T out;
  std::copy_n(reinterpret_cast<const std::uint8_t*>(f.data() + 1), 16, out.id.begin());
  out.number = read_be64(f.substr(17, 8));
  out.data.assign(f.substr(kHeaderLen));
  return out;
}

std::optional<std::uint16_t> u16_of(wire::ValueRef v) {
  auto n = unsigned_value(v);
  if (!n || *n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

}  // namespace

std::optional<RawRequest> read_request_envelope(std::string_view body) {
  auto env = protocol::read_envelope(body);
  if (!env) return std::nullopt;
  auto op = op_index(env->op);
  if (!op) return std::nullopt;
  return RawRequest{*op, env->id, std::string(body)};
}

std::optional<inbound::Resize> read_resize(std::string_view body) {
  inbound::Resize r;
  wire::Document doc;
  auto root = parse_json(body, doc);
  if (!root) return std::nullopt;
  if (root->kind() == wire::Kind::map) {
    bool seen[4] = {false, false, false, false};
    for (auto it = root->map_begin(); !it.done(); it.advance()) {
      static constexpr std::string_view kKeys[4] = {"session_id", "cols", "rows", "view_id"};
      auto k = std::find(std::begin(kKeys), std::end(kKeys), it.name()) - std::begin(kKeys);
      if (k == 4) continue;  // unknown keys are skipped
      if (seen[k]) return std::nullopt;
      seen[k] = true;
      auto v = it.value();
      if (k == 0) {
        auto id = uuid_value(v);
        if (!id) return std::nullopt;
        r.session = *id;
      } else if (k == 3) {
        if (v.kind() == wire::Kind::null) continue;
        r.view = uuid_value(v);
        if (!r.view) return std::nullopt;
      } else {
        auto n = u16_of(v);
        if (!n) return std::nullopt;
        (k == 1 ? r.cols : r.rows) = *n;
      }
    }
    if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
    return r;
  }
  if (root->kind() == wire::Kind::list) {
    if (root->size() < 3 || root->size() > 4) return std::nullopt;
    auto it = root->list_begin();
    auto id = uuid_value(it.value());
    it.advance();
    auto cols = u16_of(it.value());
    it.advance();
    auto rows = u16_of(it.value());
    if (!id || !cols || !rows) return std::nullopt;
    r.session = *id;
    r.cols = *cols;
    r.rows = *rows;
    if (root->size() == 4) {
      it.advance();
      if (it.value().kind() != wire::Kind::null) {
        r.view = uuid_value(it.value());
        if (!r.view) return std::nullopt;
      }
    }
    return r;
  }
  return std::nullopt;
}

InboundFrame decode_frame(std::string_view f, const RequestReader& reader) {
  if (f.empty()) return inbound::Ignored{std::nullopt, 0};
  auto op = static_cast<std::uint8_t>(f[0]);
  inbound::Ignored ignored{op, f.size()};
  std::string_view body = f.substr(1);
  switch (op) {
    case 1:
    case 5:
    case 8:
    case 9: {
      if (f.size() < kHeaderLen) return ignored;
      if (op == 5) return chunk_of<inbound::UploadChunk>(f);
      if (op == 8) return chunk_of<inbound::MovePiece>(f);
      if (op == 9) return chunk_of<inbound::DepotPiece>(f);
      inbound::Input in;
      std::copy_n(reinterpret_cast<const std::uint8_t*>(f.data() + 1), 16, in.session.begin());
      in.data.assign(f.substr(kHeaderLen));
      return in;
    }
    case 3:
    case 7: {
      if (auto req = reader(body)) {
        if (op == 3) return inbound::Request{std::move(*req)};
        return inbound::HubOrder{std::move(*req)};
      }
      if (auto env = protocol::read_envelope(body)) return inbound::Unreadable{std::move(env->op), env->id};
      return ignored;
    }
    case 4: {
      if (auto r = read_resize(body)) return *r;
      return ignored;
    }
    default:
      return ignored;
  }
}

std::string hub_only_refusal_text(HubOrderRefusal r) {
  switch (r) {
    case HubOrderRefusal::OnlyTheHub: return "only the hub sends this request";
    case HubOrderRefusal::NotAnOrder: return "not an order of the hub";
    case HubOrderRefusal::NotOnTheLeg: return "an order of the hub, but not on the leg to the hub";
  }
  return {};
}

std::optional<HubOrderRefusal> sender_rule(bool hub_order, std::uint32_t op, bool accepts_hub_orders) {
  bool is_order = op >= kFirstHubOrder;
  if (!hub_order && is_order) return HubOrderRefusal::OnlyTheHub;
  if (hub_order && !is_order) return HubOrderRefusal::NotAnOrder;
  if (hub_order && !accepts_hub_orders) return HubOrderRefusal::NotOnTheLeg;
  return std::nullopt;
}

std::string binary_frame(Opcode op, const Uuid& id, std::uint64_t number, std::string_view data) {
  std::string out;
  out.reserve(kHeaderLen + data.size());
  out += static_cast<char>(op);
  out.append(reinterpret_cast<const char*>(id.data()), id.size());
  for (int s = 56; s >= 0; s -= 8) out += static_cast<char>((number >> s) & 0xFF);
  out.append(data);
  return out;
}

std::string event_frame(std::string_view event_json) {
  std::string out;
  out.reserve(1 + event_json.size());
  out += static_cast<char>(Opcode::Event);
  out.append(event_json);
  return out;
}

std::string reply_frame(std::string_view reply_json) {
  std::string out;
  out.reserve(1 + reply_json.size());
  out += static_cast<char>(Opcode::Control);
  out.append(reply_json);
  return out;
}

}  // namespace brisel::runner::link
