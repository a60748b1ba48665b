#include "protocol/request_tags.hpp"

namespace brisel::protocol::request_tags {
void fill_1(TagEntries<Request>& entries) { fill_tag_part<Request, kParts, 1>(entries); }
}  // namespace brisel::protocol::request_tags
