#pragma once
// The records of the message bus that clients, connectors and the bus store
// see: the bus snapshot and everything nested in it, the answers to connector
// requests, stored rules, waiting messages, and a few small versioned files.
// The snapshot is compared byte for byte before it is broadcast, so member
// order, omissions and list order are part of every declaration here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/bus.hpp"
#include "protocol/records.hpp"

namespace brisel::protocol {

// ---- asks --------------------------------------------------------------

namespace bus_ask_kind {
struct Message {
  std::string to;
  std::string to_name;
  std::string text;
  bool from_provider = false;
  std::optional<std::string> on_behalf;
  std::optional<std::string> on_behalf_name;
  bool no_always_allow = false;
  std::vector<std::string> went_round;
  bool too_long = false;
  friend bool operator==(const Message&, const Message&) = default;
};
struct Spawn {
  std::string session_type;
  std::string cwd;
  std::string why;
  friend bool operator==(const Spawn&, const Spawn&) = default;
};
struct EndSession {
  SessionId session_id;
  std::string why;
  friend bool operator==(const EndSession&, const EndSession&) = default;
};
struct OpenFile {
  std::string path;
  FileMode mode = FileMode::tail;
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
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace bus_ask_kind
using BusAskKind = std::variant<bus_ask_kind::Message, bus_ask_kind::Spawn, bus_ask_kind::EndSession,
                                bus_ask_kind::OpenFile, bus_ask_kind::OpenUrl, bus_ask_kind::Unknown>;

// One open ask: five common members, then its kind's members in the same object.
struct BusAsk {
  std::string ask_id;
  std::string from;
  std::string from_name;
  std::uint64_t at_ms = 0;
  std::uint64_t expires_at_ms = 0;
  BusAskKind kind;
  friend bool operator==(const BusAsk&, const BusAsk&) = default;
};

// ---- messages and command runs -----------------------------------------

struct BusMessage {
  std::string msg_id;
  std::uint64_t at_ms = 0;
  std::string from;
  std::string from_name;
  std::string to;
  std::string to_name;
  std::string text;
  std::optional<std::string> re;
  BusMessageStatus status;
  friend bool operator==(const BusMessage&, const BusMessage&) = default;
};

namespace bus_run_what {
struct Command {
  std::string program;
  std::vector<std::string> argv;
  std::optional<std::string> cwd;
  friend bool operator==(const Command&, const Command&) = default;
};
struct Terminal {
  std::vector<std::string> argv;
  std::optional<std::string> cwd;
  friend bool operator==(const Terminal&, const Terminal&) = default;
};
struct RestartRunner {
  std::optional<std::string> version;
  bool ends_sessions = false;
  friend bool operator==(const RestartRunner&, const RestartRunner&) = default;
};
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace bus_run_what
using BusRunWhat = std::variant<bus_run_what::Command, bus_run_what::Terminal, bus_run_what::RestartRunner,
                                bus_run_what::Unknown>;

enum class BusRunState : std::uint8_t { waiting, running, done, refused, lapsed, failed, handed_to_terminal, unknown };

struct BusRunsAs {
  std::string user;
  bool elevated = false;
  std::string runner;
  friend bool operator==(const BusRunsAs&, const BusRunsAs&) = default;
};

struct BusRunOutput {
  std::optional<std::int32_t> code;
  std::uint64_t ms = 0;
  std::string text;
  bool truncated = false;
  std::uint32_t hidden = 0;
  bool timed_out = false;
  friend bool operator==(const BusRunOutput&, const BusRunOutput&) = default;
};

struct BusRun {
  std::string run_id;
  std::string from;
  std::string from_name;
  std::uint64_t at_ms = 0;
  std::uint64_t expires_at_ms = 0;
  std::string why;
  BusRunWhat what;
  std::string key;
  BusRunsAs runs_as;
  BusRunState state = BusRunState::waiting;
  std::optional<BusRunOutput> output;
  std::optional<std::string> reason;
  std::optional<std::string> reason_code;
  std::optional<SessionId> session_id;
  friend bool operator==(const BusRun&, const BusRun&) = default;
};

// ---- proposals, changes, providers, Stones -----------------------------

struct BusReplacesDeny {
  std::optional<std::string> rule_id;
  std::optional<std::string> gate;
  std::optional<std::uint64_t> since_ms;
  friend bool operator==(const BusReplacesDeny&, const BusReplacesDeny&) = default;
};

struct BusProposalRule {
  std::string from;
  std::string from_name;
  std::string from_kind;
  std::string to;
  std::string to_name;
  std::string to_kind;
  Level max_level = Level::norm;
  RuleAction now = RuleAction::ask;
  std::string now_key;
  bool preselect = false;
  bool outside = false;
  bool between_others = false;
  std::optional<BusReplacesDeny> replaces_deny;
  friend bool operator==(const BusProposalRule&, const BusProposalRule&) = default;
};

namespace bus_turn_origin {
struct Person {
  friend bool operator==(const Person&, const Person&) = default;
};
struct Mail {
  friend bool operator==(const Mail&, const Mail&) = default;
};
struct Provider {
  std::string provider;
  std::string provider_name;
  friend bool operator==(const Provider&, const Provider&) = default;
};
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace bus_turn_origin
using BusTurnOrigin =
    std::variant<bus_turn_origin::Person, bus_turn_origin::Mail, bus_turn_origin::Provider, bus_turn_origin::Unknown>;

struct BusProposal {
  std::string proposal_id;
  std::string from;
  std::string from_name;
  std::uint64_t at_ms = 0;
  std::uint64_t expires_at_ms = 0;
  std::string why;
  bool seen = false;
  std::vector<BusProposalRule> rules;
  BusTurnOrigin origin{std::in_place_type<bus_turn_origin::Unknown>};
  friend bool operator==(const BusProposal&, const BusProposal&) = default;
};

struct BusChange {
  std::string change_id;
  std::string from;
  std::string from_name;
  std::uint64_t at_ms = 0;
  std::uint64_t expires_at_ms = 0;
  std::string why;
  BusChangeWhat before{std::in_place_type<bus_change_what::Unknown>};
  BusChangeWhat after{std::in_place_type<bus_change_what::Unknown>};
  std::string key;
  std::optional<std::vector<std::string>> runs;
  friend bool operator==(const BusChange&, const BusChange&) = default;
};

struct BusSetupMissing {
  std::string code;
  std::optional<std::string> kind;
  friend bool operator==(const BusSetupMissing&, const BusSetupMissing&) = default;
};

struct BusProviderSetup {
  std::vector<BusSetupMissing> missing;
  friend bool operator==(const BusProviderSetup&, const BusProviderSetup&) = default;
};

struct BusProvider {
  std::string id;
  std::string name;
  std::string description;
  std::uint32_t max_per_hour = 0;
  std::optional<bool> connected;
  std::optional<std::uint64_t> replaced_at_ms;
  bool relays_people = false;
  std::optional<BusProviderSetup> setup;
  friend bool operator==(const BusProvider&, const BusProvider&) = default;
};

struct BusLeftOutStone {
  std::string name;
  std::string reason;
  friend bool operator==(const BusLeftOutStone&, const BusLeftOutStone&) = default;
};

struct BusStoneOffer {
  std::string offer_id;
  std::string name;
  std::string stone_id;
  std::string version;
  std::string publisher;
  std::string title;
  std::string description;
  std::string source;
  std::optional<std::string> archive_sha256;
  std::string tree;
  bool signed_ = false;
  std::vector<std::string> providers;
  std::uint32_t max_per_hour = 0;
  bool relays_people = false;
  std::string mail_to;
  std::string accepts_from;
  std::optional<std::string> replaces;
  friend bool operator==(const BusStoneOffer&, const BusStoneOffer&) = default;
};

struct FileSection {
  std::string hash;
  std::uint32_t lines = 0;
  std::string title;
  friend bool operator==(const FileSection&, const FileSection&) = default;
};

// A mailbox of another runner as the snapshot shows it: the directory entry
// with its default members left out.
struct BusRemote : BusDirEntry {
  friend bool operator==(const BusRemote&, const BusRemote&) = default;
};

namespace bus_hub_standing {
struct Pending {
  std::uint64_t expires_at_ms = 0;
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Joined {
  friend bool operator==(const Joined&, const Joined&) = default;
};
struct ApprovedNotSending {
  friend bool operator==(const ApprovedNotSending&, const ApprovedNotSending&) = default;
};
struct Denied {
  friend bool operator==(const Denied&, const Denied&) = default;
};
struct Unrecognized {
  friend bool operator==(const Unrecognized&, const Unrecognized&) = default;
};
}  // namespace bus_hub_standing
using BusHubStanding = std::variant<bus_hub_standing::Pending, bus_hub_standing::Joined,
                                    bus_hub_standing::ApprovedNotSending, bus_hub_standing::Denied,
                                    bus_hub_standing::Unrecognized>;

// ---- programs ------------------------------------------------------------

enum class BusProgramState : std::uint8_t { starting, running, restarting, stopped, unknown };
enum class BusProgramCause : std::uint8_t { app_changed, file_changed, no_hello, unknown };

struct BusProgram {
  std::string name;
  std::optional<std::string> program;
  std::optional<std::vector<std::string>> args;
  std::vector<std::string> providers;
  BusProgramState state = BusProgramState::unknown;
  std::uint32_t restarts = 0;
  std::uint64_t since_ms = 0;
  std::optional<std::string> reason;
  std::optional<std::vector<std::string>> stderr_lines;
  bool unchecked = false;
  std::optional<BusProgramCause> cause;
  std::optional<std::string> stone_id;
  std::optional<std::string> version;
  std::optional<std::string> publisher;
  std::optional<std::string> title;
  std::optional<std::string> title_cs;
  std::optional<std::string> description;
  std::optional<std::string> description_cs;
  std::optional<std::string> newer;
  std::optional<StoneChannel> channel;
  std::optional<std::string> icon_sha256;
  std::optional<std::string> license;
  std::optional<std::vector<std::string>> targets;
  std::optional<std::vector<std::string>> instances;
  std::optional<std::uint32_t> max_instances;
  friend bool operator==(const BusProgram&, const BusProgram&) = default;
};

// ---- the snapshot ----------------------------------------------------------

struct BusUrgent {
  std::string from;
  std::string from_name;
  std::uint64_t at_ms = 0;
  friend bool operator==(const BusUrgent&, const BusUrgent&) = default;
};

struct BusStone {
  std::string provider;
  std::optional<std::string> out_rule;
  std::optional<std::string> in_rule;
  friend bool operator==(const BusStone&, const BusStone&) = default;
};

struct BusMailbox {
  std::string id;
  std::string name;
  std::string kind;
  std::optional<SessionId> session_id;
  bool online = false;
  std::optional<std::uint64_t> offline_since_ms;
  std::optional<std::uint64_t> expires_at_ms;
  bool permanent = false;
  std::uint32_t queued = 0;
  std::optional<BusUrgent> urgent;
  std::optional<std::string> cannot_send;
  std::vector<BusStone> stones;
  friend bool operator==(const BusMailbox&, const BusMailbox&) = default;
};

struct BusState {
  std::vector<BusMailbox> mailboxes;
  std::vector<BusAsk> asks;
  std::uint32_t queue_max = 0;
  Level ceiling = Level::hi;
  Level provider_ceiling = Level::norm;
  std::vector<BusProvider> providers;
  std::vector<BusProgram> programs;
  std::vector<BusProposal> proposals;
  std::vector<BusChange> changes;
  std::vector<BusRun> runs;
  std::vector<BusLeftOutStone> left_out_stones;
  std::vector<BusStoneOffer> stone_offers;
  std::vector<BusRemote> remote;
  std::optional<BusHubStanding> hub;
  friend bool operator==(const BusState&, const BusState&) = default;
};

// ---- answers to connector requests ---------------------------------------

struct BusListEntry {
  std::string id;
  std::string name;
  std::string kind;
  bool online = false;
  std::optional<std::uint64_t> offline_ms;
  std::optional<std::uint64_t> expires_in_ms;
  bool permanent = false;
  std::uint64_t queued = 0;
  RuleAction route = RuleAction::allow;
  bool me = false;
  std::optional<std::string> native;
  friend bool operator==(const BusListEntry&, const BusListEntry&) = default;
};

struct BusSuggestion {
  std::string id;
  std::string name;
  std::string kind;
  bool online = false;
  friend bool operator==(const BusSuggestion&, const BusSuggestion&) = default;
};

struct LeftOutDirection {
  std::string from;
  std::string to;
  std::string reason;
  friend bool operator==(const LeftOutDirection&, const LeftOutDirection&) = default;
};

// Why a recipient's queue counts as full: it is online, or its mail is off.
enum class FullWhy : std::uint8_t { busy, mail_off };

namespace bus_reply {
struct Sent {
  std::string msg_id;
  std::string to_name;
  std::optional<Level> level;
  friend bool operator==(const Sent&, const Sent&) = default;
};
struct Delivered {
  std::string msg_id;
  std::string to_name;
  std::optional<Level> level;
  friend bool operator==(const Delivered&, const Delivered&) = default;
};
struct Queued {
  std::string msg_id;
  std::optional<std::uint64_t> expires_at_ms;
  std::uint64_t queued = 0;
  std::uint64_t queue_max = 0;
  std::string to_name;
  bool no_link = false;
  bool mail_off = false;
  bool behind = false;
  bool coming_up = false;
  bool far = false;
  std::optional<Level> level;
  friend bool operator==(const Queued&, const Queued&) = default;
};
struct Asked {
  std::string msg_id;
  bool offline = false;
  std::string to_name;
  std::optional<std::uint64_t> expires_at_ms;
  std::optional<Level> level;
  friend bool operator==(const Asked&, const Asked&) = default;
};
struct Full {
  std::uint64_t queue_max = 0;
  std::optional<FullWhy> why;
  friend bool operator==(const Full&, const Full&) = default;
};
struct Unknown {
  std::string name;
  std::vector<BusSuggestion> suggest;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
struct Limited {
  std::optional<std::string> why;
  std::optional<std::uint64_t> retry_after_ms;
  friend bool operator==(const Limited&, const Limited&) = default;
};
struct AskPending {
  std::string ask_id;
  std::uint64_t expires_at_ms = 0;
  friend bool operator==(const AskPending&, const AskPending&) = default;
};
struct Proposed {
  std::string proposal_id;
  std::uint64_t expires_at_ms = 0;
  std::vector<LeftOutDirection> left_out;
  friend bool operator==(const Proposed&, const Proposed&) = default;
};
struct Open {
  std::vector<LeftOutDirection> left_out;
  friend bool operator==(const Open&, const Open&) = default;
};
struct ChangeProposed {
  std::string change_id;
  std::uint64_t expires_at_ms = 0;
  friend bool operator==(const ChangeProposed&, const ChangeProposed&) = default;
};
struct RunProposed {
  std::string run_id;
  std::uint64_t expires_at_ms = 0;
  friend bool operator==(const RunProposed&, const RunProposed&) = default;
};
struct RunState {
  std::string run_id;
  std::string state;
  std::optional<std::int32_t> code;
  std::uint64_t ms = 0;
  std::string output;
  bool truncated = false;
  std::uint32_t hidden = 0;
  bool timed_out = false;
  std::optional<std::string> reason;
  friend bool operator==(const RunState&, const RunState&) = default;
};
struct List {
  std::vector<BusListEntry> entries;
  friend bool operator==(const List&, const List&) = default;
};
struct Status {
  std::string msg_id;
  std::string state;
  std::optional<std::string> reason;
  friend bool operator==(const Status&, const Status&) = default;
};
struct Ok {
  friend bool operator==(const Ok&, const Ok&) = default;
};
struct Lang {
  std::string text;
  friend bool operator==(const Lang&, const Lang&) = default;
};
struct Refused {
  std::string reason;
  friend bool operator==(const Refused&, const Refused&) = default;
};
struct Failed {
  std::string reason;
  std::optional<std::string> msg_id;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace bus_reply
using BusReply =
    std::variant<bus_reply::Sent, bus_reply::Delivered, bus_reply::Queued, bus_reply::Asked, bus_reply::Full,
                 bus_reply::Unknown, bus_reply::Limited, bus_reply::AskPending, bus_reply::Proposed, bus_reply::Open,
                 bus_reply::ChangeProposed, bus_reply::RunProposed, bus_reply::RunState, bus_reply::List,
                 bus_reply::Status, bus_reply::Ok, bus_reply::Lang, bus_reply::Refused, bus_reply::Failed>;

// Fixed answers of the connector endpoint.
inline constexpr std::string_view kRenameRefused = "an address never changes; the name follows the session's name";
inline constexpr std::string_view kMcpUpFromAgent = "not a request of an agent";
inline constexpr std::string_view kNoChangeOfYours =
    "no change of yours with that id (one that ended over an hour ago is forgotten)";
inline constexpr std::string_view kNoCommandOfYours =
    "no command of yours with that id (one that ended over an hour ago is forgotten)";
inline constexpr std::string_view kNoMailbox = "this session has no mailbox on the bus";

// ---- stored rules ----------------------------------------------------------

enum class RuleScope : std::uint8_t { no, hub, lurn };

struct BusRule {
  std::string id;
  std::string from;
  std::string to;
  RuleAction action = RuleAction::ask;
  RuleScope scope = RuleScope::no;
  BusRuleOrigin origin;
  std::uint64_t created_ms = 0;
  std::optional<Level> max_level;
  friend bool operator==(const BusRule&, const BusRule&) = default;
};

// The bus's gates, rules and mail switch, as the runner's settings file keeps
// them and its settings reply shows them. No member is required.
struct BusRules {
  BusGates gates;
  std::vector<BusRule> rules;
  bool mail = true;
  friend bool operator==(const BusRules&, const BusRules&) = default;
};

// Reads a stored rule from its parsed settings value (members visited in
// name order).
Result<BusRule> read_bus_rule(wire::ValueRef v);
Result<BusRuleOrigin> read_bus_rule_origin(wire::ValueRef v);
// Exact, case-sensitive; any other text is the unlisted-name error.
Result<RuleAction> read_rule_action(std::string_view text);

// ---- waiting messages of the bus store -----------------------------------

namespace sender {
struct Host {
  friend bool operator==(const Host&, const Host&) = default;
};
struct Mailbox {
  std::string id;
  friend bool operator==(const Mailbox&, const Mailbox&) = default;
};
struct Provider {
  std::string id;
  friend bool operator==(const Provider&, const Provider&) = default;
};
struct Remote {
  std::string id;
  friend bool operator==(const Remote&, const Remote&) = default;
};
}  // namespace sender
using Sender = std::variant<sender::Host, sender::Mailbox, sender::Provider, sender::Remote>;

struct Retry {
  std::uint64_t not_before = 0;
  std::uint32_t refused = 0;
  std::uint64_t since = 0;
  bool empty() const { return refused == 0 && not_before == 0 && since == 0; }
  friend bool operator==(const Retry&, const Retry&) = default;
};

// The relay chain as the store keeps it: members in name order.
struct StoredChain : Chain {
  // The store leaves out a chain that passed through no address.
  bool empty() const { return via.empty(); }
  friend bool operator==(const StoredChain&, const StoredChain&) = default;
};

// A waiting message. The store keeps JSON object values, whose members stand
// in name order, so the members are declared in that order.
struct Queued {
  std::uint64_t at = 0;
  StoredChain chain;
  bool coming_up = false;
  Sender from;
  std::string id;
  Level level = Level::norm;
  bool note = false;
  bool quiet = false;
  Retry retry;
  std::string text;
  friend bool operator==(const Queued&, const Queued&) = default;
};

// Appends a JSON array of strings: [] for none.
void write_text_list(std::string& out, std::span<const std::string> texts);

// One line of an agent's history text.
struct HistoryRow {
  std::string session_id;
  std::uint64_t ts = 0;
  std::string text;
  friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

// The rows of one session in a history text, one at a time, each written
// again as compact JSON; lines that do not read are passed over.
class HistoryRows {
 public:
  HistoryRows(std::string_view history, std::string session_id)
      : rest_(history), session_id_(std::move(session_id)) {}
  std::optional<std::string> next();

 private:
  std::string_view rest_;
  std::string session_id_;
  bool done_ = false;
};

// ---- agent set-up helpers ----------------------------------------------------

// The folders the maintainer session may read besides its own: the leading
// ones, home/logs, home/stones, the trailing ones, then `last`; only real
// folders (a symbolic link is never offered).
std::vector<std::filesystem::path> maintainer_extra_folders(std::span<const std::filesystem::path> leading,
                                                            const std::filesystem::path& home,
                                                            std::span<const std::filesystem::path> trailing,
                                                            const std::optional<std::filesystem::path>& last);

struct BuiltinFile {
  std::string_view name;
  std::string_view content;
};

// The first of `names` whose file in `folder` still holds the built-in
// content byte for byte; names without built-in content are passed over.
std::optional<BuiltinFile> find_unchanged_builtin(std::span<const std::string> names,
                                                  const std::filesystem::path& folder,
                                                  std::span<const BuiltinFile> builtins);

// ---- versioned stored records --------------------------------------------

inline constexpr std::uint32_t kHostKeyFileVersion = 1;
// The content of the SSH host-key file.
struct HostKeyFile {
  std::uint32_t v = kHostKeyFileVersion;
  std::vector<HostKeyRecord> records;
  friend bool operator==(const HostKeyFile&, const HostKeyFile&) = default;
};

// The record of a folder set aside by a drop.
Result<std::string> write_aside_record(const std::filesystem::path& aside, const std::filesystem::path& place,
                                       std::optional<std::uint64_t> left);

// What the agent plug-in says about its session.
struct Written {
  std::uint64_t v = 0;
  std::string session;
  std::uint64_t n = 0;
  bool free = false;
  std::vector<std::string> why;
  friend bool operator==(const Written&, const Written&) = default;
};

inline constexpr std::uint32_t kStoneControlVersion = 100;
// The head of a stones-control line: its version and the object that holds
// the operation (its "op" and members stand beside "v"), read from `doc`.
struct StoneControlHead {
  std::uint32_t v = 0;
  wire::ValueRef request;
};
Result<StoneControlHead> read_stone_control(std::string_view line, wire::Document& doc);

}  // namespace brisel::protocol

namespace brisel {

// ---- hand-written codecs (instantiated once in bus_records.cpp) ----------

#define BRISEL_OUT_OF_LINE_CODEC(T)                                \
  template <>                                                     \
  struct wire::Codec<T> {                                         \
    static Status<> read(ValueRef v, T& out, ReadCtx ctx);        \
    static void write(Writer& w, const T& v);                     \
  }
BRISEL_OUT_OF_LINE_CODEC(protocol::BusAskKind);
BRISEL_OUT_OF_LINE_CODEC(protocol::BusAsk);
BRISEL_OUT_OF_LINE_CODEC(protocol::BusRunWhat);
BRISEL_OUT_OF_LINE_CODEC(protocol::BusTurnOrigin);
BRISEL_OUT_OF_LINE_CODEC(protocol::BusHubStanding);
BRISEL_OUT_OF_LINE_CODEC(protocol::BusReply);
BRISEL_OUT_OF_LINE_CODEC(protocol::BusState);
BRISEL_OUT_OF_LINE_CODEC(protocol::BusProgram);
BRISEL_OUT_OF_LINE_CODEC(protocol::BusRule);
BRISEL_OUT_OF_LINE_CODEC(protocol::Sender);
BRISEL_OUT_OF_LINE_CODEC(protocol::Queued);
#undef BRISEL_OUT_OF_LINE_CODEC

// ---- enumerations ----------------------------------------------------------

template <>
struct wire::Declared<protocol::BusRunState> {
  static constexpr std::string_view name = "BusRunState";
  static constexpr std::array<std::string_view, 8> texts{"waiting", "running", "done", "refused",
                                                         "lapsed",  "failed",  "handed_to_terminal", "unknown"};
  static constexpr protocol::BusRunState fallback = protocol::BusRunState::unknown;
};
template <>
struct wire::Declared<protocol::BusProgramState> {
  static constexpr std::string_view name = "BusProgramState";
  static constexpr std::array<std::string_view, 5> texts{"starting", "running", "restarting", "stopped", "unknown"};
  static constexpr protocol::BusProgramState fallback = protocol::BusProgramState::unknown;
};
template <>
struct wire::Declared<protocol::BusProgramCause> {
  static constexpr std::string_view name = "BusProgramCause";
  static constexpr std::array<std::string_view, 4> texts{"app_changed", "file_changed", "no_hello", "unknown"};
  static constexpr protocol::BusProgramCause fallback = protocol::BusProgramCause::unknown;
};
template <>
struct wire::Declared<protocol::FullWhy> {
  static constexpr std::string_view name = "FullWhy";
  static constexpr std::array<std::string_view, 2> texts{"busy", "mail_off"};
};
template <>
struct wire::Declared<protocol::RuleScope> {
  static constexpr std::string_view name = "RuleScope";
  static constexpr std::array<std::string_view, 3> texts{"no", "hub", "lurn"};
};

// ---- asks --------------------------------------------------------------------

template <>
struct wire::Declared<protocol::bus_ask_kind::Message> {
  using M = protocol::bus_ask_kind::Message;
  static constexpr std::string_view name = "Message";
  static constexpr auto members = wire::Fields{
      wire::field("to", &M::to),
      wire::field("to_name", &M::to_name),
      wire::field("text", &M::text),
      wire::field("from_provider", &M::from_provider, wire::defaulted, wire::skip_false),
      wire::field("on_behalf", &M::on_behalf, wire::defaulted, wire::skip_none),
      wire::field("on_behalf_name", &M::on_behalf_name, wire::defaulted, wire::skip_none),
      wire::field("no_always_allow", &M::no_always_allow, wire::defaulted, wire::skip_false),
      wire::field("went_round", &M::went_round, wire::defaulted, wire::skip_empty),
      wire::field("too_long", &M::too_long, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::bus_ask_kind::Spawn> {
  using M = protocol::bus_ask_kind::Spawn;
  static constexpr std::string_view name = "Spawn";
  static constexpr auto members = wire::Fields{
      wire::field("session_type", &M::session_type),
      wire::field("cwd", &M::cwd),
      wire::field("why", &M::why, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::bus_ask_kind::EndSession> {
  using M = protocol::bus_ask_kind::EndSession;
  static constexpr std::string_view name = "EndSession";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &M::session_id),
      wire::field("why", &M::why, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::bus_ask_kind::OpenFile> {
  using M = protocol::bus_ask_kind::OpenFile;
  static constexpr std::string_view name = "OpenFile";
  static constexpr auto members = wire::Fields{
      wire::field("path", &M::path),
      wire::field("mode", &M::mode),
      wire::field("place", &M::place, wire::defaults_to(protocol::PanePlace::right)),
      wire::field("why", &M::why, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::bus_ask_kind::OpenUrl> {
  using M = protocol::bus_ask_kind::OpenUrl;
  static constexpr std::string_view name = "OpenUrl";
  static constexpr auto members = wire::Fields{
      wire::field("url", &M::url),
      wire::field("place", &M::place, wire::defaults_to(protocol::PanePlace::right)),
      wire::field("why", &M::why, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::bus_ask_kind::Unknown> {
  static constexpr std::string_view name = "Unknown";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::BusAskKind> {
  static constexpr std::string_view name = "BusAskKind";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 6> tags{"message", "spawn", "end_session", "open_file", "open_url", "unknown"};
  static constexpr std::size_t fallback = 5;
};
// The common members; the kind's members follow in the same object.
template <>
struct wire::Declared<protocol::BusAsk> {
  using M = protocol::BusAsk;
  static constexpr std::string_view name = "BusAsk";
  static constexpr auto members = wire::Fields{
      wire::field("ask_id", &M::ask_id),
      wire::field("from", &M::from),
      wire::field("from_name", &M::from_name),
      wire::field("at_ms", &M::at_ms),
      wire::field("expires_at_ms", &M::expires_at_ms),
  };
};

// ---- messages and command runs -----------------------------------------------

template <>
struct wire::Declared<protocol::BusMessage> {
  using M = protocol::BusMessage;
  static constexpr std::string_view name = "BusMessage";
  static constexpr auto members = wire::Fields{
      wire::field("msg_id", &M::msg_id),
      wire::field("at_ms", &M::at_ms),
      wire::field("from", &M::from),
      wire::field("from_name", &M::from_name),
      wire::field("to", &M::to),
      wire::field("to_name", &M::to_name),
      wire::field("text", &M::text),
      wire::field("re", &M::re, wire::defaulted, wire::skip_none),
      wire::field("status", &M::status),
  };
};

template <>
struct wire::Declared<protocol::bus_run_what::Command> {
  using M = protocol::bus_run_what::Command;
  static constexpr std::string_view name = "Command";
  static constexpr auto members = wire::Fields{
      wire::field("program", &M::program),
      wire::field("argv", &M::argv),
      wire::field("cwd", &M::cwd, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_run_what::Terminal> {
  using M = protocol::bus_run_what::Terminal;
  static constexpr std::string_view name = "Terminal";
  static constexpr auto members = wire::Fields{
      wire::field("argv", &M::argv),
      wire::field("cwd", &M::cwd, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_run_what::RestartRunner> {
  using M = protocol::bus_run_what::RestartRunner;
  static constexpr std::string_view name = "RestartRunner";
  static constexpr auto members = wire::Fields{
      wire::field("version", &M::version, wire::defaulted, wire::skip_none),
      wire::field("ends_sessions", &M::ends_sessions, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::bus_run_what::Unknown> {
  static constexpr std::string_view name = "Unknown";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::BusRunWhat> {
  static constexpr std::string_view name = "BusRunWhat";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 4> tags{"command", "terminal", "restart_runner", "unknown"};
  static constexpr std::size_t fallback = 3;
};

template <>
struct wire::Declared<protocol::BusRunsAs> {
  using M = protocol::BusRunsAs;
  static constexpr std::string_view name = "BusRunsAs";
  static constexpr auto members = wire::Fields{
      wire::field("user", &M::user),
      wire::field("elevated", &M::elevated),
      wire::field("runner", &M::runner),
  };
};
template <>
struct wire::Declared<protocol::BusRunOutput> {
  using M = protocol::BusRunOutput;
  static constexpr std::string_view name = "BusRunOutput";
  static constexpr auto members = wire::Fields{
      wire::field("code", &M::code, wire::defaulted, wire::skip_none),
      wire::field("ms", &M::ms),
      wire::field("text", &M::text),
      wire::field("truncated", &M::truncated, wire::defaulted, wire::skip_false),
      wire::field("hidden", &M::hidden, wire::defaulted, wire::skip_default),
      wire::field("timed_out", &M::timed_out, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::BusRun> {
  using M = protocol::BusRun;
  static constexpr std::string_view name = "BusRun";
  static constexpr auto members = wire::Fields{
      wire::field("run_id", &M::run_id),
      wire::field("from", &M::from),
      wire::field("from_name", &M::from_name),
      wire::field("at_ms", &M::at_ms),
      wire::field("expires_at_ms", &M::expires_at_ms),
      wire::field("why", &M::why),
      wire::field("what", &M::what),
      wire::field("key", &M::key),
      wire::field("runs_as", &M::runs_as),
      wire::field("state", &M::state),
      wire::field("output", &M::output, wire::defaulted, wire::skip_none),
      wire::field("reason", &M::reason, wire::defaulted, wire::skip_none),
      wire::field("reason_code", &M::reason_code, wire::defaulted, wire::skip_none),
      wire::field("session_id", &M::session_id, wire::defaulted, wire::skip_none),
  };
};

// ---- proposals, changes, providers, Stones -------------------------------------

template <>
struct wire::Declared<protocol::BusReplacesDeny> {
  using M = protocol::BusReplacesDeny;
  static constexpr std::string_view name = "BusReplacesDeny";
  static constexpr auto members = wire::Fields{
      wire::field("rule_id", &M::rule_id, wire::defaulted, wire::skip_none),
      wire::field("gate", &M::gate, wire::defaulted, wire::skip_none),
      wire::field("since_ms", &M::since_ms, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::BusProposalRule> {
  using M = protocol::BusProposalRule;
  static constexpr std::string_view name = "BusProposalRule";
  static constexpr auto members = wire::Fields{
      wire::field("from", &M::from),
      wire::field("from_name", &M::from_name),
      wire::field("from_kind", &M::from_kind),
      wire::field("to", &M::to),
      wire::field("to_name", &M::to_name),
      wire::field("to_kind", &M::to_kind),
      wire::field("max_level", &M::max_level),
      wire::field("now", &M::now),
      wire::field("now_key", &M::now_key),
      wire::field("preselect", &M::preselect, wire::defaulted, wire::skip_false),
      wire::field("outside", &M::outside, wire::defaulted, wire::skip_false),
      wire::field("between_others", &M::between_others, wire::defaulted, wire::skip_false),
      wire::field("replaces_deny", &M::replaces_deny, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_turn_origin::Person> {
  static constexpr std::string_view name = "Person";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_turn_origin::Mail> {
  static constexpr std::string_view name = "Mail";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_turn_origin::Provider> {
  using M = protocol::bus_turn_origin::Provider;
  static constexpr std::string_view name = "Provider";
  static constexpr auto members = wire::Fields{
      wire::field("provider", &M::provider),
      wire::field("provider_name", &M::provider_name),
  };
};
template <>
struct wire::Declared<protocol::bus_turn_origin::Unknown> {
  static constexpr std::string_view name = "Unknown";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::BusTurnOrigin> {
  static constexpr std::string_view name = "BusTurnOrigin";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 4> tags{"person", "mail", "provider", "unknown"};
  static constexpr std::size_t fallback = 3;
};
template <>
struct wire::Declared<protocol::BusProposal> {
  using M = protocol::BusProposal;
  static constexpr std::string_view name = "BusProposal";
  static constexpr auto members = wire::Fields{
      wire::field("proposal_id", &M::proposal_id),
      wire::field("from", &M::from),
      wire::field("from_name", &M::from_name),
      wire::field("at_ms", &M::at_ms),
      wire::field("expires_at_ms", &M::expires_at_ms),
      wire::field("why", &M::why, wire::defaulted, wire::skip_empty),
      wire::field("seen", &M::seen, wire::defaulted, wire::skip_false),
      wire::field("rules", &M::rules),
      wire::field("origin", &M::origin, wire::defaults_to(protocol::bus_turn_origin::Unknown{})),
  };
};
template <>
struct wire::Declared<protocol::BusChange> {
  using M = protocol::BusChange;
  static constexpr std::string_view name = "BusChange";
  static constexpr auto members = wire::Fields{
      wire::field("change_id", &M::change_id),
      wire::field("from", &M::from),
      wire::field("from_name", &M::from_name),
      wire::field("at_ms", &M::at_ms),
      wire::field("expires_at_ms", &M::expires_at_ms),
      wire::field("why", &M::why),
      wire::field("before", &M::before),
      wire::field("after", &M::after),
      wire::field("key", &M::key),
      wire::field("runs", &M::runs, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::BusSetupMissing> {
  using M = protocol::BusSetupMissing;
  static constexpr std::string_view name = "BusSetupMissing";
  static constexpr auto members = wire::Fields{
      wire::field("code", &M::code),
      wire::field("kind", &M::kind, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::BusProviderSetup> {
  using M = protocol::BusProviderSetup;
  static constexpr std::string_view name = "BusProviderSetup";
  static constexpr auto members = wire::Fields{
      wire::field("missing", &M::missing, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::BusProvider> {
  using M = protocol::BusProvider;
  static constexpr std::string_view name = "BusProvider";
  static constexpr auto members = wire::Fields{
      wire::field("id", &M::id),
      wire::field("name", &M::name),
      wire::field("description", &M::description, wire::defaulted, wire::skip_empty),
      wire::field("max_per_hour", &M::max_per_hour, wire::defaulted),
      wire::field("connected", &M::connected, wire::defaulted, wire::skip_none),
      wire::field("replaced_at_ms", &M::replaced_at_ms, wire::defaulted, wire::skip_none),
      wire::field("relays_people", &M::relays_people, wire::defaulted, wire::skip_false),
      wire::field("setup", &M::setup, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::BusLeftOutStone> {
  using M = protocol::BusLeftOutStone;
  static constexpr std::string_view name = "BusLeftOutStone";
  static constexpr auto members = wire::Fields{
      wire::field("name", &M::name),
      wire::field("reason", &M::reason),
  };
};
template <>
struct wire::Declared<protocol::BusStoneOffer> {
  using M = protocol::BusStoneOffer;
  static constexpr std::string_view name = "BusStoneOffer";
  static constexpr auto members = wire::Fields{
      wire::field("offer_id", &M::offer_id),
      wire::field("name", &M::name),
      wire::field("stone_id", &M::stone_id),
      wire::field("version", &M::version),
      wire::field("publisher", &M::publisher),
      wire::field("title", &M::title),
      wire::field("description", &M::description),
      wire::field("source", &M::source),
      wire::field("archive_sha256", &M::archive_sha256, wire::defaulted, wire::skip_none),
      wire::field("tree", &M::tree),
      wire::field("signed", &M::signed_),
      wire::field("providers", &M::providers),
      wire::field("max_per_hour", &M::max_per_hour),
      wire::field("relays_people", &M::relays_people),
      wire::field("mail_to", &M::mail_to),
      wire::field("accepts_from", &M::accepts_from),
      wire::field("replaces", &M::replaces, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::FileSection> {
  using M = protocol::FileSection;
  static constexpr std::string_view name = "FileSection";
  static constexpr auto members = wire::Fields{
      wire::field("hash", &M::hash),
      wire::field("lines", &M::lines),
      wire::field("title", &M::title, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::BusRemote> {
  using M = protocol::BusDirEntry;
  static constexpr std::string_view name = "BusDirEntry";
  static constexpr auto members = wire::Fields{
      wire::field("address", &M::address),
      wire::field("name", &M::name),
      wire::field("kind", &M::kind),
      wire::field("online", &M::online),
      wire::field("asks", &M::asks, wire::defaulted, wire::skip_false),
      wire::field("runner_label", &M::runner_label, wire::defaulted, wire::skip_empty),
      wire::field("moved_to", &M::moved_to, wire::defaulted, wire::skip_none),
      wire::field("moved_from", &M::moved_from, wire::defaulted, wire::skip_none),
  };
};

template <>
struct wire::Declared<protocol::bus_hub_standing::Pending> {
  static constexpr std::string_view name = "Pending";
  static constexpr auto members = wire::Fields{
      wire::field("expires_at_ms", &protocol::bus_hub_standing::Pending::expires_at_ms),
  };
};
template <>
struct wire::Declared<protocol::bus_hub_standing::Joined> {
  static constexpr std::string_view name = "Joined";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_hub_standing::ApprovedNotSending> {
  static constexpr std::string_view name = "ApprovedNotSending";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_hub_standing::Denied> {
  static constexpr std::string_view name = "Denied";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_hub_standing::Unrecognized> {
  static constexpr std::string_view name = "Unrecognized";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::BusHubStanding> {
  static constexpr std::string_view name = "BusHubStanding";
  static constexpr std::string_view tag = "state";
  static constexpr std::array<std::string_view, 5> tags{"pending", "joined", "approved_not_sending", "denied",
                                                        "unrecognized"};
  static constexpr std::size_t fallback = 4;
};

// ---- programs and the snapshot -------------------------------------------------

template <>
struct wire::Declared<protocol::BusProgram> {
  using M = protocol::BusProgram;
  static constexpr std::string_view name = "BusProgram";
  static constexpr auto members = wire::Fields{
      wire::field("name", &M::name),
      wire::field("program", &M::program, wire::defaulted, wire::skip_none),
      wire::field("args", &M::args, wire::defaulted, wire::skip_none),
      wire::field("providers", &M::providers),
      wire::field("state", &M::state),
      wire::field("restarts", &M::restarts, wire::defaulted),
      wire::field("since_ms", &M::since_ms),
      wire::field("reason", &M::reason, wire::defaulted, wire::skip_none),
      wire::field("stderr", &M::stderr_lines, wire::defaulted, wire::skip_none),
      wire::field("unchecked", &M::unchecked, wire::defaulted, wire::skip_false),
      wire::field("cause", &M::cause, wire::defaulted, wire::skip_none),
      wire::field("stone_id", &M::stone_id, wire::defaulted, wire::skip_none),
      wire::field("version", &M::version, wire::defaulted, wire::skip_none),
      wire::field("publisher", &M::publisher, wire::defaulted, wire::skip_none),
      wire::field("title", &M::title, wire::defaulted, wire::skip_none),
      wire::field("title_cs", &M::title_cs, wire::defaulted, wire::skip_none),
      wire::field("description", &M::description, wire::defaulted, wire::skip_none),
      wire::field("description_cs", &M::description_cs, wire::defaulted, wire::skip_none),
      wire::field("newer", &M::newer, wire::defaulted, wire::skip_none),
      wire::field("channel", &M::channel, wire::defaulted, wire::skip_none),
      wire::field("icon_sha256", &M::icon_sha256, wire::defaulted, wire::skip_none),
      wire::field("license", &M::license, wire::defaulted, wire::skip_none),
      wire::field("targets", &M::targets, wire::defaulted, wire::skip_none),
      wire::field("instances", &M::instances, wire::defaulted, wire::skip_none),
      wire::field("max_instances", &M::max_instances, wire::defaulted, wire::skip_none),
  };
};

template <>
struct wire::Declared<protocol::BusUrgent> {
  using M = protocol::BusUrgent;
  static constexpr std::string_view name = "BusUrgent";
  static constexpr auto members = wire::Fields{
      wire::field("from", &M::from),
      wire::field("from_name", &M::from_name),
      wire::field("at_ms", &M::at_ms),
  };
};
template <>
struct wire::Declared<protocol::BusStone> {
  using M = protocol::BusStone;
  static constexpr std::string_view name = "BusStone";
  static constexpr auto members = wire::Fields{
      wire::field("provider", &M::provider),
      wire::field("out_rule", &M::out_rule, wire::defaulted, wire::skip_none),
      wire::field("in_rule", &M::in_rule, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::BusMailbox> {
  using M = protocol::BusMailbox;
  static constexpr std::string_view name = "BusMailbox";
  static constexpr auto members = wire::Fields{
      wire::field("id", &M::id),
      wire::field("name", &M::name),
      wire::field("kind", &M::kind),
      wire::field("session_id", &M::session_id, wire::defaulted, wire::skip_none),
      wire::field("online", &M::online),
      wire::field("offline_since_ms", &M::offline_since_ms, wire::defaulted, wire::skip_none),
      wire::field("expires_at_ms", &M::expires_at_ms, wire::defaulted, wire::skip_none),
      wire::field("permanent", &M::permanent),
      wire::field("queued", &M::queued),
      wire::field("urgent", &M::urgent, wire::defaulted, wire::skip_none),
      wire::field("cannot_send", &M::cannot_send, wire::defaulted, wire::skip_none),
      wire::field("stones", &M::stones, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::BusState> {
  using M = protocol::BusState;
  static constexpr std::string_view name = "BusState";
  static constexpr auto members = wire::Fields{
      wire::field("mailboxes", &M::mailboxes),
      wire::field("asks", &M::asks),
      wire::field("queue_max", &M::queue_max),
      wire::field("ceiling", &M::ceiling),
      wire::field("provider_ceiling", &M::provider_ceiling),
      wire::field("providers", &M::providers, wire::defaulted, wire::skip_empty),
      wire::field("programs", &M::programs),
      wire::field("proposals", &M::proposals, wire::defaulted, wire::skip_empty),
      wire::field("changes", &M::changes, wire::defaulted, wire::skip_empty),
      wire::field("runs", &M::runs, wire::defaulted, wire::skip_empty),
      wire::field("left_out_stones", &M::left_out_stones, wire::defaulted, wire::skip_empty),
      wire::field("stone_offers", &M::stone_offers, wire::defaulted, wire::skip_empty),
      wire::field("remote", &M::remote, wire::defaulted, wire::skip_empty),
      wire::field("hub", &M::hub, wire::defaulted, wire::skip_none),
  };
};

// ---- connector answers -------------------------------------------------------------

template <>
struct wire::Declared<protocol::BusListEntry> {
  using M = protocol::BusListEntry;
  static constexpr std::string_view name = "BusListEntry";
  static constexpr auto members = wire::Fields{
      wire::field("id", &M::id),
      wire::field("name", &M::name),
      wire::field("kind", &M::kind),
      wire::field("online", &M::online),
      wire::field("offline_ms", &M::offline_ms, wire::defaulted, wire::skip_none),
      wire::field("expires_in_ms", &M::expires_in_ms, wire::defaulted, wire::skip_none),
      wire::field("permanent", &M::permanent),
      wire::field("queued", &M::queued),
      wire::field("route", &M::route),
      wire::field("me", &M::me),
      wire::field("native", &M::native, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::BusSuggestion> {
  using M = protocol::BusSuggestion;
  static constexpr std::string_view name = "BusSuggestion";
  static constexpr auto members = wire::Fields{
      wire::field("id", &M::id),
      wire::field("name", &M::name),
      wire::field("kind", &M::kind),
      wire::field("online", &M::online),
  };
};
template <>
struct wire::Declared<protocol::LeftOutDirection> {
  using M = protocol::LeftOutDirection;
  static constexpr std::string_view name = "LeftOutDirection";
  static constexpr auto members = wire::Fields{
      wire::field("from", &M::from),
      wire::field("to", &M::to),
      wire::field("reason", &M::reason),
  };
};

template <>
struct wire::Declared<protocol::bus_reply::Sent> {
  using M = protocol::bus_reply::Sent;
  static constexpr std::string_view name = "Sent";
  static constexpr auto members = wire::Fields{
      wire::field("msg_id", &M::msg_id),
      wire::field("to_name", &M::to_name),
      wire::field("level", &M::level, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Delivered> {
  using M = protocol::bus_reply::Delivered;
  static constexpr std::string_view name = "Delivered";
  static constexpr auto members = wire::Fields{
      wire::field("msg_id", &M::msg_id),
      wire::field("to_name", &M::to_name),
      wire::field("level", &M::level, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Queued> {
  using M = protocol::bus_reply::Queued;
  static constexpr std::string_view name = "Queued";
  static constexpr auto members = wire::Fields{
      wire::field("msg_id", &M::msg_id),
      wire::field("expires_at_ms", &M::expires_at_ms, wire::defaulted, wire::skip_none),
      wire::field("queued", &M::queued),
      wire::field("queue_max", &M::queue_max),
      wire::field("to_name", &M::to_name),
      wire::field("no_link", &M::no_link, wire::defaulted, wire::skip_false),
      wire::field("mail_off", &M::mail_off, wire::defaulted, wire::skip_false),
      wire::field("behind", &M::behind, wire::defaulted, wire::skip_false),
      wire::field("coming_up", &M::coming_up, wire::defaulted, wire::skip_false),
      wire::field("far", &M::far, wire::defaulted, wire::skip_false),
      wire::field("level", &M::level, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Asked> {
  using M = protocol::bus_reply::Asked;
  static constexpr std::string_view name = "Asked";
  static constexpr auto members = wire::Fields{
      wire::field("msg_id", &M::msg_id),
      wire::field("offline", &M::offline),
      wire::field("to_name", &M::to_name),
      wire::field("expires_at_ms", &M::expires_at_ms, wire::defaulted, wire::skip_none),
      wire::field("level", &M::level, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Full> {
  using M = protocol::bus_reply::Full;
  static constexpr std::string_view name = "Full";
  static constexpr auto members = wire::Fields{
      wire::field("queue_max", &M::queue_max),
      wire::field("why", &M::why, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Unknown> {
  using M = protocol::bus_reply::Unknown;
  static constexpr std::string_view name = "Unknown";
  static constexpr auto members = wire::Fields{
      wire::field("name", &M::name),
      wire::field("suggest", &M::suggest, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Limited> {
  using M = protocol::bus_reply::Limited;
  static constexpr std::string_view name = "Limited";
  static constexpr auto members = wire::Fields{
      wire::field("why", &M::why, wire::defaulted, wire::skip_none),
      wire::field("retry_after_ms", &M::retry_after_ms, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::AskPending> {
  using M = protocol::bus_reply::AskPending;
  static constexpr std::string_view name = "AskPending";
  static constexpr auto members = wire::Fields{
      wire::field("ask_id", &M::ask_id),
      wire::field("expires_at_ms", &M::expires_at_ms),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Proposed> {
  using M = protocol::bus_reply::Proposed;
  static constexpr std::string_view name = "Proposed";
  static constexpr auto members = wire::Fields{
      wire::field("proposal_id", &M::proposal_id),
      wire::field("expires_at_ms", &M::expires_at_ms),
      wire::field("left_out", &M::left_out, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Open> {
  using M = protocol::bus_reply::Open;
  static constexpr std::string_view name = "Open";
  static constexpr auto members = wire::Fields{
      wire::field("left_out", &M::left_out, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::ChangeProposed> {
  using M = protocol::bus_reply::ChangeProposed;
  static constexpr std::string_view name = "ChangeProposed";
  static constexpr auto members = wire::Fields{
      wire::field("change_id", &M::change_id),
      wire::field("expires_at_ms", &M::expires_at_ms),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::RunProposed> {
  using M = protocol::bus_reply::RunProposed;
  static constexpr std::string_view name = "RunProposed";
  static constexpr auto members = wire::Fields{
      wire::field("run_id", &M::run_id),
      wire::field("expires_at_ms", &M::expires_at_ms),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::RunState> {
  using M = protocol::bus_reply::RunState;
  static constexpr std::string_view name = "RunState";
  static constexpr auto members = wire::Fields{
      wire::field("run_id", &M::run_id),
      wire::field("state", &M::state),
      wire::field("code", &M::code, wire::defaulted, wire::skip_none),
      wire::field("ms", &M::ms),
      wire::field("output", &M::output, wire::defaulted, wire::skip_empty),
      wire::field("truncated", &M::truncated, wire::defaulted, wire::skip_false),
      wire::field("hidden", &M::hidden, wire::defaulted, wire::skip_default),
      wire::field("timed_out", &M::timed_out, wire::defaulted, wire::skip_false),
      wire::field("reason", &M::reason, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::List> {
  using M = protocol::bus_reply::List;
  static constexpr std::string_view name = "List";
  static constexpr auto members = wire::Fields{
      wire::field("entries", &M::entries),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Status> {
  using M = protocol::bus_reply::Status;
  static constexpr std::string_view name = "Status";
  static constexpr auto members = wire::Fields{
      wire::field("msg_id", &M::msg_id),
      wire::field("state", &M::state),
      wire::field("reason", &M::reason, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Ok> {
  static constexpr std::string_view name = "Ok";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::bus_reply::Lang> {
  static constexpr std::string_view name = "Lang";
  static constexpr auto members = wire::Fields{
      wire::field("text", &protocol::bus_reply::Lang::text),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Refused> {
  static constexpr std::string_view name = "Refused";
  static constexpr auto members = wire::Fields{
      wire::field("reason", &protocol::bus_reply::Refused::reason),
  };
};
template <>
struct wire::Declared<protocol::bus_reply::Failed> {
  using M = protocol::bus_reply::Failed;
  static constexpr std::string_view name = "Failed";
  static constexpr auto members = wire::Fields{
      wire::field("reason", &M::reason),
      wire::field("msg_id", &M::msg_id, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::BusReply> {
  static constexpr std::string_view name = "BusReply";
  static constexpr std::string_view tag = "result";
  static constexpr std::array<std::string_view, 19> tags{
      "sent",           "delivered",    "queued",    "asked", "full",   "unknown", "limited",
      "ask_pending",    "proposed",     "open",      "change_proposed", "run_proposed",
      "run_state",      "list",         "status",    "ok",    "lang",   "refused", "failed"};
};

// ---- stored rules and waiting messages -----------------------------------------------

template <>
struct wire::Declared<protocol::BusRule> {
  using M = protocol::BusRule;
  static constexpr std::string_view name = "BusRule";
  static constexpr auto members = wire::Fields{
      wire::field("id", &M::id),
      wire::field("from", &M::from),
      wire::field("to", &M::to),
      wire::field("action", &M::action),
      wire::field("scope", &M::scope, wire::defaults_to(protocol::RuleScope::no)),
      wire::field("origin", &M::origin),
      wire::field("created_ms", &M::created_ms),
      wire::field("max_level", &M::max_level, wire::defaulted, wire::skip_none),
  };
};

template <>
struct wire::Declared<protocol::BusRules> {
  using M = protocol::BusRules;
  static constexpr std::string_view name = "BusRules";
  static constexpr auto members = wire::Fields{
      wire::field("gates", &M::gates, wire::defaulted),
      wire::field("rules", &M::rules, wire::defaulted),
      wire::field("mail", &M::mail, wire::defaults_to(true)),
  };
};

template <>
struct wire::Declared<protocol::Retry> {
  using M = protocol::Retry;
  static constexpr std::string_view name = "Retry";
  static constexpr auto members = wire::Fields{
      wire::field("not_before", &M::not_before),
      wire::field("refused", &M::refused),
      wire::field("since", &M::since),
  };
};
template <>
struct wire::Declared<protocol::StoredChain> {
  using M = protocol::Chain;
  static constexpr std::string_view name = "BusChain";
  static constexpr auto members = wire::Fields{
      wire::field("counted", &M::counted, wire::defaulted),
      wire::field("cut", &M::cut, wire::defaulted, wire::skip_false),
      wire::field("provider", &M::provider, wire::defaulted, wire::skip_none),
      wire::field("via", &M::via, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::Queued> {
  using M = protocol::Queued;
  static constexpr std::string_view name = "Queued";
  static constexpr auto members = wire::Fields{
      wire::field("at", &M::at),
      wire::field("chain", &M::chain, wire::defaulted, wire::skip_empty),
      wire::field("coming_up", &M::coming_up, wire::defaulted, wire::skip_false),
      wire::field("from", &M::from),
      wire::field("id", &M::id),
      wire::field("level", &M::level, wire::defaults_to(protocol::Level::norm), wire::skip_default),
      wire::field("note", &M::note, wire::defaulted, wire::skip_false),
      wire::field("quiet", &M::quiet, wire::defaulted, wire::skip_false),
      wire::field("retry", &M::retry, wire::defaulted, wire::skip_empty),
      wire::field("text", &M::text),
  };
};

template <>
struct wire::Declared<protocol::HistoryRow> {
  using M = protocol::HistoryRow;
  static constexpr std::string_view name = "HistoryRow";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &M::session_id),
      wire::field("ts", &M::ts),
      wire::field("text", &M::text),
  };
};

// ---- versioned stored records -------------------------------------------------------

template <>
struct wire::Declared<protocol::HostKeyFile> {
  using M = protocol::HostKeyFile;
  static constexpr std::string_view name = "HostKeyFile";
  static constexpr auto members = wire::Fields{
      wire::field("v", &M::v),
      wire::field("records", &M::records),
  };
};
template <>
struct wire::Declared<protocol::Written> {
  using M = protocol::Written;
  static constexpr std::string_view name = "Written";
  static constexpr auto members = wire::Fields{
      wire::field("v", &M::v),
      wire::field("session", &M::session),
      wire::field("n", &M::n),
      wire::field("free", &M::free),
      wire::field("why", &M::why, wire::defaulted),
  };
};

}  // namespace brisel
