#include "protocol/request_tags.hpp"

namespace brisel::protocol::request_tags {
void fill_3(TagEntries<Request>& entries) { fill_tag_part<Request, kParts, 3>(entries); }
}  // namespace brisel::protocol::request_tags
