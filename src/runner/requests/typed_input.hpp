#pragma once
// Tells the user's typing apart from what a view's terminal answers on its
// own (cursor and status reports, device attributes, focus changes, mouse
// motion): only typing counts as the user's activity.
#include <cstdint>
#include <string_view>
#include <vector>

namespace brisel::runner::typed {

// False when the chunk is empty or holds only recognised terminal reports.
bool has_typed_input(std::string_view bytes);

// The parameter text split at ";": each piece a decimal number with an
// optional "+"; an empty, malformed, negative or too large piece is 0.
std::vector<std::uint32_t> csi_params(std::string_view text);

}  // namespace brisel::runner::typed
