#include "protocol/request_tags.hpp"

namespace brisel::protocol::request_tags {
void fill_0(TagEntries<Request>& entries) { fill_tag_part<Request, kParts, 0>(entries); }
}  // namespace brisel::protocol::request_tags
