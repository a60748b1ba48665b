#pragma once
// ControlEvent: what the hub tells its control sessions, a JSON object tagged
// by "ev" and sent as one frame of tag 17. The hub writes these events and
// never reads them; the reader serves the tests and tools.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hub/records/control_hello.hpp"
#include "protocol/depot.hpp"
#include "protocol/replies.hpp"

namespace brisel::hub {

// Where "unrecognized" stands in a list below, it is the readers' catch-all.
enum class NoApps : std::uint8_t { no_dial_in, edge_stays, listen_elsewhere, accounts_off, other };
enum class BusDecisionRefusal : std::uint8_t {
  view_only, not_this_machine, unknown_or_expired, from_config, write_failed, off, unrecognized };
enum class ForgetRefusal : std::uint8_t { view_only, online, configured, unknown, write_failed };
enum class PendingOutcome : std::uint8_t { approved, denied, timed_out, canceled };
enum class MoveRejection : std::uint8_t {
  view_only, off, same_runner, folder_required, not_hub_leg, unencrypted, offline, move_in_progress,
  too_many_moves, no_answer, refused, unrecognized };
enum class MoveOutcome : std::uint8_t { started, start_failed, restored, unknown, unrecognized };
enum class DropChance : std::uint8_t { ready, offline, unconfirmed, outdated, unrecognized };
enum class DropRejection : std::uint8_t {
  view_only, expired, not_yours, offline, outdated, no_answer, refused, off, busy, unrecognized };
// The depot operation an event is about.
enum class DepotKind : std::uint8_t { backup, restore, list, template_, unrecognized };
enum class DepotOutcome : std::uint8_t { done, failed, unrecognized };
// Why the hub rejected or failed a depot operation.
enum class DepotReason : std::uint8_t {
  view_only, off, not_hub_leg, unencrypted, offline, busy, unknown_snapshot, too_large, depot_full, no_space,
  no_answer, corrupt, refused, internal, unrecognized };
enum class UserRejection : std::uint8_t {
  view_only, unknown_user, user_exists, bad_name, password_too_short, password_too_long, last_full,
  write_failed, off, unrecognized };
enum class DeviceRejection : std::uint8_t { unknown_device, not_a_device, write_failed, off, unrecognized };
enum class AccessOutcome : std::uint8_t {
  allowed, denied, expired, cancelled, replaced, device_limit, unrecognized };
enum class AccessRejection : std::uint8_t {
  view_only, unknown_request, unknown_user, write_failed, off, unrecognized };
// A runner named in the hub's configuration, or one that dials in.
enum class RunnerKind : std::uint8_t { configured, dial_in };
enum class PairingKind : std::uint8_t { runner, client };
// The hub's own progress of a move between two runners.
enum class MovePhase : std::uint8_t {
  stopping, sending, starting, calling_off, asking, waiting_for_source, waiting_for_target, unrecognized };
// How a device was let in.
enum class DeviceVia : std::uint8_t { password, request, unrecognized };
// Who approved a runner for the hub's bus.
enum class ApprovedSource : std::uint8_t { config, app, unrecognized };

// One runner the hub knows.
struct RunnerListing {
  std::string id;
  std::string label;
  std::string provider_id;
  std::string addr;
  bool online = false;
  RunnerKind kind = RunnerKind::configured;
  std::string version;
  bool connecting = false;
  bool depot = false;
  std::string name;
  std::optional<std::uint32_t> pairing_locked_after;
  friend bool operator==(const RunnerListing&, const RunnerListing&) = default;
};

// One waiting pairing request.
struct PairingRequestListing {
  std::string req_id;
  std::string id;
  std::string peer;
  std::string hostname;
  std::string platform;
  std::string code;
  PairingKind kind = PairingKind::runner;
  std::optional<std::uint32_t> locked_after;
  friend bool operator==(const PairingRequestListing&, const PairingRequestListing&) = default;
};

// One move between runners under way.
struct MoveProgress {
  protocol::MoveId move_id{};
  std::string from;
  protocol::SessionId session_id{};
  std::string to;
  MovePhase phase = MovePhase::stopping;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool yours = false;
  friend bool operator==(const MoveProgress&, const MoveProgress&) = default;
};

// How far a depot operation has come.
struct DepotProgress {
  protocol::DepotId depot_id{};
  DepotKind kind = DepotKind::backup;
  std::string runner;
  std::optional<protocol::SessionId> session_id;
  protocol::DepotId snapshot{};
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<std::string> tag;
  friend bool operator==(const DepotProgress&, const DepotProgress&) = default;
};

// One archive the depot store keeps.
struct DepotStoredListing {
  protocol::DepotId id{};
  std::string runner;
  std::optional<std::string> provider_id;
  std::uint64_t bytes = 0;
  std::uint64_t stored_ms = 0;
  protocol::DepotSummary summary;
  friend bool operator==(const DepotStoredListing&, const DepotStoredListing&) = default;
};

struct UserListing {
  std::string name;
  UserRole role = UserRole::full;
  bool has_password = false;
  friend bool operator==(const UserListing&, const UserListing&) = default;
};

struct DeviceListing {
  std::string id;
  std::string name;
  std::string user;
  DeviceVia via = DeviceVia::password;
  std::uint64_t created = 0;
  std::string from;
  std::optional<std::uint64_t> last_seen;
  bool this_device = false;  // "this": the device of the asking leg
  friend bool operator==(const DeviceListing&, const DeviceListing&) = default;
};

struct FailedLoginListing {
  std::string from;
  std::uint64_t count = 0;
  std::uint64_t last = 0;
  std::string device_name;
  friend bool operator==(const FailedLoginListing&, const FailedLoginListing&) = default;
};

// Why a change of the hub's exposure was refused; tagged by "reason".
namespace exposure_refusal {
struct Stale {
  std::uint64_t current = 0;
  friend bool operator==(const Stale&, const Stale&) = default;
};
struct Corrupt {
  friend bool operator==(const Corrupt&, const Corrupt&) = default;
};
struct BindFailed {
  std::string msg;
  friend bool operator==(const BindFailed&, const BindFailed&) = default;
};
struct NotLoopback {
  friend bool operator==(const NotLoopback&, const NotLoopback&) = default;
};
struct ForeignHub {
  friend bool operator==(const ForeignHub&, const ForeignHub&) = default;
};
struct ViewOnly {
  friend bool operator==(const ViewOnly&, const ViewOnly&) = default;
};
struct Off {
  friend bool operator==(const Off&, const Off&) = default;
};
}  // namespace exposure_refusal
using ExposureRefusal =
    std::variant<exposure_refusal::Stale, exposure_refusal::Corrupt, exposure_refusal::BindFailed,
                 exposure_refusal::NotLoopback, exposure_refusal::ForeignHub, exposure_refusal::ViewOnly,
                 exposure_refusal::Off>;

// The space a depot operation needs and the limit it met.
struct DepotSizes {
  std::uint64_t need = 0;
  std::uint64_t limit = 0;
  friend bool operator==(const DepotSizes&, const DepotSizes&) = default;
};

// What a depot restore put back.
struct RestoreOutcome {
  std::string folder;
  bool fork = false;
  bool memory_kept = false;
  bool mailbox_kept = false;
  std::vector<std::string> warnings;
  friend bool operator==(const RestoreOutcome&, const RestoreOutcome&) = default;
};

// The hub's name as operator apps see it.
struct NameRecord {
  std::string name;
  std::string name_default;
  bool name_custom = false;
  bool renamable = false;
  friend bool operator==(const NameRecord&, const NameRecord&) = default;
};

// A runner that asked to join the hub's bus and waits.
struct BusPendingRunner {
  std::string id;
  std::uint64_t expires_at_ms = 0;
  friend bool operator==(const BusPendingRunner&, const BusPendingRunner&) = default;
};
// A runner allowed on the hub's bus.
struct BusApprovedRunner {
  std::string id;
  ApprovedSource source = ApprovedSource::config;
  std::optional<std::uint64_t> at_ms;
  bool online = false;
  friend bool operator==(const BusApprovedRunner&, const BusApprovedRunner&) = default;
};
// The runners of the hub's bus.
struct BusRunnerStandings {
  std::vector<BusPendingRunner> pending;
  std::vector<BusApprovedRunner> approved;
  friend bool operator==(const BusRunnerStandings&, const BusRunnerStandings&) = default;
};

namespace control_event {
struct Snapshot {
  std::vector<RunnerListing> runners;
  std::vector<PairingRequestListing> pending;
  std::vector<hub::MoveProgress> moves;
  std::optional<BusRunnerStandings> bus_runners;
  std::optional<NameRecord> hub;
  std::optional<std::string> hub_version;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
struct HubRenamed {
  NameRecord hub;
  friend bool operator==(const HubRenamed&, const HubRenamed&) = default;
};
struct HubNameRejected {
  std::string code;
  std::optional<std::uint32_t> max;
  friend bool operator==(const HubNameRejected&, const HubNameRejected&) = default;
};
struct Workspace {
  std::string owner;
  std::string name;
  std::uint64_t version = 0;
  std::string workspace;
  friend bool operator==(const Workspace&, const Workspace&) = default;
};
struct HubExposure {
  std::optional<std::string> hub_id;
  std::uint64_t version = 0;
  bool allow_remote_runners = false;
  bool advertise = false;
  bool persisted = false;
  std::optional<std::string> hub_key;
  std::optional<NoApps> no_apps;
  friend bool operator==(const HubExposure&, const HubExposure&) = default;
};
struct HubExposureRejected {
  ExposureRefusal reason;
  friend bool operator==(const HubExposureRejected&, const HubExposureRejected&) = default;
};
struct BusRunners {
  BusRunnerStandings list;
  friend bool operator==(const BusRunners&, const BusRunners&) = default;
};
struct BusDecisionRejected {
  std::string id;
  BusDecisionRefusal reason = BusDecisionRefusal::unrecognized;
  friend bool operator==(const BusDecisionRejected&, const BusDecisionRejected&) = default;
};
struct BusDecisionDone {
  std::string id;
  friend bool operator==(const BusDecisionDone&, const BusDecisionDone&) = default;
};
struct RunnerAdded {
  RunnerListing runner;
  friend bool operator==(const RunnerAdded&, const RunnerAdded&) = default;
};
struct RunnerRemoved {
  std::string id;
  friend bool operator==(const RunnerRemoved&, const RunnerRemoved&) = default;
};
struct RunnerOnline {
  std::string id;
  friend bool operator==(const RunnerOnline&, const RunnerOnline&) = default;
};
struct RunnerOffline {
  std::string id;
  friend bool operator==(const RunnerOffline&, const RunnerOffline&) = default;
};
struct RunnerRenamed {
  std::string id;
  std::string name;
  friend bool operator==(const RunnerRenamed&, const RunnerRenamed&) = default;
};
struct RunnerPairingLocked {
  std::string id;
  std::uint32_t after = 0;
  friend bool operator==(const RunnerPairingLocked&, const RunnerPairingLocked&) = default;
};
struct RunnerForgetRejected {
  std::string id;
  ForgetRefusal reason = ForgetRefusal::unknown;
  friend bool operator==(const RunnerForgetRejected&, const RunnerForgetRejected&) = default;
};
struct PendingAdded {
  PairingRequestListing pending;
  friend bool operator==(const PendingAdded&, const PendingAdded&) = default;
};
struct PendingResolved {
  std::string req_id;
  PendingOutcome outcome = PendingOutcome::approved;
  friend bool operator==(const PendingResolved&, const PendingResolved&) = default;
};
struct MoveAccepted {
  std::string from;
  protocol::SessionId session_id{};
  protocol::MoveId move_id{};
  std::vector<protocol::MoveWarning> warnings;
  friend bool operator==(const MoveAccepted&, const MoveAccepted&) = default;
};
struct MoveRejected {
  std::string from;
  protocol::SessionId session_id{};
  MoveRejection reason = MoveRejection::unrecognized;
  std::vector<protocol::MoveRefusal> refusals;
  friend bool operator==(const MoveRejected&, const MoveRejected&) = default;
};
struct MoveProgress {
  hub::MoveProgress progress;
  friend bool operator==(const MoveProgress&, const MoveProgress&) = default;
};
struct MoveResult {
  protocol::MoveId move_id{};
  std::string from;
  protocol::SessionId session_id{};
  std::string to;
  MoveOutcome outcome = MoveOutcome::unrecognized;
  std::optional<protocol::SessionId> new_session_id;
  std::vector<protocol::MoveRefusal> refusals;
  std::optional<std::string> source_copy;
  friend bool operator==(const MoveResult&, const MoveResult&) = default;
};
struct MoveFolder {
  std::string from;
  protocol::SessionId session_id{};
  std::string to;
  std::optional<std::string> folder;
  friend bool operator==(const MoveFolder&, const MoveFolder&) = default;
};
struct MoveDropOffer {
  protocol::MoveId move_id{};
  std::string runner;
  std::string folder;
  DropChance chance = DropChance::unrecognized;
  friend bool operator==(const MoveDropOffer&, const MoveDropOffer&) = default;
};
struct MoveDropChecked {
  protocol::MoveId move_id{};
  std::optional<protocol::DropLoss> loss;
  std::optional<std::string> synced;
  std::optional<std::string> worktrees;
  friend bool operator==(const MoveDropChecked&, const MoveDropChecked&) = default;
};
struct MoveDropStarted {
  protocol::MoveId move_id{};
  std::string runner;
  std::string folder;
  friend bool operator==(const MoveDropStarted&, const MoveDropStarted&) = default;
};
struct MoveDropFinished {
  protocol::MoveId move_id{};
  std::string runner;
  std::string folder;
  std::optional<protocol::DropLeft> left;
  friend bool operator==(const MoveDropFinished&, const MoveDropFinished&) = default;
};
struct MoveDropRefused {
  protocol::MoveId move_id{};
  DropRejection reason = DropRejection::unrecognized;
  std::optional<protocol::DropRefusal> refusal;
  friend bool operator==(const MoveDropRefused&, const MoveDropRefused&) = default;
};
struct DepotAccepted {
  protocol::DepotId depot_id{};
  DepotKind kind = DepotKind::unrecognized;
  std::string runner;
  std::optional<protocol::SessionId> session_id;
  friend bool operator==(const DepotAccepted&, const DepotAccepted&) = default;
};
struct DepotRejected {
  DepotKind kind = DepotKind::unrecognized;
  std::string runner;
  std::optional<protocol::SessionId> session_id;
  DepotReason reason = DepotReason::unrecognized;
  std::optional<protocol::DepotRefusal> refusal;
  std::optional<DepotSizes> sizes;
  friend bool operator==(const DepotRejected&, const DepotRejected&) = default;
};
struct DepotProgress {
  hub::DepotProgress progress;
  friend bool operator==(const DepotProgress&, const DepotProgress&) = default;
};
struct DepotResult {
  protocol::DepotId depot_id{};
  DepotKind kind = DepotKind::unrecognized;
  std::string runner;
  DepotOutcome outcome = DepotOutcome::unrecognized;
  std::optional<protocol::SessionId> session_id;
  std::optional<DepotReason> reason;
  std::optional<protocol::DepotRefusal> refusal;
  std::optional<DepotSizes> sizes;
  std::optional<RestoreOutcome> restored;
  std::vector<std::string> whole;
  std::uint64_t changed = 0;
  friend bool operator==(const DepotResult&, const DepotResult&) = default;
};
struct DepotTemplatePlaced {
  std::string runner;
  protocol::SessionId session_id{};
  std::string path;
  friend bool operator==(const DepotTemplatePlaced&, const DepotTemplatePlaced&) = default;
};
struct DepotListed {
  std::vector<DepotStoredListing> snapshots;
  std::optional<DepotListMark> next;
  friend bool operator==(const DepotListed&, const DepotListed&) = default;
};
struct Users {
  std::vector<UserListing> list;
  friend bool operator==(const Users&, const Users&) = default;
};
struct UserSaved {
  std::string name;
  friend bool operator==(const UserSaved&, const UserSaved&) = default;
};
struct UserRejected {
  std::string name;
  UserRejection reason = UserRejection::unrecognized;
  friend bool operator==(const UserRejected&, const UserRejected&) = default;
};
struct Devices {
  std::vector<DeviceListing> list;
  friend bool operator==(const Devices&, const Devices&) = default;
};
struct DevicesRevoked {
  std::vector<std::string> ids;
  friend bool operator==(const DevicesRevoked&, const DevicesRevoked&) = default;
};
struct DeviceRejected {
  std::string id;
  DeviceRejection reason = DeviceRejection::unrecognized;
  friend bool operator==(const DeviceRejected&, const DeviceRejected&) = default;
};
struct DeviceSignedIn {
  std::string name;
  std::string user;
  friend bool operator==(const DeviceSignedIn&, const DeviceSignedIn&) = default;
};
struct AccessRequested {
  std::string req_id;
  std::string computer;
  std::string address;
  std::uint64_t expires_at_ms = 0;
  friend bool operator==(const AccessRequested&, const AccessRequested&) = default;
};
struct AccessResolved {
  std::string req_id;
  AccessOutcome outcome = AccessOutcome::unrecognized;
  friend bool operator==(const AccessResolved&, const AccessResolved&) = default;
};
struct AccessRejected {
  std::string req_id;
  AccessRejection reason = AccessRejection::unrecognized;
  friend bool operator==(const AccessRejected&, const AccessRejected&) = default;
};
struct FailedLogins {
  std::vector<FailedLoginListing> list;
  std::uint64_t total = 0;
  std::uint64_t dropped = 0;
  friend bool operator==(const FailedLogins&, const FailedLogins&) = default;
};
}  // namespace control_event

using ControlEvent = std::variant<
    control_event::Snapshot, control_event::HubRenamed, control_event::HubNameRejected, control_event::Workspace,
    control_event::HubExposure, control_event::HubExposureRejected, control_event::BusRunners,
    control_event::BusDecisionRejected, control_event::BusDecisionDone, control_event::RunnerAdded,
    control_event::RunnerRemoved, control_event::RunnerOnline, control_event::RunnerOffline,
    control_event::RunnerRenamed, control_event::RunnerPairingLocked, control_event::RunnerForgetRejected,
    control_event::PendingAdded, control_event::PendingResolved, control_event::MoveAccepted,
    control_event::MoveRejected, control_event::MoveProgress, control_event::MoveResult, control_event::MoveFolder,
    control_event::MoveDropOffer, control_event::MoveDropChecked, control_event::MoveDropStarted,
    control_event::MoveDropFinished, control_event::MoveDropRefused, control_event::DepotAccepted,
    control_event::DepotRejected, control_event::DepotProgress, control_event::DepotResult,
    control_event::DepotTemplatePlaced, control_event::DepotListed, control_event::Users, control_event::UserSaved,
    control_event::UserRejected, control_event::Devices, control_event::DevicesRevoked,
    control_event::DeviceRejected, control_event::DeviceSignedIn, control_event::AccessRequested,
    control_event::AccessResolved, control_event::AccessRejected, control_event::FailedLogins>;

// The frame tag of a control event.
inline constexpr char kControlEventTag = 17;

// The compact JSON text of an event, "ev" first.
std::string write_control_event(const ControlEvent& e);
// The whole frame: the tag byte 17, then the event's JSON text.
std::string control_event_frame(const ControlEvent& e);
// Reads an event text back (operator apps and tests).
Result<ControlEvent> read_control_event(std::string_view text);
// The event's "ev" word.
std::string_view control_event_kind(const ControlEvent& e);

}  // namespace brisel::hub

namespace brisel {

#define BRISEL_TEXTS(E, ...)                                                     \
  template <>                                                                    \
  struct wire::Declared<hub::E> {                                                \
    static constexpr std::string_view name = #E;                                 \
    static constexpr auto texts = std::to_array<std::string_view>({__VA_ARGS__});                              \
  };
#define BRISEL_TEXTS_CATCH_ALL(E, ...)                                           \
  template <>                                                                    \
  struct wire::Declared<hub::E> {                                                \
    static constexpr std::string_view name = #E;                                 \
    static constexpr auto texts = std::to_array<std::string_view>({__VA_ARGS__});                              \
    static constexpr hub::E fallback = hub::E::unrecognized;                     \
  };
BRISEL_TEXTS(NoApps, "no_dial_in", "edge_stays", "listen_elsewhere", "accounts_off", "other")
BRISEL_TEXTS_CATCH_ALL(BusDecisionRefusal, "view_only", "not_this_machine", "unknown_or_expired",
                       "from_config", "write_failed", "off", "unrecognized")
BRISEL_TEXTS(ForgetRefusal, "view_only", "online", "configured", "unknown", "write_failed")
BRISEL_TEXTS(PendingOutcome, "approved", "denied", "timed_out", "canceled")
BRISEL_TEXTS_CATCH_ALL(MoveRejection, "view_only", "off", "same_runner", "folder_required",
                       "not_hub_leg", "unencrypted", "offline", "move_in_progress", "too_many_moves",
                       "no_answer", "refused", "unrecognized")
BRISEL_TEXTS_CATCH_ALL(MoveOutcome, "started", "start_failed", "restored", "unknown", "unrecognized")
BRISEL_TEXTS_CATCH_ALL(DropChance, "ready", "offline", "unconfirmed", "outdated", "unrecognized")
BRISEL_TEXTS_CATCH_ALL(DropRejection, "view_only", "expired", "not_yours", "offline", "outdated",
                       "no_answer", "refused", "off", "busy", "unrecognized")
BRISEL_TEXTS_CATCH_ALL(DepotKind, "backup", "restore", "list", "template", "unrecognized")
BRISEL_TEXTS_CATCH_ALL(DepotOutcome, "done", "failed", "unrecognized")
BRISEL_TEXTS_CATCH_ALL(DepotReason, "view_only", "off", "not_hub_leg", "unencrypted", "offline",
                       "busy", "unknown_snapshot", "too_large", "depot_full", "no_space", "no_answer",
                       "corrupt", "refused", "internal", "unrecognized")
BRISEL_TEXTS_CATCH_ALL(UserRejection, "view_only", "unknown_user", "user_exists", "bad_name",
                       "password_too_short", "password_too_long", "last_full", "write_failed", "off",
                       "unrecognized")
BRISEL_TEXTS_CATCH_ALL(DeviceRejection, "unknown_device", "not_a_device", "write_failed", "off",
                       "unrecognized")
BRISEL_TEXTS_CATCH_ALL(AccessOutcome, "allowed", "denied", "expired", "cancelled", "replaced",
                       "device_limit", "unrecognized")
BRISEL_TEXTS_CATCH_ALL(AccessRejection, "view_only", "unknown_request", "unknown_user", "write_failed",
                       "off", "unrecognized")
BRISEL_TEXTS(RunnerKind, "configured", "dial_in")
BRISEL_TEXTS(PairingKind, "runner", "client")
BRISEL_TEXTS_CATCH_ALL(MovePhase, "stopping", "sending", "starting", "calling_off", "asking",
                       "waiting_for_source", "waiting_for_target", "unrecognized")
BRISEL_TEXTS_CATCH_ALL(DeviceVia, "password", "request", "unrecognized")
BRISEL_TEXTS_CATCH_ALL(ApprovedSource, "config", "app", "unrecognized")
#undef BRISEL_TEXTS
#undef BRISEL_TEXTS_CATCH_ALL

// Members after the tag, in written order; "left out" rules read back as absent.
#define BRISEL_RECORD(T, N, ...)                                 \
  template <>                                                    \
  struct wire::Declared<T> {                                     \
    using S = T;                                                 \
    static constexpr std::string_view name = N;                  \
    static constexpr auto members = std::tuple{__VA_ARGS__};     \
  };
BRISEL_RECORD(hub::RunnerListing, "RunnerListing", wire::field("id", &S::id), wire::field("label", &S::label),
              wire::field("provider_id", &S::provider_id), wire::field("addr", &S::addr),
              wire::field("online", &S::online), wire::field("kind", &S::kind), wire::field("version", &S::version),
              wire::field("connecting", &S::connecting, wire::defaulted, wire::skip_false),
              wire::field("depot", &S::depot, wire::defaulted, wire::skip_false),
              wire::field("name", &S::name, wire::defaulted, wire::skip_empty),
              wire::field("pairing_locked_after", &S::pairing_locked_after, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::PairingRequestListing, "PairingRequestListing", wire::field("req_id", &S::req_id),
              wire::field("id", &S::id), wire::field("peer", &S::peer), wire::field("hostname", &S::hostname),
              wire::field("platform", &S::platform), wire::field("code", &S::code), wire::field("kind", &S::kind),
              wire::field("locked_after", &S::locked_after, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::MoveProgress, "MoveProgress", wire::field("move_id", &S::move_id), wire::field("from", &S::from),
              wire::field("session_id", &S::session_id), wire::field("to", &S::to), wire::field("phase", &S::phase),
              wire::field("done", &S::done), wire::field("total", &S::total), wire::field("yours", &S::yours))
BRISEL_RECORD(hub::DepotProgress, "DepotProgress", wire::field("depot_id", &S::depot_id),
              wire::field("kind", &S::kind), wire::field("runner", &S::runner),
              wire::field("session_id", &S::session_id, wire::defaulted, wire::skip_none),
              wire::field("snapshot", &S::snapshot), wire::field("done", &S::done), wire::field("total", &S::total),
              wire::field("tag", &S::tag, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::DepotStoredListing, "DepotStoredListing", wire::field("id", &S::id),
              wire::field("runner", &S::runner),
              wire::field("provider_id", &S::provider_id, wire::defaulted, wire::skip_none),
              wire::field("bytes", &S::bytes), wire::field("stored_ms", &S::stored_ms),
              wire::field("summary", &S::summary))
BRISEL_RECORD(hub::UserListing, "UserListing", wire::field("name", &S::name), wire::field("role", &S::role),
              wire::field("has_password", &S::has_password))
BRISEL_RECORD(hub::DeviceListing, "DeviceListing", wire::field("id", &S::id), wire::field("name", &S::name),
              wire::field("user", &S::user), wire::field("via", &S::via), wire::field("created", &S::created),
              wire::field("from", &S::from), wire::field("last_seen", &S::last_seen, wire::defaulted, wire::skip_none),
              wire::field("this", &S::this_device, wire::defaulted, wire::skip_false))
BRISEL_RECORD(hub::FailedLoginListing, "FailedLoginListing", wire::field("from", &S::from),
              wire::field("count", &S::count), wire::field("last", &S::last),
              wire::field("device_name", &S::device_name, wire::defaulted, wire::skip_empty))
BRISEL_RECORD(hub::exposure_refusal::Stale, "Stale", wire::field("current", &S::current))
BRISEL_RECORD(hub::exposure_refusal::Corrupt, "Corrupt")
BRISEL_RECORD(hub::exposure_refusal::BindFailed, "BindFailed", wire::field("msg", &S::msg))
BRISEL_RECORD(hub::exposure_refusal::NotLoopback, "NotLoopback")
BRISEL_RECORD(hub::exposure_refusal::ForeignHub, "ForeignHub")
BRISEL_RECORD(hub::exposure_refusal::ViewOnly, "ViewOnly")
BRISEL_RECORD(hub::exposure_refusal::Off, "Off")
BRISEL_RECORD(hub::DepotSizes, "DepotSizes", wire::field("need", &S::need), wire::field("limit", &S::limit))
BRISEL_RECORD(hub::RestoreOutcome, "RestoreOutcome", wire::field("folder", &S::folder),
              wire::field("fork", &S::fork, wire::defaulted, wire::skip_false),
              wire::field("memory_kept", &S::memory_kept, wire::defaulted, wire::skip_false),
              wire::field("mailbox_kept", &S::mailbox_kept, wire::defaulted, wire::skip_false),
              wire::field("warnings", &S::warnings, wire::defaulted, wire::skip_empty))
BRISEL_RECORD(hub::NameRecord, "NameRecord", wire::field("name", &S::name),
              wire::field("name_default", &S::name_default), wire::field("name_custom", &S::name_custom),
              wire::field("renamable", &S::renamable))
BRISEL_RECORD(hub::BusPendingRunner, "BusPendingRunner", wire::field("id", &S::id),
              wire::field("expires_at_ms", &S::expires_at_ms))
BRISEL_RECORD(hub::BusApprovedRunner, "BusApprovedRunner", wire::field("id", &S::id),
              wire::field("source", &S::source), wire::field("at_ms", &S::at_ms, wire::defaulted, wire::skip_none),
              wire::field("online", &S::online))
BRISEL_RECORD(hub::BusRunnerStandings, "BusRunnerStandings", wire::field("pending", &S::pending),
              wire::field("approved", &S::approved))

BRISEL_RECORD(hub::control_event::Snapshot, "Snapshot", wire::field("runners", &S::runners), wire::field("pending", &S::pending),
              wire::field("moves", &S::moves, wire::defaulted, wire::skip_empty),
              wire::field("bus_runners", &S::bus_runners, wire::defaulted, wire::skip_none),
              wire::field("hub", &S::hub, wire::defaulted, wire::skip_none),
              wire::field("hub_version", &S::hub_version, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::control_event::HubRenamed, "HubRenamed", wire::field("hub", &S::hub))
BRISEL_RECORD(hub::control_event::HubNameRejected, "HubNameRejected", wire::field("code", &S::code),
              wire::field("max", &S::max, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::control_event::Workspace, "Workspace", wire::field("owner", &S::owner), wire::field("name", &S::name),
              wire::field("version", &S::version), wire::field("workspace", &S::workspace))
BRISEL_RECORD(hub::control_event::HubExposure, "HubExposure", wire::field("hub_id", &S::hub_id, wire::defaulted, wire::skip_none),
              wire::field("version", &S::version), wire::field("allow_remote_runners", &S::allow_remote_runners),
              wire::field("advertise", &S::advertise), wire::field("persisted", &S::persisted),
              wire::field("hub_key", &S::hub_key, wire::defaulted, wire::skip_none),
              wire::field("no_apps", &S::no_apps, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::control_event::HubExposureRejected, "HubExposureRejected", wire::field("reason", &S::reason))
BRISEL_RECORD(hub::control_event::BusRunners, "BusRunners", wire::field("list", &S::list))
BRISEL_RECORD(hub::control_event::BusDecisionRejected, "BusDecisionRejected", wire::field("id", &S::id),
              wire::field("reason", &S::reason))
BRISEL_RECORD(hub::control_event::BusDecisionDone, "BusDecisionDone", wire::field("id", &S::id))
BRISEL_RECORD(hub::control_event::RunnerAdded, "RunnerAdded", wire::field("runner", &S::runner))
BRISEL_RECORD(hub::control_event::RunnerRemoved, "RunnerRemoved", wire::field("id", &S::id))
BRISEL_RECORD(hub::control_event::RunnerOnline, "RunnerOnline", wire::field("id", &S::id))
BRISEL_RECORD(hub::control_event::RunnerOffline, "RunnerOffline", wire::field("id", &S::id))
BRISEL_RECORD(hub::control_event::RunnerRenamed, "RunnerRenamed", wire::field("id", &S::id), wire::field("name", &S::name))
BRISEL_RECORD(hub::control_event::RunnerPairingLocked, "RunnerPairingLocked", wire::field("id", &S::id),
              wire::field("after", &S::after))
BRISEL_RECORD(hub::control_event::RunnerForgetRejected, "RunnerForgetRejected", wire::field("id", &S::id),
              wire::field("reason", &S::reason))
BRISEL_RECORD(hub::control_event::PendingAdded, "PendingAdded", wire::field("pending", &S::pending))
BRISEL_RECORD(hub::control_event::PendingResolved, "PendingResolved", wire::field("req_id", &S::req_id),
              wire::field("outcome", &S::outcome))
BRISEL_RECORD(hub::control_event::MoveAccepted, "MoveAccepted", wire::field("from", &S::from),
              wire::field("session_id", &S::session_id), wire::field("move_id", &S::move_id),
              wire::field("warnings", &S::warnings, wire::defaulted, wire::skip_empty))
BRISEL_RECORD(hub::control_event::MoveRejected, "MoveRejected", wire::field("from", &S::from),
              wire::field("session_id", &S::session_id), wire::field("reason", &S::reason),
              wire::field("refusals", &S::refusals, wire::defaulted, wire::skip_empty))
BRISEL_RECORD(hub::control_event::MoveProgress, "MoveProgress", wire::field("progress", &S::progress))
BRISEL_RECORD(hub::control_event::MoveResult, "MoveResult", wire::field("move_id", &S::move_id), wire::field("from", &S::from),
              wire::field("session_id", &S::session_id), wire::field("to", &S::to),
              wire::field("outcome", &S::outcome),
              wire::field("new_session_id", &S::new_session_id, wire::defaulted, wire::skip_none),
              wire::field("refusals", &S::refusals, wire::defaulted, wire::skip_empty),
              wire::field("source_copy", &S::source_copy, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::control_event::MoveFolder, "MoveFolder", wire::field("from", &S::from),
              wire::field("session_id", &S::session_id), wire::field("to", &S::to),
              wire::field("folder", &S::folder, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::control_event::MoveDropOffer, "MoveDropOffer", wire::field("move_id", &S::move_id),
              wire::field("runner", &S::runner), wire::field("folder", &S::folder), wire::field("chance", &S::chance))
BRISEL_RECORD(hub::control_event::MoveDropChecked, "MoveDropChecked", wire::field("move_id", &S::move_id),
              wire::field("loss", &S::loss, wire::defaulted, wire::skip_none),
              wire::field("synced", &S::synced, wire::defaulted, wire::skip_none),
              wire::field("worktrees", &S::worktrees, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::control_event::MoveDropStarted, "MoveDropStarted", wire::field("move_id", &S::move_id),
              wire::field("runner", &S::runner), wire::field("folder", &S::folder))
BRISEL_RECORD(hub::control_event::MoveDropFinished, "MoveDropFinished", wire::field("move_id", &S::move_id),
              wire::field("runner", &S::runner), wire::field("folder", &S::folder),
              wire::field("left", &S::left, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::control_event::MoveDropRefused, "MoveDropRefused", wire::field("move_id", &S::move_id),
              wire::field("reason", &S::reason), wire::field("refusal", &S::refusal, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::control_event::DepotAccepted, "DepotAccepted", wire::field("depot_id", &S::depot_id),
              wire::field("kind", &S::kind), wire::field("runner", &S::runner),
              wire::field("session_id", &S::session_id, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::control_event::DepotRejected, "DepotRejected", wire::field("kind", &S::kind), wire::field("runner", &S::runner),
              wire::field("session_id", &S::session_id, wire::defaulted, wire::skip_none),
              wire::field("reason", &S::reason),
              wire::field("refusal", &S::refusal, wire::defaulted, wire::skip_none),
              wire::field("sizes", &S::sizes, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::control_event::DepotProgress, "DepotProgress", wire::field("progress", &S::progress))
BRISEL_RECORD(hub::control_event::DepotResult, "DepotResult", wire::field("depot_id", &S::depot_id), wire::field("kind", &S::kind),
              wire::field("runner", &S::runner), wire::field("outcome", &S::outcome),
              wire::field("session_id", &S::session_id, wire::defaulted, wire::skip_none),
              wire::field("reason", &S::reason, wire::defaulted, wire::skip_none),
              wire::field("refusal", &S::refusal, wire::defaulted, wire::skip_none),
              wire::field("sizes", &S::sizes, wire::defaulted, wire::skip_none),
              wire::field("restored", &S::restored, wire::defaulted, wire::skip_none),
              wire::field("whole", &S::whole, wire::defaulted, wire::skip_empty),
              wire::field("changed", &S::changed))
BRISEL_RECORD(hub::control_event::DepotTemplatePlaced, "DepotTemplatePlaced", wire::field("runner", &S::runner),
              wire::field("session_id", &S::session_id), wire::field("path", &S::path))
BRISEL_RECORD(hub::control_event::DepotListed, "DepotListed", wire::field("snapshots", &S::snapshots),
              wire::field("next", &S::next, wire::defaulted, wire::skip_none))
BRISEL_RECORD(hub::control_event::Users, "Users", wire::field("list", &S::list))
BRISEL_RECORD(hub::control_event::UserSaved, "UserSaved", wire::field("name", &S::name))
BRISEL_RECORD(hub::control_event::UserRejected, "UserRejected", wire::field("name", &S::name), wire::field("reason", &S::reason))
BRISEL_RECORD(hub::control_event::Devices, "Devices", wire::field("list", &S::list))
BRISEL_RECORD(hub::control_event::DevicesRevoked, "DevicesRevoked", wire::field("ids", &S::ids))
BRISEL_RECORD(hub::control_event::DeviceRejected, "DeviceRejected", wire::field("id", &S::id), wire::field("reason", &S::reason))
BRISEL_RECORD(hub::control_event::DeviceSignedIn, "DeviceSignedIn", wire::field("name", &S::name), wire::field("user", &S::user))
BRISEL_RECORD(hub::control_event::AccessRequested, "AccessRequested", wire::field("req_id", &S::req_id),
              wire::field("computer", &S::computer), wire::field("address", &S::address),
              wire::field("expires_at_ms", &S::expires_at_ms))
BRISEL_RECORD(hub::control_event::AccessResolved, "AccessResolved", wire::field("req_id", &S::req_id),
              wire::field("outcome", &S::outcome))
BRISEL_RECORD(hub::control_event::AccessRejected, "AccessRejected", wire::field("req_id", &S::req_id),
              wire::field("reason", &S::reason))
BRISEL_RECORD(hub::control_event::FailedLogins, "FailedLogins", wire::field("list", &S::list), wire::field("total", &S::total),
              wire::field("dropped", &S::dropped))
#undef BRISEL_RECORD

template <>
struct wire::Declared<hub::ExposureRefusal> {
  static constexpr std::string_view name = "ExposureRefusal";
  static constexpr std::string_view tag = "reason";
  static constexpr std::array<std::string_view, 7> tags{"stale",       "corrupt",  "bind_failed", "not_loopback",
                                                        "foreign_hub", "view_only", "off"};
};

template <>
struct wire::Declared<hub::ControlEvent> {
  static constexpr std::string_view name = "ControlEvent";
  static constexpr std::string_view tag = "ev";
  static constexpr std::array<std::string_view, 45> tags{
      "snapshot", "hub_renamed", "hub_name_rejected", "workspace", "hub_exposure", "hub_exposure_rejected",
      "bus_runners", "bus_decision_rejected", "bus_decision_done", "runner_added", "runner_removed",
      "runner_online", "runner_offline", "runner_renamed", "runner_pairing_locked", "runner_forget_rejected",
      "pending_added", "pending_resolved", "move_accepted", "move_rejected", "move_progress", "move_result",
      "move_folder", "move_drop_offer", "move_drop_checked", "move_drop_started", "move_drop_finished",
      "move_drop_refused", "depot_accepted", "depot_rejected", "depot_progress", "depot_result",
      "depot_template_placed", "depot_listed", "users", "user_saved", "user_rejected", "devices",
      "devices_revoked", "device_rejected", "device_signed_in", "access_requested", "access_resolved",
      "access_rejected", "failed_logins"};
};

// Instantiated once, in control_event.cpp.
template <>
struct wire::Codec<hub::ControlEvent> {
  static Status<> read(ValueRef v, hub::ControlEvent& out, ReadCtx ctx);
  static void write(Writer& w, const hub::ControlEvent& v);
};

}  // namespace brisel
