#pragma once
// Reading the body of a request frame: either a Request, or the answer owed
// to a request that does not read, or nothing (the frame is dropped).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/request.hpp"

namespace brisel::protocol {

// The version text that unreadable-request answers name.
inline constexpr std::string_view kRunnerVersion = "0.14.0";

// An error reply owed to the sender: no code, no params.
struct UnreadableAnswer {
  std::uint64_t id = 0;
  std::string message;  // "runner 0.14.0 cannot handle request `<op>`"
};
// Dropped without an answer.
struct Ignored {};

using Inbound = std::variant<Request, UnreadableAnswer, Ignored>;

// Reads one request frame body. Logs reading errors at debug level, answered
// requests at info level and dropped frames at debug level.
Inbound read_inbound(std::string_view body);

std::string cannot_handle(std::string_view op);

}  // namespace brisel::protocol
