#pragma once
// Attached views, event fan-out and the size a session takes from them.
#include <boost/container_hash/hash.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/session/types.hpp"
#include "runtime/channel.hpp"

namespace brisel::runner::session {

// A view's outgoing frame queue, shared with the connection's writer.
using ViewQueue = runtime::Channel<ViewItem>;

struct View {
  std::optional<std::uint64_t> client_load;
  std::string label;
  std::optional<std::string> client_tab;
  ViewQueue queue;
  Size size;
  ViewKind kind = ViewKind::browser;
  ViewAccess access = ViewAccess::rw;
};

struct ViewIdHash {
  std::size_t operator()(const ViewId& id) const { return boost::hash_range(id.begin(), id.end()); }
};
using ViewTable = std::unordered_map<ViewId, View, ViewIdHash>;

// A fresh time-ordered UUID (version 7).
ViewId new_view_id(std::uint64_t unix_ms);

// Offers an item without waiting; false when the queue is full or closed.
bool offer(ViewQueue& q, ViewItem item);
std::size_t free_slots(const ViewQueue& q);

// Offers one shared copy of the event to every view.
void broadcast_event(const ViewTable& views, const Event& ev);
// Offers one output frame to every view.
void broadcast_frame(const ViewTable& views, const Bytes& frame);

std::vector<ViewInfo> presence_views(const ViewTable& views, const std::optional<ViewId>& owner);
void send_presence(const ViewTable& views, const SessionId& id, const std::optional<ViewId>& owner, Size eff,
                   const std::optional<ViewId>& skip = std::nullopt);

// The owner's size while it is attached, else the applied size; clamped.
Size effective_size_of(const ViewTable& views, const std::optional<ViewId>& owner, Size applied);
Size clamp_size(Size s);

UnreadEvent unread_event(const SessionId& id, std::uint64_t since, bool quiet, std::uint64_t now_ms);

}  // namespace brisel::runner::session
