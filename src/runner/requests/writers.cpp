#include "runner/requests/writers.hpp"

#include "protocol/events.hpp"
#include "protocol/replies.hpp"

namespace brisel::runner::requests {

std::string event_json(const session::Event& ev) { return protocol::write_event(ev); }

std::string ok_json(std::uint64_t id) { return protocol::write_reply(protocol::Reply{protocol::reply::Ok{id}}); }

std::string spawned_json(std::uint64_t id, const session::SessionId& session) {
  return protocol::write_reply(protocol::Reply{protocol::reply::Spawned{id, wire::Uuid{session}}});
}

AttachWriters attach_writers() {
  AttachWriters w;
  w.attached = [](const AttachedFields& f, const std::vector<session::ViewInfo>& views) -> std::optional<std::string> {
    const auto& o = *f.outcome;
    protocol::reply::Attached a;
    a.id = f.id;
    a.view_id = wire::Uuid{o.view_id};
    a.base_seq = o.base_seq;
    a.next_seq = o.next_seq;
    a.effective_size = o.effective_size;
    a.present = views;
    a.cursor_visible = o.cursor_visible;
    a.snapshot_b64 = f.snapshot_b64;
    return protocol::write_reply(protocol::Reply{std::move(a)});
  };
  w.presence = [](const session::PresenceEvent& p) { return event_json(session::Event{p}); };
  return w;
}

}  // namespace brisel::runner::requests
