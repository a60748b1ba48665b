// Feeds arbitrary bodies to the request reader and to the hub's readers
// (control operations, control events, replies, stored workspace documents).
// Whatever reads must write, read back and write again to the same bytes;
// nothing may crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hub/records/control_event.hpp"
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
  return 0;
}
