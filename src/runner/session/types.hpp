#pragma once
// Values shared by the session task, its handle and its views.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/events.hpp"

namespace brisel::runner::session {

using SessionId = std::array<std::uint8_t, 16>;
using ViewId = std::array<std::uint8_t, 16>;

// A session's status as the views see it; the numbers are the state bytes.
using SessionState = protocol::SessionState;
const char* state_name(SessionState s);  // snake case

// The reason recorded with every status move.
enum class StepKind : std::uint8_t {
  Work, Activity, Running, Ended, Unknown, TurnEnded, Bell, RemoteEnded, RemoteBell,
  RemoteNotify, UserEcho, UserInterrupt, Notify, Starting, Restoring, Ending, Muted
};
const char* step_kind_name(StepKind k);

enum class TitleState : std::uint8_t { Working, Idle, Unknown };
enum class PluginVerdict : std::uint8_t { Nothing, Works, Idle };

// How a session ended, kept per conversation.
using LastState = protocol::LastState;

// The views and the events a session pushes to them are the protocol's own
// records, so the writer sends them as they are.
using ViewKind = protocol::ViewKind;
using ViewAccess = protocol::ViewAccess;
using Size = protocol::Size;
using ViewInfo = protocol::ViewInfo;
using StatusEvent = protocol::event::Status;
using TitleEvent = protocol::event::Title;
using PresenceEvent = protocol::event::Presence;
using ResizeAppliedEvent = protocol::event::ResizeApplied;
using CursorVisibilityEvent = protocol::event::CursorVisibility;
using MuteEvent = protocol::event::Mute;
using UnreadEvent = protocol::event::Unread;
using ExitEvent = protocol::event::Exit;
// Goes on the clients' event broadcast, not to the views.
using BellEvent = protocol::event::Bell;
using Event = protocol::Event;

// The wire form of a session or view id.
inline wire::Uuid wire_id(const SessionId& id) { return wire::Uuid{id}; }

// What a view's frame queue carries from a session: a finished tag-0 output
// frame, or an event. Both are shared, so fan-out never copies them per view.
using Bytes = std::shared_ptr<const std::string>;
using EventPtr = std::shared_ptr<const Event>;
using ViewItem = std::variant<Bytes, EventPtr>;

std::string hex32(const SessionId& id);  // 32 lower-case hex digits

}  // namespace brisel::runner::session
