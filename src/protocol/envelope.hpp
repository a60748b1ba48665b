#pragma once
// The first look at a request frame that did not read as a Request: its op
// text and id, enough to answer it. The runner's link and the request reader
// both use this one reader, so a request is answered or not alike on both.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/value.hpp"

namespace brisel::protocol {

struct Envelope {
  std::string op;
  std::uint64_t id = 0;
};

// An object with "op" a text and "id" an unsigned number (other members
// skipped). A body whose op or id is repeated, and the array form [op, id,
// ...], are answered too when the op is one of the request ops, so that the
// sender never waits for its time limit.
std::optional<Envelope> read_envelope(wire::ValueRef root);
std::optional<Envelope> read_envelope(std::string_view body);

}  // namespace brisel::protocol
