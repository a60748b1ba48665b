// Feeds arbitrary bodies to the request reader. Whatever reads must write,
// read back and write again to the same bytes; nothing may crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/bus.hpp"
#include "protocol/dispatch.hpp"
#include "runtime/log.hpp"

using namespace brisel;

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
  auto refusal = wire::read_json<protocol::MoveRefusal>(body);
  if (refusal) {
    const std::string once = wire::to_json(*refusal);
    auto again = wire::read_json<protocol::MoveRefusal>(once);
    if (!again || wire::to_json(*again) != once) std::abort();
  }
  return 0;
}
