#pragma once
// Event: what the runner pushes unasked, a JSON object whose first member is
// "ev" (the kind), then the kind's members in their declared order; no "id".
// The runner writes each event once (write_event) and hands the text to
// every connection; event_from_json reads one back (the hub, and the filter
// that cuts the bus snapshot down for a connection with fewer rights).
#include <string>
#include <string_view>

#include "protocol/bus_records.hpp"

namespace brisel::protocol {

// A message the bus refused.
struct BusDenied {
  std::uint64_t at_ms = 0;
  std::string from;
  std::string to;
  DenialDirection direction{};
  std::string reason;
  std::uint32_t count = 0;
  friend bool operator==(const BusDenied&, const BusDenied&) = default;
};

// A message the bus let through.
struct BusPassed {
  std::uint64_t at_ms = 0;
  std::string from;
  std::string to;
  friend bool operator==(const BusPassed&, const BusPassed&) = default;
};

namespace event {
struct Status {
  wire::Uuid session_id{};
  SessionState state{};
  std::optional<std::string> actor;
  bool starting = false;
  friend bool operator==(const Status&, const Status&) = default;
};
struct Exit {
  wire::Uuid session_id{};
  std::optional<std::int32_t> code;
  std::optional<LastState> ended;
  friend bool operator==(const Exit&, const Exit&) = default;
};
struct Title {
  wire::Uuid session_id{};
  std::string title;
  friend bool operator==(const Title&, const Title&) = default;
};
struct Presence {
  wire::Uuid session_id{};
  std::vector<ViewInfo> views;
  Size effective_size{};
  friend bool operator==(const Presence&, const Presence&) = default;
};
struct ResizeApplied {
  wire::Uuid session_id{};
  Size effective_size{};
  friend bool operator==(const ResizeApplied&, const ResizeApplied&) = default;
};
struct SeqGap {
  wire::Uuid session_id{};
  std::uint64_t expected = 0;
  std::uint64_t got = 0;
  friend bool operator==(const SeqGap&, const SeqGap&) = default;
};
struct CursorVisibility {
  wire::Uuid session_id{};
  bool visible = false;
  friend bool operator==(const CursorVisibility&, const CursorVisibility&) = default;
};
struct Mute {
  wire::Uuid session_id{};
  bool muted = false;
  friend bool operator==(const Mute&, const Mute&) = default;
};
struct Unread {
  wire::Uuid session_id{};
  bool unread = false;
  std::int64_t unread_since = 0;
  std::int64_t now_ms = 0;
  bool quiet = false;
  friend bool operator==(const Unread&, const Unread&) = default;
};
struct FileChanged {
  wire::Uuid session_id{};
  std::uint64_t rev = 0;
  TextFormat format{};
  FileState state{};
  std::uint64_t len = 0;
  friend bool operator==(const FileChanged&, const FileChanged&) = default;
};
struct Activity {
  wire::Uuid session_id{};
  std::int64_t last_ts = 0;
  std::int64_t now_ms = 0;
  friend bool operator==(const Activity&, const Activity&) = default;
};
struct Context {
  wire::Uuid session_id{};
  std::uint64_t used_tokens = 0;
  std::uint64_t window_tokens = 0;
  std::int64_t at = 0;
  std::string model;
  std::string window_source;
  std::uint64_t compact_tokens = 0;
  std::int64_t cache_at_ms = 0;
  std::uint32_t cache_ttl_s = 0;
  std::int64_t now_ms = 0;
  std::optional<std::uint8_t> compact_at_percent;
  std::string compact_at_source;
  std::optional<std::uint32_t> bg_shells;
  std::optional<std::uint32_t> bg_monitors;
  std::optional<std::uint32_t> bg_workflows;
  std::optional<std::uint32_t> agents;
  std::optional<std::uint32_t> forks;
  friend bool operator==(const Context&, const Context&) = default;
};
struct Bell {
  wire::Uuid session_id{};
  friend bool operator==(const Bell&, const Bell&) = default;
};
struct BusState {
  protocol::BusState state{};
  friend bool operator==(const BusState&, const BusState&) = default;
};
struct BusMessage {
  protocol::BusMessage message{};
  friend bool operator==(const BusMessage&, const BusMessage&) = default;
};
struct BusDenied {
  protocol::BusDenied denied{};
  friend bool operator==(const BusDenied&, const BusDenied&) = default;
};
struct BusPassed {
  protocol::BusPassed passed{};
  friend bool operator==(const BusPassed&, const BusPassed&) = default;
};
struct MoveDropFinished {
  wire::Uuid move_id{};
  std::optional<DropLeft> left;
  friend bool operator==(const MoveDropFinished&, const MoveDropFinished&) = default;
};
struct MoveDropProgress {
  wire::Uuid move_id{};
  friend bool operator==(const MoveDropProgress&, const MoveDropProgress&) = default;
};
}  // namespace event

using Event = std::variant<event::Status, event::Exit, event::Title, event::Presence, event::ResizeApplied, event::SeqGap, event::CursorVisibility, event::Mute, event::Unread, event::FileChanged, event::Activity, event::Context, event::Bell, event::BusState, event::BusMessage, event::BusDenied, event::BusPassed, event::MoveDropFinished, event::MoveDropProgress>;

// The compact JSON text of an event ("bell" is 65 bytes).
std::string write_event(const Event& e);

// Reads one event text: one JSON value, white space around it allowed. Errors
// name what failed ("missing field `ev`", "unknown variant `Bell`, expected
// one of ...", "trailing characters", "EOF while parsing a value", ...).
Result<Event> event_from_json(std::string_view text);

// The kind's "ev" text.
std::string_view event_kind(const Event& e);

}  // namespace brisel::protocol

namespace brisel {

template <>
struct wire::Declared<protocol::BusDenied> {
  static constexpr std::string_view name = "BusDenied";
  static constexpr auto members = wire::Fields{
      wire::field("at_ms", &protocol::BusDenied::at_ms),
      wire::field("from", &protocol::BusDenied::from),
      wire::field("to", &protocol::BusDenied::to),
      wire::field("direction", &protocol::BusDenied::direction),
      wire::field("reason", &protocol::BusDenied::reason),
      wire::field("count", &protocol::BusDenied::count),
  };
};
template <>
struct wire::Declared<protocol::BusPassed> {
  static constexpr std::string_view name = "BusPassed";
  static constexpr auto members = wire::Fields{
      wire::field("at_ms", &protocol::BusPassed::at_ms),
      wire::field("from", &protocol::BusPassed::from),
      wire::field("to", &protocol::BusPassed::to),
  };
};

template <>
struct wire::Declared<protocol::event::Status> {
  static constexpr std::string_view name = "Status";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::Status::session_id),
      wire::field("state", &protocol::event::Status::state),
      wire::field("actor", &protocol::event::Status::actor, wire::absent_none, wire::skip_none),
      wire::field("starting", &protocol::event::Status::starting, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::event::Exit> {
  static constexpr std::string_view name = "Exit";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::Exit::session_id),
      wire::field("code", &protocol::event::Exit::code, wire::defaulted),
      wire::field("ended", &protocol::event::Exit::ended, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::event::Title> {
  static constexpr std::string_view name = "Title";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::Title::session_id),
      wire::field("title", &protocol::event::Title::title),
  };
};
template <>
struct wire::Declared<protocol::event::Presence> {
  static constexpr std::string_view name = "Presence";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::Presence::session_id),
      wire::field("views", &protocol::event::Presence::views),
      wire::field("effective_size", &protocol::event::Presence::effective_size),
  };
};
template <>
struct wire::Declared<protocol::event::ResizeApplied> {
  static constexpr std::string_view name = "ResizeApplied";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::ResizeApplied::session_id),
      wire::field("effective_size", &protocol::event::ResizeApplied::effective_size),
  };
};
template <>
struct wire::Declared<protocol::event::SeqGap> {
  static constexpr std::string_view name = "SeqGap";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::SeqGap::session_id),
      wire::field("expected", &protocol::event::SeqGap::expected),
      wire::field("got", &protocol::event::SeqGap::got),
  };
};
template <>
struct wire::Declared<protocol::event::CursorVisibility> {
  static constexpr std::string_view name = "CursorVisibility";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::CursorVisibility::session_id),
      wire::field("visible", &protocol::event::CursorVisibility::visible),
  };
};
template <>
struct wire::Declared<protocol::event::Mute> {
  static constexpr std::string_view name = "Mute";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::Mute::session_id),
      wire::field("muted", &protocol::event::Mute::muted),
  };
};
template <>
struct wire::Declared<protocol::event::Unread> {
  static constexpr std::string_view name = "Unread";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::Unread::session_id),
      wire::field("unread", &protocol::event::Unread::unread),
      wire::field("unread_since", &protocol::event::Unread::unread_since),
      wire::field("now_ms", &protocol::event::Unread::now_ms),
      wire::field("quiet", &protocol::event::Unread::quiet, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::event::FileChanged> {
  static constexpr std::string_view name = "FileChanged";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::FileChanged::session_id),
      wire::field("rev", &protocol::event::FileChanged::rev),
      wire::field("format", &protocol::event::FileChanged::format),
      wire::field("state", &protocol::event::FileChanged::state),
      wire::field("len", &protocol::event::FileChanged::len),
  };
};
template <>
struct wire::Declared<protocol::event::Activity> {
  static constexpr std::string_view name = "Activity";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::Activity::session_id),
      wire::field("last_ts", &protocol::event::Activity::last_ts),
      wire::field("now_ms", &protocol::event::Activity::now_ms),
  };
};
template <>
struct wire::Declared<protocol::event::Context> {
  static constexpr std::string_view name = "Context";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::Context::session_id),
      wire::field("used_tokens", &protocol::event::Context::used_tokens),
      wire::field("window_tokens", &protocol::event::Context::window_tokens),
      wire::field("at", &protocol::event::Context::at),
      wire::field("model", &protocol::event::Context::model),
      wire::field("window_source", &protocol::event::Context::window_source),
      wire::field("compact_tokens", &protocol::event::Context::compact_tokens),
      wire::field("cache_at_ms", &protocol::event::Context::cache_at_ms),
      wire::field("cache_ttl_s", &protocol::event::Context::cache_ttl_s),
      wire::field("now_ms", &protocol::event::Context::now_ms),
      wire::field("compact_at_percent", &protocol::event::Context::compact_at_percent, wire::absent_none, wire::skip_none),
      wire::field("compact_at_source", &protocol::event::Context::compact_at_source, wire::defaulted, wire::skip_empty),
      wire::field("bg_shells", &protocol::event::Context::bg_shells, wire::absent_none, wire::skip_none),
      wire::field("bg_monitors", &protocol::event::Context::bg_monitors, wire::absent_none, wire::skip_none),
      wire::field("bg_workflows", &protocol::event::Context::bg_workflows, wire::absent_none, wire::skip_none),
      wire::field("agents", &protocol::event::Context::agents, wire::absent_none, wire::skip_none),
      wire::field("forks", &protocol::event::Context::forks, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::event::Bell> {
  static constexpr std::string_view name = "Bell";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::event::Bell::session_id),
  };
};
template <>
struct wire::Declared<protocol::event::BusState> {
  static constexpr std::string_view name = "BusState";
  static constexpr auto members = wire::Fields{
      wire::field("state", &protocol::event::BusState::state),
  };
};
template <>
struct wire::Declared<protocol::event::BusMessage> {
  static constexpr std::string_view name = "BusMessage";
  static constexpr auto members = wire::Fields{
      wire::field("message", &protocol::event::BusMessage::message),
  };
};
template <>
struct wire::Declared<protocol::event::BusDenied> {
  static constexpr std::string_view name = "BusDenied";
  static constexpr auto members = wire::Fields{
      wire::field("denied", &protocol::event::BusDenied::denied),
  };
};
template <>
struct wire::Declared<protocol::event::BusPassed> {
  static constexpr std::string_view name = "BusPassed";
  static constexpr auto members = wire::Fields{
      wire::field("passed", &protocol::event::BusPassed::passed),
  };
};
template <>
struct wire::Declared<protocol::event::MoveDropFinished> {
  static constexpr std::string_view name = "MoveDropFinished";
  static constexpr auto members = wire::Fields{
      wire::field("move_id", &protocol::event::MoveDropFinished::move_id),
      wire::field("left", &protocol::event::MoveDropFinished::left, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::event::MoveDropProgress> {
  static constexpr std::string_view name = "MoveDropProgress";
  static constexpr auto members = wire::Fields{
      wire::field("move_id", &protocol::event::MoveDropProgress::move_id),
  };
};

template <>
struct wire::Declared<protocol::Event> {
  static constexpr std::string_view name = "Event";
  static constexpr std::string_view tag = "ev";
  static constexpr std::array<std::string_view, 19> tags{"status", "exit", "title", "presence", "resize_applied", "seq_gap", "cursor_visibility", "mute", "unread", "file_changed", "activity", "context", "bell", "bus_state", "bus_message", "bus_denied", "bus_passed", "move_drop_finished", "move_drop_progress"};
};

// Instantiated once, in events.cpp.
template <>
struct wire::Codec<protocol::Event> {
  static Status<> read(ValueRef v, protocol::Event& out, ReadCtx ctx);
  static void write(Writer& w, const protocol::Event& v);
};

}  // namespace brisel
