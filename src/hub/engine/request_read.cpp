#include "hub/engine/request_read.hpp"

#include "wire/codec.hpp"

namespace brisel::hub {

Result<protocol::Request> read_app_request(std::string_view body) { return wire::read_json<protocol::Request>(body); }

}  // namespace brisel::hub
