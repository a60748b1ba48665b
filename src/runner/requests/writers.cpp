#include "runner/requests/writers.hpp"

#include "protocol/events.hpp"
#include "protocol/replies.hpp"

namespace brisel::runner::requests {

namespace {

protocol::ViewInfo wire_view(const session::ViewInfo& v) {
  protocol::ViewInfo w;
  w.view_id = wire::Uuid{v.view_id};
  w.label = v.label;
  w.kind = v.kind == session::ViewKind::Cli ? protocol::ViewKind::cli : protocol::ViewKind::browser;
  w.access = v.access == session::ViewAccess::Ro ? protocol::ViewAccess::ro : protocol::ViewAccess::rw;
  w.size = protocol::Size{v.size.cols, v.size.rows};
  w.is_size_owner = v.is_size_owner;
  return w;
}

protocol::Size wire_size(session::Size s) { return protocol::Size{s.cols, s.rows}; }
wire::Uuid wire_id(const session::SessionId& id) { return wire::Uuid{id}; }
std::int64_t signed_ms(std::uint64_t ms) { return static_cast<std::int64_t>(ms); }

template <class T>
T same_order(auto v) {
  return static_cast<T>(static_cast<std::uint8_t>(v));
}

// A session's own event as the record the protocol writes.
protocol::Event wire_event(const session::Event& ev) {
  namespace e = protocol::event;
  return std::visit(
      [](const auto& v) -> protocol::Event {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, session::StatusEvent>) {
          return e::Status{wire_id(v.session_id), same_order<protocol::SessionState>(v.state), v.actor, v.starting};
        } else if constexpr (std::is_same_v<T, session::TitleEvent>) {
          return e::Title{wire_id(v.session_id), v.title};
        } else if constexpr (std::is_same_v<T, session::PresenceEvent>) {
          e::Presence p{wire_id(v.session_id), {}, wire_size(v.effective_size)};
          for (const auto& view : v.views) p.views.push_back(wire_view(view));
          return p;
        } else if constexpr (std::is_same_v<T, session::ResizeAppliedEvent>) {
          return e::ResizeApplied{wire_id(v.session_id), wire_size(v.effective_size)};
        } else if constexpr (std::is_same_v<T, session::CursorVisibilityEvent>) {
          return e::CursorVisibility{wire_id(v.session_id), v.visible};
        } else if constexpr (std::is_same_v<T, session::MuteEvent>) {
          return e::Mute{wire_id(v.session_id), v.muted};
        } else if constexpr (std::is_same_v<T, session::UnreadEvent>) {
          return e::Unread{wire_id(v.session_id), v.unread, signed_ms(v.unread_since), signed_ms(v.now_ms), v.quiet};
        } else if constexpr (std::is_same_v<T, session::ExitEvent>) {
          e::Exit x{wire_id(v.session_id), std::nullopt, std::nullopt};
          if (v.code) x.code = static_cast<std::int32_t>(*v.code);
          if (v.ended) x.ended = same_order<protocol::LastState>(*v.ended);
          return x;
        } else {
          return e::Bell{wire_id(v.session_id)};
        }
      },
      ev);
}

}  // namespace

std::optional<std::string> event_json(const session::Event& ev) { return protocol::write_event(wire_event(ev)); }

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
    a.effective_size = protocol::Size{o.effective_size.cols, o.effective_size.rows};
    for (const auto& v : views) a.present.push_back(wire_view(v));
    a.cursor_visible = o.cursor_visible;
    a.snapshot_b64 = f.snapshot_b64;
    return protocol::write_reply(protocol::Reply{std::move(a)});
  };
  w.presence = [](const session::PresenceEvent& p) { return event_json(session::Event{p}); };
  return w;
}

}  // namespace brisel::runner::requests
