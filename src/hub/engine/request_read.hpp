#pragma once
// Reading an app's request by the protocol's own declaration, in one place
// (the reader is large: one translation unit builds it for the whole hub).
#include <string_view>

#include "protocol/request.hpp"
#include "runtime/result.hpp"

namespace brisel::hub {

Result<protocol::Request> read_app_request(std::string_view body);

}  // namespace brisel::hub
