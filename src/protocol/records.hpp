#pragma once
// Named records and enumerations of texts shared by requests, bus records and
// the hub, declared once for the record codec (wire/codec.hpp).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "wire/codec.hpp"

namespace brisel::protocol {

using SessionId = wire::Uuid;
using ViewId = wire::Uuid;
using UploadId = wire::Uuid;
using MoveId = wire::Uuid;
using DepotId = wire::Uuid;

enum class RuleAction : std::uint8_t { allow, ask, deny };
enum class Level : std::uint8_t { lo, norm, hi, urg };
enum class PanePlace : std::uint8_t { right, left, up, down, none_ };
enum class FileMode : std::uint8_t { tail, watch };
enum class ViewKind : std::uint8_t { cli, browser };
enum class ViewAccess : std::uint8_t { rw, ro };
enum class AskDecision : std::uint8_t { deny, once, always_allow, always_deny, not_opened };
enum class StoneChannel : std::uint8_t { beta, prod };
enum class RestoreMode : std::uint8_t { resume, anyway, fork, dismiss };
enum class DepotRulesMode : std::uint8_t { standard, ask };
enum class DepotMailboxStep : std::uint8_t { ask, commit };
enum class RunAction : std::uint8_t { restart_runner };
enum class MoveState : std::uint8_t { stopping, stopped, sending, released, done, restored, unknown, receiving, prepared, started, discarded, start_failed, unrecognized };
// kept or new; read leniently (see its Codec in records.cpp).
enum class MailboxChoice : std::uint8_t { kept, new_ };

// Read also by position number; SessionState and LastState read every
// unknown text (or position) as unknown.
enum class SessionState : std::uint8_t { working, active, waiting, running, dead, unknown };
enum class LastState : std::uint8_t { done, failed, dead, idle, unknown };
enum class TextFormat : std::uint8_t { text, markdown, html };
enum class FileState : std::uint8_t { ok, gone, too_large, binary, refused, no_answer };
enum class DenialDirection : std::uint8_t { internal, outbound, inbound };

struct Size {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// One view attached to a session.
struct ViewInfo {
  ViewId view_id{};
  std::string label;
  ViewKind kind = ViewKind::cli;
  ViewAccess access = ViewAccess::rw;
  Size size;
  bool is_size_owner = false;
  friend bool operator==(const ViewInfo&, const ViewInfo&) = default;
};

// One remembered change of an SSH host key.
struct HostKeyRecord {
  std::string target;
  std::string fingerprint;
  std::string host;
  std::int64_t since_ms = 0;
  friend bool operator==(const HostKeyRecord&, const HostKeyRecord&) = default;
};

// What a drop of a moved session's folder left behind.
struct DropLeft {
  std::uint64_t count = 0;
  std::string path;
  friend bool operator==(const DropLeft&, const DropLeft&) = default;
};

// The user's consent that an agent program joins the bus, as the runner's
// settings file keeps it and its settings reply shows it.
struct AgentConsent {
  bool on = false;
  std::int64_t at_ms = 0;
  std::string scope;
  std::string text_version;
  std::string by;
  friend bool operator==(const AgentConsent&, const AgentConsent&) = default;
};

// A member that is left out, written as null, or written as a value.
template <class T>
using Nullable = std::optional<std::optional<T>>;

struct BusProposalOpen {
  std::string from;
  std::string to;
  std::string now_key;
  std::optional<Level> max_level;
  friend bool operator==(const BusProposalOpen&, const BusProposalOpen&) = default;
};

struct Proposed {
  std::string from;
  std::string to;
  std::optional<Level> max_level;
  friend bool operator==(const Proposed&, const Proposed&) = default;
};

struct BusRuleInput {
  std::optional<std::string> id;
  std::string from;
  std::string to;
  RuleAction action;
  std::optional<Level> max_level;
  friend bool operator==(const BusRuleInput&, const BusRuleInput&) = default;
};

// The defaults are the gates of a rule set that names none.
struct BusGates {
  RuleAction internal = RuleAction::allow;
  RuleAction internal_stone = RuleAction::ask;
  RuleAction outbound = RuleAction::allow;
  RuleAction inbound = RuleAction::allow;
  RuleAction inbound_stone = RuleAction::deny;
  RuleAction stone_internal = RuleAction::ask;
  RuleAction stone_outbound = RuleAction::deny;
  RuleAction inbound_from_stone = RuleAction::ask;
  friend bool operator==(const BusGates&, const BusGates&) = default;
};

// The relay chain of a bus message; every member has a default.
struct Chain {
  std::vector<std::string> via;
  std::uint64_t counted = 0;
  bool cut = false;
  std::optional<std::string> provider;
  bool empty() const { return via.empty() && counted == 0 && !cut && !provider; }
  friend bool operator==(const Chain&, const Chain&) = default;
};

struct BusDirEntry {
  std::string address;
  std::string name;
  std::string kind;
  bool online = false;
  bool asks = false;
  std::string runner_label;
  std::optional<std::string> moved_to;
  std::optional<std::string> moved_from;
  friend bool operator==(const BusDirEntry&, const BusDirEntry&) = default;
};

struct SessionTypeInput {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> program;
  std::optional<std::vector<std::string>> args;
  std::optional<std::vector<std::string>> resume_args;
  bool enabled = false;
  friend bool operator==(const SessionTypeInput&, const SessionTypeInput&) = default;
};

struct MoveMailbox {
  std::string address;
  std::string runner;
  friend bool operator==(const MoveMailbox&, const MoveMailbox&) = default;
};

struct MoveManifest {
  std::uint64_t bytes = 0;
  std::string sha256;
  friend bool operator==(const MoveManifest&, const MoveManifest&) = default;
};

struct DropLoss {
  std::optional<std::uint32_t> dirty;
  std::optional<std::uint32_t> ahead;
  std::optional<std::uint32_t> stash;
  std::optional<std::uint64_t> outside_git;
  friend bool operator==(const DropLoss&, const DropLoss&) = default;
};

namespace file_part {
struct Index {
  std::uint32_t from = 0;
  friend bool operator==(const Index&, const Index&) = default;
};
struct Section {
  std::uint32_t n = 0;
  std::uint32_t from = 0;
  friend bool operator==(const Section&, const Section&) = default;
};
struct Source {
  std::uint32_t from = 0;
  friend bool operator==(const Source&, const Source&) = default;
};
}  // namespace file_part
using FilePart = std::variant<file_part::Index, file_part::Section, file_part::Source>;

namespace bus_join_state {
struct Pending {
  std::uint64_t expires_at_ms = 0;
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Approved {
  friend bool operator==(const Approved&, const Approved&) = default;
};
struct Denied {
  friend bool operator==(const Denied&, const Denied&) = default;
};
}  // namespace bus_join_state
using BusJoinState = std::variant<bus_join_state::Pending, bus_join_state::Approved, bus_join_state::Denied>;

namespace bus_link_outcome {
struct Delivered {
  friend bool operator==(const Delivered&, const Delivered&) = default;
};
struct Queued {
  std::optional<std::uint64_t> expires_at_ms;
  friend bool operator==(const Queued&, const Queued&) = default;
};
struct Asked {
  friend bool operator==(const Asked&, const Asked&) = default;
};
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
struct Denied {
  std::string reason;
  friend bool operator==(const Denied&, const Denied&) = default;
};
struct Refused {
  std::string reason;
  std::optional<std::string> moved_to;
  std::optional<std::uint64_t> retry_after_ms;
  friend bool operator==(const Refused&, const Refused&) = default;
};
struct Unreachable {
  friend bool operator==(const Unreachable&, const Unreachable&) = default;
};
}  // namespace bus_link_outcome
using BusLinkOutcome = std::variant<bus_link_outcome::Delivered, bus_link_outcome::Queued, bus_link_outcome::Asked, bus_link_outcome::Unknown, bus_link_outcome::Denied, bus_link_outcome::Refused, bus_link_outcome::Unreachable>;

namespace move_side {
struct Source {
  wire::Uuid session_id;
  friend bool operator==(const Source&, const Source&) = default;
};
struct Target {
  std::string conversation;
  std::optional<std::string> agent;
  std::optional<std::string> folder;
  std::optional<MoveMailbox> mailbox;
  friend bool operator==(const Target&, const Target&) = default;
};
}  // namespace move_side
using MoveSide = std::variant<move_side::Source, move_side::Target>;

namespace maintainer_task {
struct StoneSetup {
  std::string stone;
  friend bool operator==(const StoneSetup&, const StoneSetup&) = default;
};
}  // namespace maintainer_task
using MaintainerTask = std::variant<maintainer_task::StoneSetup>;

}  // namespace brisel::protocol

namespace brisel {

template <>
struct wire::Declared<protocol::RuleAction> {
  static constexpr std::string_view name = "RuleAction";
  static constexpr std::array<std::string_view, 3> texts{"allow", "ask", "deny"};
};

template <>
struct wire::Declared<protocol::Level> {
  static constexpr std::string_view name = "Level";
  static constexpr std::array<std::string_view, 4> texts{"lo", "norm", "hi", "urg"};
  // Read from a string only; every unknown text is norm.
  static constexpr bool string_only = true;
  static constexpr protocol::Level fallback = protocol::Level::norm;
};

template <>
struct wire::Declared<protocol::PanePlace> {
  static constexpr std::string_view name = "PanePlace";
  static constexpr std::array<std::string_view, 5> texts{"right", "left", "up", "down", "none"};
  // Read from a string only; every unknown text is none.
  static constexpr bool string_only = true;
  static constexpr protocol::PanePlace fallback = protocol::PanePlace::none_;
};

template <>
struct wire::Declared<protocol::FileMode> {
  static constexpr std::string_view name = "FileMode";
  static constexpr std::array<std::string_view, 2> texts{"tail", "watch"};
};

template <>
struct wire::Declared<protocol::ViewKind> {
  static constexpr std::string_view name = "ViewKind";
  static constexpr std::array<std::string_view, 2> texts{"cli", "browser"};
};

template <>
struct wire::Declared<protocol::ViewAccess> {
  static constexpr std::string_view name = "ViewAccess";
  static constexpr std::array<std::string_view, 2> texts{"rw", "ro"};
};

template <>
struct wire::Declared<protocol::AskDecision> {
  static constexpr std::string_view name = "AskDecision";
  static constexpr std::array<std::string_view, 5> texts{"deny", "once", "always_allow", "always_deny", "not_opened"};
};

template <>
struct wire::Declared<protocol::StoneChannel> {
  static constexpr std::string_view name = "StoneChannel";
  static constexpr std::array<std::string_view, 2> texts{"beta", "prod"};
};

template <>
struct wire::Declared<protocol::RestoreMode> {
  static constexpr std::string_view name = "RestoreMode";
  static constexpr std::array<std::string_view, 4> texts{"resume", "anyway", "fork", "dismiss"};
};

template <>
struct wire::Declared<protocol::DepotRulesMode> {
  static constexpr std::string_view name = "DepotRulesMode";
  static constexpr std::array<std::string_view, 2> texts{"standard", "ask"};
};

template <>
struct wire::Declared<protocol::DepotMailboxStep> {
  static constexpr std::string_view name = "DepotMailboxStep";
  static constexpr std::array<std::string_view, 2> texts{"ask", "commit"};
};

template <>
struct wire::Declared<protocol::RunAction> {
  static constexpr std::string_view name = "RunAction";
  static constexpr std::array<std::string_view, 1> texts{"restart_runner"};
};

template <>
struct wire::Declared<protocol::MoveState> {
  static constexpr std::string_view name = "MoveState";
  static constexpr std::array<std::string_view, 13> texts{"stopping", "stopped", "sending", "released", "done", "restored", "unknown", "receiving", "prepared", "started", "discarded", "start_failed", "unrecognized"};
  // Unknown texts read as unrecognized.
  static constexpr protocol::MoveState fallback = protocol::MoveState::unrecognized;
};

template <>
struct wire::Declared<protocol::BusProposalOpen> {
  static constexpr std::string_view name = "BusProposalOpen";
  static constexpr auto members = wire::Fields{
      wire::field("from", &protocol::BusProposalOpen::from),
      wire::field("to", &protocol::BusProposalOpen::to),
      wire::field("now_key", &protocol::BusProposalOpen::now_key),
      wire::field("max_level", &protocol::BusProposalOpen::max_level, wire::defaulted, wire::skip_none),
  };
};

template <>
struct wire::Declared<protocol::Proposed> {
  static constexpr std::string_view name = "Proposed";
  static constexpr auto members = wire::Fields{
      wire::field("from", &protocol::Proposed::from),
      wire::field("to", &protocol::Proposed::to),
      wire::field("max_level", &protocol::Proposed::max_level, wire::defaulted, wire::skip_none),
  };
};

template <>
struct wire::Declared<protocol::BusRuleInput> {
  static constexpr std::string_view name = "BusRuleInput";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::BusRuleInput::id, wire::defaulted, wire::skip_none),
      wire::field("from", &protocol::BusRuleInput::from),
      wire::field("to", &protocol::BusRuleInput::to),
      wire::field("action", &protocol::BusRuleInput::action),
      wire::field("max_level", &protocol::BusRuleInput::max_level, wire::defaulted, wire::skip_none),
  };
};

// No member is required: what a consent leaves out reads as off, 0 or empty.
template <>
struct wire::Declared<protocol::AgentConsent> {
  static constexpr std::string_view name = "AgentConsent";
  static constexpr auto members = wire::Fields{
      wire::field("on", &protocol::AgentConsent::on, wire::defaulted),
      wire::field("at_ms", &protocol::AgentConsent::at_ms, wire::defaulted),
      wire::field("scope", &protocol::AgentConsent::scope, wire::defaulted),
      wire::field("text_version", &protocol::AgentConsent::text_version, wire::defaulted),
      wire::field("by", &protocol::AgentConsent::by, wire::defaulted),
  };
};

template <>
struct wire::Declared<protocol::BusGates> {
  static constexpr std::string_view name = "BusGates";
  static constexpr auto members = wire::Fields{
      wire::field("internal", &protocol::BusGates::internal),
      wire::field("internal_stone", &protocol::BusGates::internal_stone),
      wire::field("outbound", &protocol::BusGates::outbound),
      wire::field("inbound", &protocol::BusGates::inbound),
      wire::field("inbound_stone", &protocol::BusGates::inbound_stone),
      wire::field("stone_internal", &protocol::BusGates::stone_internal, wire::defaults_to(protocol::RuleAction::ask)),
      wire::field("stone_outbound", &protocol::BusGates::stone_outbound, wire::defaults_to(protocol::RuleAction::deny)),
      wire::field("inbound_from_stone", &protocol::BusGates::inbound_from_stone, wire::defaults_to(protocol::RuleAction::ask)),
  };
};

template <>
struct wire::Declared<protocol::Chain> {
  static constexpr std::string_view name = "BusChain";
  static constexpr auto members = wire::Fields{
      wire::field("via", &protocol::Chain::via, wire::defaulted),
      wire::field("counted", &protocol::Chain::counted, wire::defaulted),
      wire::field("cut", &protocol::Chain::cut, wire::defaulted, wire::skip_false),
      wire::field("provider", &protocol::Chain::provider, wire::defaulted, wire::skip_none),
  };
};

template <>
struct wire::Declared<protocol::BusDirEntry> {
  static constexpr std::string_view name = "BusDirEntry";
  static constexpr auto members = wire::Fields{
      wire::field("address", &protocol::BusDirEntry::address),
      wire::field("name", &protocol::BusDirEntry::name),
      wire::field("kind", &protocol::BusDirEntry::kind),
      wire::field("online", &protocol::BusDirEntry::online),
      wire::field("asks", &protocol::BusDirEntry::asks, wire::defaulted),
      wire::field("runner_label", &protocol::BusDirEntry::runner_label, wire::defaulted),
      wire::field("moved_to", &protocol::BusDirEntry::moved_to, wire::defaulted),
      wire::field("moved_from", &protocol::BusDirEntry::moved_from, wire::defaulted),
  };
};

template <>
struct wire::Declared<protocol::SessionTypeInput> {
  static constexpr std::string_view name = "SessionTypeInput";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::SessionTypeInput::id),
      wire::field("label", &protocol::SessionTypeInput::label, wire::defaulted, wire::skip_none),
      wire::field("program", &protocol::SessionTypeInput::program, wire::defaulted, wire::skip_none),
      wire::field("args", &protocol::SessionTypeInput::args, wire::defaulted, wire::skip_none),
      wire::field("resume_args", &protocol::SessionTypeInput::resume_args, wire::defaulted, wire::skip_none),
      wire::field("enabled", &protocol::SessionTypeInput::enabled),
  };
};

template <>
struct wire::Declared<protocol::MoveMailbox> {
  static constexpr std::string_view name = "MoveMailbox";
  static constexpr auto members = wire::Fields{
      wire::field("address", &protocol::MoveMailbox::address),
      wire::field("runner", &protocol::MoveMailbox::runner, wire::defaulted),
  };
};

template <>
struct wire::Declared<protocol::MoveManifest> {
  static constexpr std::string_view name = "MoveManifest";
  static constexpr auto members = wire::Fields{
      wire::field("bytes", &protocol::MoveManifest::bytes),
      wire::field("sha256", &protocol::MoveManifest::sha256),
  };
};

template <>
struct wire::Declared<protocol::DropLoss> {
  static constexpr std::string_view name = "DropLoss";
  static constexpr auto members = wire::Fields{
      wire::field("dirty", &protocol::DropLoss::dirty, wire::defaulted, wire::skip_none),
      wire::field("ahead", &protocol::DropLoss::ahead, wire::defaulted, wire::skip_none),
      wire::field("stash", &protocol::DropLoss::stash, wire::defaulted, wire::skip_none),
      wire::field("outside_git", &protocol::DropLoss::outside_git, wire::defaulted, wire::skip_none),
  };
};

template <>
struct wire::Declared<protocol::file_part::Index> {
  static constexpr std::string_view name = "Index";
  static constexpr auto members = wire::Fields{
      wire::field("from", &protocol::file_part::Index::from, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::file_part::Section> {
  static constexpr std::string_view name = "Section";
  static constexpr auto members = wire::Fields{
      wire::field("n", &protocol::file_part::Section::n),
      wire::field("from", &protocol::file_part::Section::from, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::file_part::Source> {
  static constexpr std::string_view name = "Source";
  static constexpr auto members = wire::Fields{
      wire::field("from", &protocol::file_part::Source::from, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::FilePart> {
  static constexpr std::string_view name = "FilePart";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 3> tags{"index", "section", "source"};
  static constexpr bool numeric_tags = true;
};

template <>
struct wire::Declared<protocol::bus_join_state::Pending> {
  static constexpr std::string_view name = "Pending";
  static constexpr auto members = wire::Fields{
      wire::field("expires_at_ms", &protocol::bus_join_state::Pending::expires_at_ms),
  };
};
template <>
struct wire::Declared<protocol::bus_join_state::Approved> {
  static constexpr std::string_view name = "Approved";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_join_state::Denied> {
  static constexpr std::string_view name = "Denied";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::BusJoinState> {
  static constexpr std::string_view name = "BusJoinState";
  static constexpr std::string_view tag = "state";
  static constexpr std::array<std::string_view, 3> tags{"pending", "approved", "denied"};
  static constexpr bool numeric_tags = true;
};

template <>
struct wire::Declared<protocol::bus_link_outcome::Delivered> {
  static constexpr std::string_view name = "Delivered";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_link_outcome::Queued> {
  static constexpr std::string_view name = "Queued";
  static constexpr auto members = wire::Fields{
      wire::field("expires_at_ms", &protocol::bus_link_outcome::Queued::expires_at_ms, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_link_outcome::Asked> {
  static constexpr std::string_view name = "Asked";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_link_outcome::Unknown> {
  static constexpr std::string_view name = "Unknown";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_link_outcome::Denied> {
  static constexpr std::string_view name = "Denied";
  static constexpr auto members = wire::Fields{
      wire::field("reason", &protocol::bus_link_outcome::Denied::reason),
  };
};
template <>
struct wire::Declared<protocol::bus_link_outcome::Refused> {
  static constexpr std::string_view name = "Refused";
  static constexpr auto members = wire::Fields{
      wire::field("reason", &protocol::bus_link_outcome::Refused::reason),
      wire::field("moved_to", &protocol::bus_link_outcome::Refused::moved_to, wire::defaulted, wire::skip_none),
      wire::field("retry_after_ms", &protocol::bus_link_outcome::Refused::retry_after_ms, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_link_outcome::Unreachable> {
  static constexpr std::string_view name = "Unreachable";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::BusLinkOutcome> {
  static constexpr std::string_view name = "BusLinkOutcome";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 7> tags{"delivered", "queued", "asked", "unknown", "denied", "refused", "unreachable"};
};

template <>
struct wire::Declared<protocol::move_side::Source> {
  static constexpr std::string_view name = "Source";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::move_side::Source::session_id),
  };
};
template <>
struct wire::Declared<protocol::move_side::Target> {
  static constexpr std::string_view name = "Target";
  static constexpr auto members = wire::Fields{
      wire::field("conversation", &protocol::move_side::Target::conversation),
      wire::field("agent", &protocol::move_side::Target::agent, wire::defaulted, wire::skip_none),
      wire::field("folder", &protocol::move_side::Target::folder, wire::defaulted, wire::skip_none),
      wire::field("mailbox", &protocol::move_side::Target::mailbox, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::MoveSide> {
  static constexpr std::string_view name = "MoveSide";
  static constexpr std::string_view tag = "side";
  static constexpr std::array<std::string_view, 2> tags{"source", "target"};
};

template <>
struct wire::Declared<protocol::maintainer_task::StoneSetup> {
  static constexpr std::string_view name = "StoneSetup";
  static constexpr auto members = wire::Fields{
      wire::field("stone", &protocol::maintainer_task::StoneSetup::stone),
  };
};
template <>
struct wire::Declared<protocol::MaintainerTask> {
  static constexpr std::string_view name = "MaintainerTask";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 1> tags{"stone_setup"};
};

template <>
struct wire::Declared<protocol::SessionState> {
  static constexpr std::string_view name = "SessionState";
  static constexpr std::array<std::string_view, 6> texts{"working", "active", "waiting", "running", "dead", "unknown"};
  static constexpr protocol::SessionState fallback = protocol::SessionState::unknown;
};
template <>
struct wire::Declared<protocol::LastState> {
  static constexpr std::string_view name = "LastState";
  static constexpr std::array<std::string_view, 5> texts{"done", "failed", "dead", "idle", "unknown"};
  static constexpr protocol::LastState fallback = protocol::LastState::unknown;
};
template <>
struct wire::Declared<protocol::TextFormat> {
  static constexpr std::string_view name = "TextFormat";
  static constexpr std::array<std::string_view, 3> texts{"text", "markdown", "html"};
};
template <>
struct wire::Declared<protocol::FileState> {
  static constexpr std::string_view name = "FileState";
  static constexpr std::array<std::string_view, 6> texts{"ok", "gone", "too_large", "binary", "refused", "no_answer"};
};
template <>
struct wire::Declared<protocol::DenialDirection> {
  static constexpr std::string_view name = "DenialDirection";
  static constexpr std::array<std::string_view, 3> texts{"internal", "outbound", "inbound"};
};

namespace protocol::detail {
// An enumeration of texts that also reads its position number.
template <class E>
struct PositionalEnumCodec {
  static Status<> read(wire::ValueRef v, E& out, wire::ReadCtx) {
    using wire::Kind;
    constexpr std::size_t n = wire::Declared<E>::texts.size();
    switch (v.kind()) {
      case Kind::string: return wire::detail::enum_from_text(v.as_string(), out);
      case Kind::uinteger:
        if (v.as_uint() < n) {
          out = static_cast<E>(v.as_uint());
          return Ok{};
        }
        if constexpr (requires { wire::Declared<E>::fallback; }) {
          out = wire::Declared<E>::fallback;
          return Ok{};
        } else {
          return err(wire::errors::invalid_value(v, "variant index 0 <= i < " + std::to_string(n)));
        }
      case Kind::map: {
        if (v.size() != 1) return err(wire::errors::invalid_value_text("map", "map with a single key"));
        auto m = v.map_begin();
        if (auto r = wire::detail::enum_from_text(m.name(), out); !r) return r;
        wire::ValueRef inner = m.value();
        if (inner.kind() == Kind::null || (inner.kind() == Kind::map && inner.size() == 0)) return Ok{};
        return err(wire::errors::invalid_type(inner, "unit"));
      }
      default: return err(wire::errors::invalid_type(v, "variant identifier"));
    }
  }
  static void write(wire::Writer& w, E v) { w.string(wire::Declared<E>::texts[static_cast<std::size_t>(v)]); }
};
}  // namespace protocol::detail

template <>
struct wire::Codec<protocol::SessionState> : protocol::detail::PositionalEnumCodec<protocol::SessionState> {};
template <>
struct wire::Codec<protocol::LastState> : protocol::detail::PositionalEnumCodec<protocol::LastState> {};
template <>
struct wire::Codec<protocol::TextFormat> : protocol::detail::PositionalEnumCodec<protocol::TextFormat> {};
template <>
struct wire::Codec<protocol::FileState> : protocol::detail::PositionalEnumCodec<protocol::FileState> {};
template <>
struct wire::Codec<protocol::DenialDirection> : protocol::detail::PositionalEnumCodec<protocol::DenialDirection> {};

// A signed 32-bit number (an exit code).
template <>
struct wire::Codec<std::int32_t> {
  static Status<> read(ValueRef v, std::int32_t& out, ReadCtx);
  static void write(Writer& w, std::int32_t v) { w.sinteger(v); }
};

// Null reads as "present without a value", absence as "left out".
template <class T>
struct wire::Codec<protocol::Nullable<T>> {
  static Status<> read(ValueRef v, protocol::Nullable<T>& out, ReadCtx ctx) {
    auto& inner = out.emplace();
    if (v.kind() == Kind::null) return Ok{};
    return Codec<T>::read(v, inner.emplace(), ctx);
  }
  static void write(Writer& w, const protocol::Nullable<T>& v) {
    if (v && *v) {
      Codec<T>::write(w, **v);
    } else {
      w.null();
    }
  }
};

template <>
struct wire::Declared<protocol::Size> {
  static constexpr std::string_view name = "Size";
  static constexpr auto members = wire::Fields{
      wire::field("cols", &protocol::Size::cols),
      wire::field("rows", &protocol::Size::rows),
  };
};
template <>
struct wire::Declared<protocol::ViewInfo> {
  static constexpr std::string_view name = "ViewInfo";
  static constexpr auto members = wire::Fields{
      wire::field("view_id", &protocol::ViewInfo::view_id),
      wire::field("label", &protocol::ViewInfo::label),
      wire::field("kind", &protocol::ViewInfo::kind),
      wire::field("access", &protocol::ViewInfo::access),
      wire::field("size", &protocol::ViewInfo::size),
      wire::field("is_size_owner", &protocol::ViewInfo::is_size_owner),
  };
};
template <>
struct wire::Declared<protocol::HostKeyRecord> {
  static constexpr std::string_view name = "HostKeyRecord";
  static constexpr auto members = wire::Fields{
      wire::field("target", &protocol::HostKeyRecord::target),
      wire::field("fingerprint", &protocol::HostKeyRecord::fingerprint),
      wire::field("host", &protocol::HostKeyRecord::host),
      wire::field("since_ms", &protocol::HostKeyRecord::since_ms),
  };
};
template <>
struct wire::Declared<protocol::DropLeft> {
  static constexpr std::string_view name = "DropLeft";
  static constexpr auto members = wire::Fields{
      wire::field("count", &protocol::DropLeft::count),
      wire::field("path", &protocol::DropLeft::path),
  };
};

// kept for exactly "kept" (or 0), new for every other text or number.
template <>
struct wire::Codec<protocol::MailboxChoice> {
  static Status<> read(ValueRef v, protocol::MailboxChoice& out, ReadCtx ctx);
  static void write(Writer& w, protocol::MailboxChoice v);
};

}  // namespace brisel
