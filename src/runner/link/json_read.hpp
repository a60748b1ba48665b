#pragma once
// The few JSON texts the link reads itself (frame heads, the resize record,
// the ids a held request names), through the wire library's parser.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/link/frames.hpp"
#include "wire/value.hpp"

namespace brisel::runner::link {

// The root of `text` parsed into `doc`; none when it is not one JSON text.
std::optional<wire::ValueRef> parse_json(std::string_view text, wire::Document& doc);
// The root when it is an object.
std::optional<wire::ValueRef> parse_object(std::string_view text, wire::Document& doc);

std::optional<std::string_view> text_value(wire::ValueRef v);
std::optional<std::uint64_t> unsigned_value(wire::ValueRef v);
// A text holding a UUID in any form the wire accepts.
std::optional<Uuid> uuid_value(wire::ValueRef v);

}  // namespace brisel::runner::link
