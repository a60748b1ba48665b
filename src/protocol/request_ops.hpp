#pragma once
// The operation table of Request: per operation its text, its variant name,
// the handler group that serves it and whether only the hub may send it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "protocol/request.hpp"

namespace brisel::protocol {

enum class HandlerGroup : std::uint8_t {
  lists, folders, starts, maintainer, grab, files, kill, resume, restart, views, edits, bus,
  restore, upload, settings, depot, move_check, moves, drops, hub_bus,
};

struct RequestOp {
  std::string_view op;
  std::string_view variant;
  HandlerGroup group;
  bool hub_order;  // sent only by the hub, in order frames, on the leg to the hub
};

// By variant index of Request.
std::span<const RequestOp> request_ops();
const RequestOp& request_op(const Request& r);
std::optional<std::size_t> find_request_op(std::string_view op);

std::uint64_t request_id(const Request& r);
// The session a request concerns, for operations that name one.
std::optional<SessionId> request_session(const Request& r);

// The orders of the hub are the last operations of Request, from this index on.
inline constexpr std::size_t kFirstHubOrder = 79;
inline constexpr std::size_t kRequestOpCount = 103;
// Whether a leg that may only watch may send the request: the listings and
// reads, and an attach only for read-only access.
bool allowed_view_only(const Request& r);

// Frames that carry requests: ordinary ones and orders of the hub.
enum class RequestFrame : std::uint8_t { ordinary, hub_order };
// The refusal text for a request in the wrong kind of frame, if any.
std::optional<std::string_view> frame_refusal(const Request& r, RequestFrame frame, bool on_hub_leg);

}  // namespace brisel::protocol
