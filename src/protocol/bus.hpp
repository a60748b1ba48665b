#pragma once
// The tagged records of the message bus and of moves: connector requests
// (Req, read from objects parsed whole), asks, proposed changes, message
// states, rule origins and move refusals.
#include <cstdint>
#include <string>

#include "protocol/records.hpp"

namespace brisel::protocol {

// How long a mailbox stays after its session ends: some hours, or for good.
struct MailboxRetention {
  bool permanent = false;
  std::uint32_t hours = 0;
  friend bool operator==(const MailboxRetention&, const MailboxRetention&) = default;
};

namespace bus_change_what {
struct SessionTypeEnabled {
  std::string type_id;
  bool enabled = false;
  friend bool operator==(const SessionTypeEnabled&, const SessionTypeEnabled&) = default;
};
struct PluginEnabled {
  std::string name;
  bool enabled = false;
  friend bool operator==(const PluginEnabled&, const PluginEnabled&) = default;
};
struct BrowseRoots {
  std::vector<std::string> roots;
  std::optional<std::string> default_cwd;
  friend bool operator==(const BrowseRoots&, const BrowseRoots&) = default;
};
struct StoneInstances {
  std::string stone;
  std::vector<std::string> instances;
  friend bool operator==(const StoneInstances&, const StoneInstances&) = default;
};
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace bus_change_what
using BusChangeWhat = std::variant<bus_change_what::SessionTypeEnabled, bus_change_what::PluginEnabled, bus_change_what::BrowseRoots, bus_change_what::StoneInstances, bus_change_what::Unknown>;

namespace req {
struct List {
  friend bool operator==(const List&, const List&) = default;
};
struct Send {
  std::string to;
  std::string text;
  std::optional<std::string> re;
  std::optional<Level> level;
  std::optional<std::string> on_behalf;
  friend bool operator==(const Send&, const Send&) = default;
};
struct Status {
  std::string msg_id;
  friend bool operator==(const Status&, const Status&) = default;
};
struct Cancel {
  std::string msg_id;
  friend bool operator==(const Cancel&, const Cancel&) = default;
};
struct Retention {
  MailboxRetention keep;
  friend bool operator==(const Retention&, const Retention&) = default;
};
struct AskEnd {
  std::string why;
  friend bool operator==(const AskEnd&, const AskEnd&) = default;
};
struct AskSpawn {
  std::string session_type;
  std::string cwd;
  std::string why;
  friend bool operator==(const AskSpawn&, const AskSpawn&) = default;
};
struct AskOpen {
  std::string path;
  FileMode mode;
  PanePlace place = PanePlace::right;
  std::string why;
  friend bool operator==(const AskOpen&, const AskOpen&) = default;
};
struct AskOpenUrl {
  std::string url;
  PanePlace place = PanePlace::right;
  std::string why;
  friend bool operator==(const AskOpenUrl&, const AskOpenUrl&) = default;
};
struct Rename {
  std::string name;
  friend bool operator==(const Rename&, const Rename&) = default;
};
struct Lang {
  std::string stone;
  friend bool operator==(const Lang&, const Lang&) = default;
};
struct McpUp {
  friend bool operator==(const McpUp&, const McpUp&) = default;
};
struct ProposeRules {
  std::vector<Proposed> rules;
  std::string why;
  friend bool operator==(const ProposeRules&, const ProposeRules&) = default;
};
struct Change {
  BusChangeWhat what;
  std::string why;
  friend bool operator==(const Change&, const Change&) = default;
};
struct ChangeStatus {
  std::string change_id;
  friend bool operator==(const ChangeStatus&, const ChangeStatus&) = default;
};
struct Run {
  std::vector<std::string> argv;
  std::optional<std::string> cwd;
  std::optional<RunAction> action;
  std::string why;
  friend bool operator==(const Run&, const Run&) = default;
};
struct RunStatus {
  std::string run_id;
  friend bool operator==(const RunStatus&, const RunStatus&) = default;
};
}  // namespace req
using Req = std::variant<req::List, req::Send, req::Status, req::Cancel, req::Retention, req::AskEnd, req::AskSpawn, req::AskOpen, req::AskOpenUrl, req::Rename, req::Lang, req::McpUp, req::ProposeRules, req::Change, req::ChangeStatus, req::Run, req::RunStatus>;

namespace ask_what {
struct Message {
  std::string to;
  std::string text;
  Chain chain;
  Level level = Level::norm;
  std::optional<std::string> re;
  bool no_always_allow = false;
  bool looped = false;
  std::optional<std::string> on_behalf;
  friend bool operator==(const Message&, const Message&) = default;
};
struct Spawn {
  std::string session_type;
  std::string cwd;
  std::string why;
  friend bool operator==(const Spawn&, const Spawn&) = default;
};
struct OpenFile {
  std::string path;
  FileMode mode;
  PanePlace place = PanePlace::right;
  std::string why;
  friend bool operator==(const OpenFile&, const OpenFile&) = default;
};
struct OpenUrl {
  std::string url;
  PanePlace place = PanePlace::right;
  std::string why;
  friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
};
struct EndSession {
  wire::Uuid session;
  std::string why;
  friend bool operator==(const EndSession&, const EndSession&) = default;
};
}  // namespace ask_what
using AskWhat = std::variant<ask_what::Message, ask_what::Spawn, ask_what::OpenFile, ask_what::OpenUrl, ask_what::EndSession>;

namespace bus_message_status {
struct Delivered {
  friend bool operator==(const Delivered&, const Delivered&) = default;
};
struct Queued {
  std::optional<std::uint64_t> expires_at_ms;
  friend bool operator==(const Queued&, const Queued&) = default;
};
struct Taken {
  friend bool operator==(const Taken&, const Taken&) = default;
};
struct Canceled {
  friend bool operator==(const Canceled&, const Canceled&) = default;
};
struct Expired {
  friend bool operator==(const Expired&, const Expired&) = default;
};
struct Held {
  friend bool operator==(const Held&, const Held&) = default;
};
struct Failed {
  std::string reason;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace bus_message_status
using BusMessageStatus = std::variant<bus_message_status::Delivered, bus_message_status::Queued, bus_message_status::Taken, bus_message_status::Canceled, bus_message_status::Expired, bus_message_status::Held, bus_message_status::Failed>;

namespace bus_rule_origin {
struct User {
  friend bool operator==(const User&, const User&) = default;
};
struct Answered {
  std::string ask_id;
  std::optional<std::string> proposed_by;
  friend bool operator==(const Answered&, const Answered&) = default;
};
}  // namespace bus_rule_origin
using BusRuleOrigin = std::variant<bus_rule_origin::User, bus_rule_origin::Answered>;

namespace move_refusal {
struct MoveOff {
  friend bool operator==(const MoveOff&, const MoveOff&) = default;
};
struct NotClaude {
  friend bool operator==(const NotClaude&, const NotClaude&) = default;
};
struct UnknownConversation {
  friend bool operator==(const UnknownConversation&, const UnknownConversation&) = default;
};
struct NotWaiting {
  friend bool operator==(const NotWaiting&, const NotWaiting&) = default;
};
struct RemoteControl {
  friend bool operator==(const RemoteControl&, const RemoteControl&) = default;
};
struct TooLarge {
  std::uint64_t bytes = 0;
  std::uint64_t limit = 0;
  friend bool operator==(const TooLarge&, const TooLarge&) = default;
};
struct LinkedTranscript {
  friend bool operator==(const LinkedTranscript&, const LinkedTranscript&) = default;
};
struct ConversationLive {
  friend bool operator==(const ConversationLive&, const ConversationLive&) = default;
};
struct ConversationElsewhere {
  std::string slug;
  friend bool operator==(const ConversationElsewhere&, const ConversationElsewhere&) = default;
};
struct NoFolder {
  friend bool operator==(const NoFolder&, const NoFolder&) = default;
};
struct FolderInvalid {
  std::string detail;
  friend bool operator==(const FolderInvalid&, const FolderInvalid&) = default;
};
struct SlugUnavailable {
  friend bool operator==(const SlugUnavailable&, const SlugUnavailable&) = default;
};
struct FolderRequired {
  friend bool operator==(const FolderRequired&, const FolderRequired&) = default;
};
struct AgentMissing {
  std::string program;
  friend bool operator==(const AgentMissing&, const AgentMissing&) = default;
};
struct ResumeAsksFolder {
  std::string type_id;
  friend bool operator==(const ResumeAsksFolder&, const ResumeAsksFolder&) = default;
};
struct NotTakenUp {
  std::string detail;
  std::string folder;
  std::string transcript;
  friend bool operator==(const NotTakenUp&, const NotTakenUp&) = default;
};
struct NotGit {
  friend bool operator==(const NotGit&, const NotGit&) = default;
};
struct DubiousOwnership {
  std::string detail;
  friend bool operator==(const DubiousOwnership&, const DubiousOwnership&) = default;
};
struct GitMissing {
  friend bool operator==(const GitMissing&, const GitMissing&) = default;
};
struct NoCommit {
  friend bool operator==(const NoCommit&, const NoCommit&) = default;
};
struct Dirty {
  std::uint32_t changed = 0;
  std::uint32_t untracked = 0;
  friend bool operator==(const Dirty&, const Dirty&) = default;
};
struct GitFailed {
  std::string detail;
  friend bool operator==(const GitFailed&, const GitFailed&) = default;
};
struct Timeout {
  friend bool operator==(const Timeout&, const Timeout&) = default;
};
struct DifferentCommit {
  friend bool operator==(const DifferentCommit&, const DifferentCommit&) = default;
};
struct DifferentSubfolder {
  friend bool operator==(const DifferentSubfolder&, const DifferentSubfolder&) = default;
};
struct SubmodulesDiffer {
  friend bool operator==(const SubmodulesDiffer&, const SubmodulesDiffer&) = default;
};
struct MoveBusy {
  friend bool operator==(const MoveBusy&, const MoveBusy&) = default;
};
struct UnknownMove {
  friend bool operator==(const UnknownMove&, const UnknownMove&) = default;
};
struct WrongState {
  MoveState state;
  friend bool operator==(const WrongState&, const WrongState&) = default;
};
struct BadManifest {
  std::string detail;
  friend bool operator==(const BadManifest&, const BadManifest&) = default;
};
struct HashMismatch {
  friend bool operator==(const HashMismatch&, const HashMismatch&) = default;
};
struct WriteFailed {
  std::string detail;
  friend bool operator==(const WriteFailed&, const WriteFailed&) = default;
};
struct MailboxTaken {
  friend bool operator==(const MailboxTaken&, const MailboxTaken&) = default;
};
struct TargetDeniesSource {
  std::string runner;
  friend bool operator==(const TargetDeniesSource&, const TargetDeniesSource&) = default;
};
struct StoneMailbox {
  std::vector<std::string> providers;
  friend bool operator==(const StoneMailbox&, const StoneMailbox&) = default;
};
struct RunnerMismatch {
  friend bool operator==(const RunnerMismatch&, const RunnerMismatch&) = default;
};
struct Maintainer {
  friend bool operator==(const Maintainer&, const Maintainer&) = default;
};
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace move_refusal
using MoveRefusal = std::variant<move_refusal::MoveOff, move_refusal::NotClaude, move_refusal::UnknownConversation, move_refusal::NotWaiting, move_refusal::RemoteControl, move_refusal::TooLarge, move_refusal::LinkedTranscript, move_refusal::ConversationLive, move_refusal::ConversationElsewhere, move_refusal::NoFolder, move_refusal::FolderInvalid, move_refusal::SlugUnavailable, move_refusal::FolderRequired, move_refusal::AgentMissing, move_refusal::ResumeAsksFolder, move_refusal::NotTakenUp, move_refusal::NotGit, move_refusal::DubiousOwnership, move_refusal::GitMissing, move_refusal::NoCommit, move_refusal::Dirty, move_refusal::GitFailed, move_refusal::Timeout, move_refusal::DifferentCommit, move_refusal::DifferentSubfolder, move_refusal::SubmodulesDiffer, move_refusal::MoveBusy, move_refusal::UnknownMove, move_refusal::WrongState, move_refusal::BadManifest, move_refusal::HashMismatch, move_refusal::WriteFailed, move_refusal::MailboxTaken, move_refusal::TargetDeniesSource, move_refusal::StoneMailbox, move_refusal::RunnerMismatch, move_refusal::Maintainer, move_refusal::Unknown>;

}  // namespace brisel::protocol

namespace brisel {

// An enumeration with one data-carrying value; read by hand.
template <>
struct wire::Codec<protocol::MailboxRetention> {
  static Status<> read(ValueRef v, protocol::MailboxRetention& out, ReadCtx ctx);
  static void write(Writer& w, const protocol::MailboxRetention& v);
};

template <>
struct wire::Declared<protocol::bus_change_what::SessionTypeEnabled> {
  static constexpr std::string_view name = "SessionTypeEnabled";
  static constexpr auto members = wire::Fields{
      wire::field("type_id", &protocol::bus_change_what::SessionTypeEnabled::type_id),
      wire::field("enabled", &protocol::bus_change_what::SessionTypeEnabled::enabled),
  };
};
template <>
struct wire::Declared<protocol::bus_change_what::PluginEnabled> {
  static constexpr std::string_view name = "PluginEnabled";
  static constexpr auto members = wire::Fields{
      wire::field("name", &protocol::bus_change_what::PluginEnabled::name),
      wire::field("enabled", &protocol::bus_change_what::PluginEnabled::enabled),
  };
};
template <>
struct wire::Declared<protocol::bus_change_what::BrowseRoots> {
  static constexpr std::string_view name = "BrowseRoots";
  static constexpr auto members = wire::Fields{
      wire::field("roots", &protocol::bus_change_what::BrowseRoots::roots),
      wire::field("default_cwd", &protocol::bus_change_what::BrowseRoots::default_cwd, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_change_what::StoneInstances> {
  static constexpr std::string_view name = "StoneInstances";
  static constexpr auto members = wire::Fields{
      wire::field("stone", &protocol::bus_change_what::StoneInstances::stone),
      wire::field("instances", &protocol::bus_change_what::StoneInstances::instances),
  };
};
template <>
struct wire::Declared<protocol::bus_change_what::Unknown> {
  static constexpr std::string_view name = "Unknown";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::BusChangeWhat> {
  static constexpr std::string_view name = "BusChangeWhat";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 5> tags{"session_type_enabled", "plugin_enabled", "browse_roots", "stone_instances", "unknown"};
  static constexpr std::size_t fallback = 4;
};

template <>
struct wire::Declared<protocol::req::List> {
  static constexpr std::string_view name = "List";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::req::Send> {
  static constexpr std::string_view name = "Send";
  static constexpr auto members = wire::Fields{
      wire::field("to", &protocol::req::Send::to),
      wire::field("text", &protocol::req::Send::text),
      wire::field("re", &protocol::req::Send::re, wire::defaulted, wire::skip_none),
      wire::field("level", &protocol::req::Send::level, wire::defaulted, wire::skip_none),
      wire::field("on_behalf", &protocol::req::Send::on_behalf, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::req::Status> {
  static constexpr std::string_view name = "Status";
  static constexpr auto members = wire::Fields{
      wire::field("msg_id", &protocol::req::Status::msg_id),
  };
};
template <>
struct wire::Declared<protocol::req::Cancel> {
  static constexpr std::string_view name = "Cancel";
  static constexpr auto members = wire::Fields{
      wire::field("msg_id", &protocol::req::Cancel::msg_id),
  };
};
template <>
struct wire::Declared<protocol::req::Retention> {
  static constexpr std::string_view name = "Retention";
  static constexpr auto members = wire::Fields{
      wire::field("keep", &protocol::req::Retention::keep),
  };
};
template <>
struct wire::Declared<protocol::req::AskEnd> {
  static constexpr std::string_view name = "AskEnd";
  static constexpr auto members = wire::Fields{
      wire::field("why", &protocol::req::AskEnd::why, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::req::AskSpawn> {
  static constexpr std::string_view name = "AskSpawn";
  static constexpr auto members = wire::Fields{
      wire::field("session_type", &protocol::req::AskSpawn::session_type),
      wire::field("cwd", &protocol::req::AskSpawn::cwd),
      wire::field("why", &protocol::req::AskSpawn::why, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::req::AskOpen> {
  static constexpr std::string_view name = "AskOpen";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::req::AskOpen::path),
      wire::field("mode", &protocol::req::AskOpen::mode),
      wire::field("place", &protocol::req::AskOpen::place, wire::defaults_to(protocol::PanePlace::right)),
      wire::field("why", &protocol::req::AskOpen::why, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::req::AskOpenUrl> {
  static constexpr std::string_view name = "AskOpenUrl";
  static constexpr auto members = wire::Fields{
      wire::field("url", &protocol::req::AskOpenUrl::url),
      wire::field("place", &protocol::req::AskOpenUrl::place, wire::defaults_to(protocol::PanePlace::right)),
      wire::field("why", &protocol::req::AskOpenUrl::why, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::req::Rename> {
  static constexpr std::string_view name = "Rename";
  static constexpr auto members = wire::Fields{
      wire::field("name", &protocol::req::Rename::name),
  };
};
template <>
struct wire::Declared<protocol::req::Lang> {
  static constexpr std::string_view name = "Lang";
  static constexpr auto members = wire::Fields{
      wire::field("stone", &protocol::req::Lang::stone),
  };
};
template <>
struct wire::Declared<protocol::req::McpUp> {
  static constexpr std::string_view name = "McpUp";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::req::ProposeRules> {
  static constexpr std::string_view name = "ProposeRules";
  static constexpr auto members = wire::Fields{
      wire::field("rules", &protocol::req::ProposeRules::rules),
      wire::field("why", &protocol::req::ProposeRules::why),
  };
};
template <>
struct wire::Declared<protocol::req::Change> {
  static constexpr std::string_view name = "Change";
  static constexpr auto members = wire::Fields{
      wire::field("what", &protocol::req::Change::what),
      wire::field("why", &protocol::req::Change::why),
  };
};
template <>
struct wire::Declared<protocol::req::ChangeStatus> {
  static constexpr std::string_view name = "ChangeStatus";
  static constexpr auto members = wire::Fields{
      wire::field("change_id", &protocol::req::ChangeStatus::change_id),
  };
};
template <>
struct wire::Declared<protocol::req::Run> {
  static constexpr std::string_view name = "Run";
  static constexpr auto members = wire::Fields{
      wire::field("argv", &protocol::req::Run::argv, wire::defaulted),
      wire::field("cwd", &protocol::req::Run::cwd, wire::defaulted, wire::skip_none),
      wire::field("action", &protocol::req::Run::action, wire::defaulted, wire::skip_none),
      wire::field("why", &protocol::req::Run::why),
  };
};
template <>
struct wire::Declared<protocol::req::RunStatus> {
  static constexpr std::string_view name = "RunStatus";
  static constexpr auto members = wire::Fields{
      wire::field("run_id", &protocol::req::RunStatus::run_id),
  };
};
template <>
struct wire::Declared<protocol::Req> {
  static constexpr std::string_view name = "Req";
  static constexpr std::string_view tag = "op";
  static constexpr std::array<std::string_view, 17> tags{"list", "send", "status", "cancel", "retention", "ask_end", "ask_spawn", "ask_open",
      "ask_open_url", "rename", "lang", "mcp_up", "propose_rules", "change", "change_status", "run",
      "run_status"};
};

template <>
struct wire::Declared<protocol::ask_what::Message> {
  static constexpr std::string_view name = "Message";
  static constexpr auto members = wire::Fields{
      wire::field("to", &protocol::ask_what::Message::to),
      wire::field("text", &protocol::ask_what::Message::text),
      wire::field("chain", &protocol::ask_what::Message::chain, wire::defaulted, wire::skip_empty),
      wire::field("level", &protocol::ask_what::Message::level, wire::defaults_to(protocol::Level::norm), wire::skip_default),
      wire::field("re", &protocol::ask_what::Message::re, wire::defaulted, wire::skip_none),
      wire::field("no_always_allow", &protocol::ask_what::Message::no_always_allow, wire::defaulted, wire::skip_false),
      wire::field("looped", &protocol::ask_what::Message::looped, wire::defaulted, wire::skip_false),
      wire::field("on_behalf", &protocol::ask_what::Message::on_behalf, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::ask_what::Spawn> {
  static constexpr std::string_view name = "Spawn";
  static constexpr auto members = wire::Fields{
      wire::field("session_type", &protocol::ask_what::Spawn::session_type),
      wire::field("cwd", &protocol::ask_what::Spawn::cwd),
      wire::field("why", &protocol::ask_what::Spawn::why),
  };
};
template <>
struct wire::Declared<protocol::ask_what::OpenFile> {
  static constexpr std::string_view name = "OpenFile";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::ask_what::OpenFile::path),
      wire::field("mode", &protocol::ask_what::OpenFile::mode),
      wire::field("place", &protocol::ask_what::OpenFile::place, wire::defaults_to(protocol::PanePlace::right)),
      wire::field("why", &protocol::ask_what::OpenFile::why),
  };
};
template <>
struct wire::Declared<protocol::ask_what::OpenUrl> {
  static constexpr std::string_view name = "OpenUrl";
  static constexpr auto members = wire::Fields{
      wire::field("url", &protocol::ask_what::OpenUrl::url),
      wire::field("place", &protocol::ask_what::OpenUrl::place, wire::defaults_to(protocol::PanePlace::right)),
      wire::field("why", &protocol::ask_what::OpenUrl::why),
  };
};
template <>
struct wire::Declared<protocol::ask_what::EndSession> {
  static constexpr std::string_view name = "EndSession";
  static constexpr auto members = wire::Fields{
      wire::field("session", &protocol::ask_what::EndSession::session),
      wire::field("why", &protocol::ask_what::EndSession::why),
  };
};
template <>
struct wire::Declared<protocol::AskWhat> {
  static constexpr std::string_view name = "AskWhat";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 5> tags{"message", "spawn", "open_file", "open_url", "end_session"};
};

template <>
struct wire::Declared<protocol::bus_message_status::Delivered> {
  static constexpr std::string_view name = "Delivered";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_message_status::Queued> {
  static constexpr std::string_view name = "Queued";
  static constexpr auto members = wire::Fields{
      wire::field("expires_at_ms", &protocol::bus_message_status::Queued::expires_at_ms, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_message_status::Taken> {
  static constexpr std::string_view name = "Taken";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_message_status::Canceled> {
  static constexpr std::string_view name = "Canceled";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_message_status::Expired> {
  static constexpr std::string_view name = "Expired";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_message_status::Held> {
  static constexpr std::string_view name = "Held";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_message_status::Failed> {
  static constexpr std::string_view name = "Failed";
  static constexpr auto members = wire::Fields{
      wire::field("reason", &protocol::bus_message_status::Failed::reason),
  };
};
template <>
struct wire::Declared<protocol::BusMessageStatus> {
  static constexpr std::string_view name = "BusMessageStatus";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 7> tags{"delivered", "queued", "taken", "canceled", "expired", "held", "failed"};
  static constexpr bool numeric_tags = true;
};

template <>
struct wire::Declared<protocol::bus_rule_origin::User> {
  static constexpr std::string_view name = "User";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_rule_origin::Answered> {
  static constexpr std::string_view name = "Answered";
  static constexpr auto members = wire::Fields{
      wire::field("ask_id", &protocol::bus_rule_origin::Answered::ask_id),
      wire::field("proposed_by", &protocol::bus_rule_origin::Answered::proposed_by, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::BusRuleOrigin> {
  static constexpr std::string_view name = "BusRuleOrigin";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 2> tags{"user", "answered"};
};

template <>
struct wire::Declared<protocol::move_refusal::MoveOff> {
  static constexpr std::string_view name = "MoveOff";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::NotClaude> {
  static constexpr std::string_view name = "NotClaude";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::UnknownConversation> {
  static constexpr std::string_view name = "UnknownConversation";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::NotWaiting> {
  static constexpr std::string_view name = "NotWaiting";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::RemoteControl> {
  static constexpr std::string_view name = "RemoteControl";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::TooLarge> {
  static constexpr std::string_view name = "TooLarge";
  static constexpr auto members = wire::Fields{
      wire::field("bytes", &protocol::move_refusal::TooLarge::bytes),
      wire::field("limit", &protocol::move_refusal::TooLarge::limit),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::LinkedTranscript> {
  static constexpr std::string_view name = "LinkedTranscript";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::ConversationLive> {
  static constexpr std::string_view name = "ConversationLive";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::ConversationElsewhere> {
  static constexpr std::string_view name = "ConversationElsewhere";
  static constexpr auto members = wire::Fields{
      wire::field("slug", &protocol::move_refusal::ConversationElsewhere::slug),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::NoFolder> {
  static constexpr std::string_view name = "NoFolder";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::FolderInvalid> {
  static constexpr std::string_view name = "FolderInvalid";
  static constexpr auto members = wire::Fields{
      wire::field("detail", &protocol::move_refusal::FolderInvalid::detail),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::SlugUnavailable> {
  static constexpr std::string_view name = "SlugUnavailable";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::FolderRequired> {
  static constexpr std::string_view name = "FolderRequired";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::AgentMissing> {
  static constexpr std::string_view name = "AgentMissing";
  static constexpr auto members = wire::Fields{
      wire::field("program", &protocol::move_refusal::AgentMissing::program),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::ResumeAsksFolder> {
  static constexpr std::string_view name = "ResumeAsksFolder";
  static constexpr auto members = wire::Fields{
      wire::field("type_id", &protocol::move_refusal::ResumeAsksFolder::type_id),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::NotTakenUp> {
  static constexpr std::string_view name = "NotTakenUp";
  static constexpr auto members = wire::Fields{
      wire::field("detail", &protocol::move_refusal::NotTakenUp::detail),
      wire::field("folder", &protocol::move_refusal::NotTakenUp::folder, wire::defaulted),
      wire::field("transcript", &protocol::move_refusal::NotTakenUp::transcript, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::NotGit> {
  static constexpr std::string_view name = "NotGit";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::DubiousOwnership> {
  static constexpr std::string_view name = "DubiousOwnership";
  static constexpr auto members = wire::Fields{
      wire::field("detail", &protocol::move_refusal::DubiousOwnership::detail),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::GitMissing> {
  static constexpr std::string_view name = "GitMissing";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::NoCommit> {
  static constexpr std::string_view name = "NoCommit";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::Dirty> {
  static constexpr std::string_view name = "Dirty";
  static constexpr auto members = wire::Fields{
      wire::field("changed", &protocol::move_refusal::Dirty::changed),
      wire::field("untracked", &protocol::move_refusal::Dirty::untracked),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::GitFailed> {
  static constexpr std::string_view name = "GitFailed";
  static constexpr auto members = wire::Fields{
      wire::field("detail", &protocol::move_refusal::GitFailed::detail),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::Timeout> {
  static constexpr std::string_view name = "Timeout";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::DifferentCommit> {
  static constexpr std::string_view name = "DifferentCommit";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::DifferentSubfolder> {
  static constexpr std::string_view name = "DifferentSubfolder";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::SubmodulesDiffer> {
  static constexpr std::string_view name = "SubmodulesDiffer";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::MoveBusy> {
  static constexpr std::string_view name = "MoveBusy";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::UnknownMove> {
  static constexpr std::string_view name = "UnknownMove";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::WrongState> {
  static constexpr std::string_view name = "WrongState";
  static constexpr auto members = wire::Fields{
      wire::field("state", &protocol::move_refusal::WrongState::state),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::BadManifest> {
  static constexpr std::string_view name = "BadManifest";
  static constexpr auto members = wire::Fields{
      wire::field("detail", &protocol::move_refusal::BadManifest::detail),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::HashMismatch> {
  static constexpr std::string_view name = "HashMismatch";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::WriteFailed> {
  static constexpr std::string_view name = "WriteFailed";
  static constexpr auto members = wire::Fields{
      wire::field("detail", &protocol::move_refusal::WriteFailed::detail),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::MailboxTaken> {
  static constexpr std::string_view name = "MailboxTaken";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::TargetDeniesSource> {
  static constexpr std::string_view name = "TargetDeniesSource";
  static constexpr auto members = wire::Fields{
      wire::field("runner", &protocol::move_refusal::TargetDeniesSource::runner),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::StoneMailbox> {
  static constexpr std::string_view name = "StoneMailbox";
  static constexpr auto members = wire::Fields{
      wire::field("providers", &protocol::move_refusal::StoneMailbox::providers),
  };
};
template <>
struct wire::Declared<protocol::move_refusal::RunnerMismatch> {
  static constexpr std::string_view name = "RunnerMismatch";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::Maintainer> {
  static constexpr std::string_view name = "Maintainer";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::move_refusal::Unknown> {
  static constexpr std::string_view name = "Unknown";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::MoveRefusal> {
  static constexpr std::string_view name = "MoveRefusal";
  static constexpr std::string_view tag = "code";
  static constexpr std::array<std::string_view, 38> tags{"move_off", "not_claude", "unknown_conversation", "not_waiting", "remote_control", "too_large",
      "linked_transcript", "conversation_live", "conversation_elsewhere", "no_folder",
      "folder_invalid", "slug_unavailable", "folder_required", "agent_missing", "resume_asks_folder",
      "not_taken_up", "not_git", "dubious_ownership", "git_missing", "no_commit", "dirty",
      "git_failed", "timeout", "different_commit", "different_subfolder", "submodules_differ",
      "move_busy", "unknown_move", "wrong_state", "bad_manifest", "hash_mismatch", "write_failed",
      "mailbox_taken", "target_denies_source", "stone_mailbox", "runner_mismatch", "maintainer",
      "unknown"};
  static constexpr std::size_t fallback = 37;
};

// Readers and writers of the tagged records, instantiated once in bus.cpp.
template <>
struct wire::Codec<protocol::BusChangeWhat> {
  static Status<> read(ValueRef v, protocol::BusChangeWhat& out, ReadCtx ctx);
  static void write(Writer& w, const protocol::BusChangeWhat& v);
};

template <>
struct wire::Codec<protocol::Req> {
  static Status<> read(ValueRef v, protocol::Req& out, ReadCtx ctx);
  static void write(Writer& w, const protocol::Req& v);
};

template <>
struct wire::Codec<protocol::AskWhat> {
  static Status<> read(ValueRef v, protocol::AskWhat& out, ReadCtx ctx);
  static void write(Writer& w, const protocol::AskWhat& v);
};

template <>
struct wire::Codec<protocol::BusMessageStatus> {
  static Status<> read(ValueRef v, protocol::BusMessageStatus& out, ReadCtx ctx);
  static void write(Writer& w, const protocol::BusMessageStatus& v);
};

template <>
struct wire::Codec<protocol::BusRuleOrigin> {
  static Status<> read(ValueRef v, protocol::BusRuleOrigin& out, ReadCtx ctx);
  static void write(Writer& w, const protocol::BusRuleOrigin& v);
};

template <>
struct wire::Codec<protocol::MoveRefusal> {
  static Status<> read(ValueRef v, protocol::MoveRefusal& out, ReadCtx ctx);
  static void write(Writer& w, const protocol::MoveRefusal& v);
};

}  // namespace brisel
