#include "runner/requests/protocol_reader.hpp"

#include "protocol/dispatch.hpp"
#include "protocol/request_ops.hpp"

namespace brisel::runner::requests {

std::optional<link::RawRequest> read_protocol_request(std::string_view body) {
  auto in = protocol::read_inbound(body);
  auto* req = std::get_if<protocol::Request>(&in);
  if (!req) return std::nullopt;
  return link::RawRequest{static_cast<std::uint32_t>(req->index()), protocol::request_id(*req), std::string(body)};
}

}  // namespace brisel::runner::requests
