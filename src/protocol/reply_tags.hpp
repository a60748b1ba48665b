#pragma once
// Reply's tag table is built in four parts (reply_tags_N.cpp).
#include "protocol/replies.hpp"
#include "protocol/tag_parts.hpp"

namespace brisel::protocol::reply_tags {
inline constexpr std::size_t kParts = 4;
void fill_0(TagEntries<Reply>& entries);
void fill_1(TagEntries<Reply>& entries);
void fill_2(TagEntries<Reply>& entries);
void fill_3(TagEntries<Reply>& entries);
}  // namespace brisel::protocol::reply_tags
