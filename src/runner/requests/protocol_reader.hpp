#pragma once
// The link's request reader over the protocol's declared Request: a body
// reads as a request only when every member reads.
#include <optional>
#include <string_view>

#include "runner/link/frames.hpp"

namespace brisel::runner::requests {

std::optional<link::RawRequest> read_protocol_request(std::string_view body);

}  // namespace brisel::runner::requests
