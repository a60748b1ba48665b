#pragma once
// The request ops by index, as the link needs them before a request is read
// whole: the sender rule, the start set and the claims of held requests.
// The index is the protocol's: the position of the op's record in Request.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "protocol/request.hpp"

namespace brisel::runner::link {

namespace detail {
template <class T, class V>
struct op_index_of;
template <class T, class... Ts>
struct op_index_of<T, std::variant<Ts...>> {
  static constexpr std::uint32_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    for (std::uint32_t k = 0; k < sizeof...(Ts); ++k)
      if (same[k]) return k;
    return static_cast<std::uint32_t>(sizeof...(Ts));
  }();
};
}  // namespace detail

// The index of a request record's op.
template <class T>
inline constexpr std::uint32_t op_of = detail::op_index_of<T, protocol::Request>::value;

inline constexpr std::uint32_t kOpCount = std::variant_size_v<protocol::Request>;
// Ops from this index on are orders of the hub.
inline constexpr std::uint32_t kFirstHubOrder = op_of<protocol::request::DepotStage>;

std::string_view op_name(std::uint32_t op);
std::optional<std::uint32_t> op_index(std::string_view name);

namespace ops {
namespace r = protocol::request;
inline constexpr std::uint32_t list = op_of<r::List>, list_session_types = op_of<r::ListSessionTypes>,
                               list_recent = op_of<r::ListRecent>, spawn = op_of<r::Spawn>,
                               open_maintainer = op_of<r::OpenMaintainer>, spawn_with_params = op_of<r::SpawnWithParams>,
                               resume = op_of<r::Resume>, fork = op_of<r::Fork>, grab = op_of<r::Grab>,
                               kill = op_of<r::Kill>, resume_session = op_of<r::ResumeSession>,
                               forget_host_key = op_of<r::ForgetHostKey>,
                               resume_without_screen = op_of<r::ResumeWithoutScreen>, attach = op_of<r::Attach>,
                               detach = op_of<r::Detach>, list_restorable = op_of<r::ListRestorable>,
                               restore_sessions = op_of<r::RestoreSessions>, restore_session = op_of<r::RestoreSession>;
}  // namespace ops

// Requests the connection hands to its start queue.
bool in_start_set(std::uint32_t op);

}  // namespace brisel::runner::link
