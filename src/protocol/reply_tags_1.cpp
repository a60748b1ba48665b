#include "protocol/reply_tags.hpp"

namespace brisel::protocol::reply_tags {
void fill_1(TagEntries<Reply>& entries) { fill_tag_part<Reply, kParts, 1>(entries); }
}  // namespace brisel::protocol::reply_tags
