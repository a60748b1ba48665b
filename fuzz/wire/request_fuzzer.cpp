// Feeds arbitrary bodies to the request reader and to the hub's readers
// (app requests, control operations, control events, replies and the reply
// shapes the hub passes on, stored workspace documents and the user, device
// and registry files). Whatever reads must write, read back and write again
// to the same bytes; nothing may crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hub/engine/reply_shape.hpp"
#include "hub/engine/request_read.hpp"
#include "hub/records/control_event.hpp"
#include "hub/records/stores.hpp"
#include "hub/records/workspace.hpp"
#include "protocol/bus.hpp"
#include "protocol/envelope.hpp"
#include "protocol/dispatch.hpp"
#include "runtime/log.hpp"

using namespace brisel;

namespace {
template <class T>
void round_trip(std::string_view body) {
  auto first = wire::read_json<T>(body);
  if (!first) return;
  const std::string once = wire::to_json(*first);
  auto again = wire::read_json<T>(once);
  if (!again || wire::to_json(*again) != once) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto in = protocol::read_inbound(body);
  if (auto* req = std::get_if<protocol::Request>(&in)) {
    const std::string once = wire::to_json(*req);
    auto again = wire::read_json<protocol::Request>(once);
    if (!again || wire::to_json(*again) != once) std::abort();
  }
  // The connector's requests, read from a whole object.
  auto req = wire::read_json<protocol::Req>(body, wire::ReadCtx{wire::Order::parsed_whole});
  if (req) {
    const std::string once = wire::to_json(*req);
    auto again = wire::read_json<protocol::Req>(once, wire::ReadCtx{wire::Order::parsed_whole});
    if (!again || wire::to_json(*again) != once) std::abort();
  }
  round_trip<protocol::MoveRefusal>(body);
  round_trip<protocol::Reply>(body);
  round_trip<protocol::DepotRefusal>(body);
  round_trip<hub::ControlHello>(body);
  round_trip<hub::ControlEvent>(body);
  round_trip<hub::StoredWorkspace>(body);
  (void)protocol::read_envelope(body);

  // The hub's own readers.
  auto app = hub::read_app_request(body);
  if (app && wire::to_json(*app) != wire::to_json(*wire::read_json<protocol::Request>(wire::to_json(*app)))) std::abort();
  const std::string frame = "\x03" + std::string(body);
  if (auto back = hub::replies::restore_app_id(frame, 18446744073709551615ull)) {
    // Only the digits change, so the rewritten frame has the same shape and
    // rewriting it again is rewriting the original.
    if (hub::replies::restore_app_id(*back, 5) != hub::replies::restore_app_id(frame, 5)) std::abort();
  }
  (void)hub::replies::view_id_of(body);
  if (auto users = hub::read_user_store(body, "users.toml")) {
    auto again = hub::read_user_store(hub::write_user_store(*users), "users.toml");
    if (!again || *again != *users) std::abort();
  }
  if (auto devices = hub::read_device_store(body, "devices.toml")) {
    if (auto text = hub::write_device_store(*devices)) {
      auto again = hub::read_device_store(*text, "devices.toml");
      if (!again || *again != *devices) std::abort();
    }
  }
  if (auto registry = hub::read_registry(body, "registry.toml")) {
    if (auto text = hub::write_registry(*registry)) {
      auto again = hub::read_registry(*text, "registry.toml");
      if (!again || *again != *registry) std::abort();
    }
  }
  return 0;
}
