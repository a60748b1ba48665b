#include "runner/session/views.hpp"

#include <algorithm>
#include <random>

namespace brisel::runner::session {

ViewId new_view_id(std::uint64_t ms) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  ViewId id{};
  for (int i = 0; i < 6; ++i) id[i] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  std::uint64_t a = rng(), b = rng();
  for (int i = 6; i < 16; ++i) id[i] = static_cast<std::uint8_t>((i < 11 ? a : b) >> (8 * (i % 8)));
  id[6] = static_cast<std::uint8_t>(0x70 | (id[6] & 0x0F));
  id[8] = static_cast<std::uint8_t>(0x80 | (id[8] & 0x3F));
  return id;
}

bool offer(ViewQueue& q, ViewItem item) { return !q.try_send(item).has_value(); }

std::size_t free_slots(const ViewQueue& q) {
  if (q.closed()) return 0;
  auto used = q.size();
  return used >= q.capacity() ? 0 : q.capacity() - used;
}

void broadcast_event(const ViewTable& views, const Event& ev) {
  if (views.empty()) return;
  auto shared = std::make_shared<const Event>(ev);
  for (auto& [id, v] : views) {
    auto& q = const_cast<ViewQueue&>(v.queue);
    offer(q, ViewItem(shared));
  }
}

void broadcast_frame(const ViewTable& views, const Bytes& frame) {
  for (auto& [id, v] : views) offer(const_cast<ViewQueue&>(v.queue), ViewItem(frame));
}

std::vector<ViewInfo> presence_views(const ViewTable& views, const std::optional<ViewId>& owner) {
  std::vector<ViewInfo> out;
  out.reserve(views.size());
  for (auto& [id, v] : views) out.push_back(ViewInfo{wire_id(id), v.label, v.kind, v.access, v.size, owner && *owner == id});
  std::sort(out.begin(), out.end(), [](const ViewInfo& a, const ViewInfo& b) { return a.view_id < b.view_id; });
  return out;
}

void send_presence(const ViewTable& views, const SessionId& id, const std::optional<ViewId>& owner, Size eff,
                   const std::optional<ViewId>& skip) {
  auto ev = std::make_shared<const Event>(PresenceEvent{wire_id(id), presence_views(views, owner), eff});
  for (auto& [vid, v] : views) {
    if (skip && *skip == vid) continue;
    offer(const_cast<ViewQueue&>(v.queue), ViewItem(ev));
  }
}

Size clamp_size(Size s) {
  auto side = [](std::uint16_t v) -> std::uint16_t { return v == 0 ? 1 : std::min<std::uint16_t>(v, 1000); };
  return {side(s.cols), side(s.rows)};
}

Size effective_size_of(const ViewTable& views, const std::optional<ViewId>& owner, Size applied) {
  if (owner && !views.empty()) {
    auto it = views.find(*owner);
    if (it != views.end()) return clamp_size(it->second.size);
  }
  return clamp_size(applied);
}

UnreadEvent unread_event(const SessionId& id, std::uint64_t since, bool quiet, std::uint64_t now_ms) {
    return UnreadEvent{wire_id(id), since != 0, static_cast<std::int64_t>(since),
                     static_cast<std::int64_t>(now_ms == 0 ? 1 : now_ms), since != 0 && quiet};
}

}  // namespace brisel::runner::session
