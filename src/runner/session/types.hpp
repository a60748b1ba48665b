#pragma once
// Values shared by the session task, its handle and its views.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brisel::runner::session {

using SessionId = std::array<std::uint8_t, 16>;
using ViewId = std::array<std::uint8_t, 16>;

// A session's status as the views see it; the numbers are the state bytes.
enum class SessionState : std::uint8_t { Working = 0, Active = 1, Waiting = 2, Running = 3, Dead = 4, Unknown = 5 };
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
enum class LastState : std::uint8_t { Done, Failed, Dead, Idle, Unknown };
const char* last_state_name(LastState s);

enum class ViewKind : std::uint8_t { Cli, Browser };
enum class ViewAccess : std::uint8_t { Rw, Ro };

struct Size {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// One attached view as the presence event lists it.
struct ViewInfo {
  ViewId view_id{};
  std::string label;
  ViewKind kind = ViewKind::Browser;
  ViewAccess access = ViewAccess::Rw;
  Size size;
  bool is_size_owner = false;
};

// Events a session pushes to its views. The wire writer declares them for
// the JSON form; here they are plain values.
struct StatusEvent {
  SessionId session_id{};
  SessionState state = SessionState::Unknown;
  bool starting = false;  // written only when true
  std::optional<std::string> actor;
};
struct TitleEvent {
  SessionId session_id{};
  std::string title;
};
struct PresenceEvent {
  SessionId session_id{};
  std::vector<ViewInfo> views;
  Size effective_size;
};
struct ResizeAppliedEvent {
  SessionId session_id{};
  Size effective_size;
};
struct CursorVisibilityEvent {
  SessionId session_id{};
  bool visible = true;
};
struct MuteEvent {
  SessionId session_id{};
  bool muted = false;
};
struct UnreadEvent {
  SessionId session_id{};
  bool unread = false;
  std::uint64_t unread_since = 0;
  std::uint64_t now_ms = 0;
  bool quiet = false;
};
struct ExitEvent {
  SessionId session_id{};
  std::optional<std::uint32_t> code;
  std::optional<LastState> ended;
};
// Goes on the clients' event broadcast, not to the views.
struct BellEvent {
  SessionId session_id{};
};

using Event = std::variant<StatusEvent, TitleEvent, PresenceEvent, ResizeAppliedEvent, CursorVisibilityEvent,
                           MuteEvent, UnreadEvent, ExitEvent, BellEvent>;

// What a view's frame queue carries from a session: a finished tag-0 output
// frame, or an event. Both are shared, so fan-out never copies them per view.
using Bytes = std::shared_ptr<const std::string>;
using EventPtr = std::shared_ptr<const Event>;
using ViewItem = std::variant<Bytes, EventPtr>;

std::string hex32(const SessionId& id);  // 32 lower-case hex digits

}  // namespace brisel::runner::session
