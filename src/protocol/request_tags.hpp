#pragma once
// Request's tag table is built in four parts (request_tags_N.cpp).
#include "protocol/request.hpp"
#include "protocol/tag_parts.hpp"

namespace brisel::protocol::request_tags {
inline constexpr std::size_t kParts = 4;
void fill_0(TagEntries<Request>& entries);
void fill_1(TagEntries<Request>& entries);
void fill_2(TagEntries<Request>& entries);
void fill_3(TagEntries<Request>& entries);
}  // namespace brisel::protocol::request_tags
