#pragma once
// The shapes of a runner's control reply the hub relies on when it passes the
// reply on: the app's id put back, the error that replaces a reply it cannot
// pass on, and the view an "attached" reply names. Pure functions, so the
// fuzzer drives them with everything else the hub reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/uuid.hpp"

namespace brisel::hub::replies {

// The app's id put back into a reply frame by rewriting only its digits;
// none when the reply does not begin with "op" then "id".
std::optional<std::string> restore_app_id(std::string_view frame, std::uint64_t app_id);
// A tag-3 error reply {message} with that id.
std::string error_reply_frame(std::uint64_t id, std::string_view message);
// The one "view_id" of a reply body; none when absent, repeated or not an id.
std::optional<wire::Uuid> view_id_of(std::string_view body);

}  // namespace brisel::hub::replies
