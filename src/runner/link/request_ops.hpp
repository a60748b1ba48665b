#pragma once
// The request ops by index, as the link needs them before a request is read
// whole: the sender rule, the start set and the claims of held requests.
#include <cstdint>
#include <optional>
#include <string_view>

namespace brisel::runner::link {

inline constexpr std::uint32_t kOpCount = 103;
// Ops from this index on are orders of the hub.
inline constexpr std::uint32_t kFirstHubOrder = 79;

std::string_view op_name(std::uint32_t op);
std::optional<std::uint32_t> op_index(std::string_view name);

namespace ops {
inline constexpr std::uint32_t list = 0, list_session_types = 1, list_recent = 2, spawn = 4,
                               open_maintainer = 5, spawn_with_params = 6, resume = 7, fork = 8,
                               grab = 9, kill = 18, resume_session = 19, forget_host_key = 20,
                               resume_without_screen = 21, attach = 55, detach = 56,
                               list_restorable = 61, restore_sessions = 62, restore_session = 63;
}

// Requests the connection hands to its start queue.
bool in_start_set(std::uint32_t op);

}  // namespace brisel::runner::link
