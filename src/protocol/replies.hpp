#pragma once
// Reply: the runner's answer to one request, a JSON object whose first
// member is "op" and whose second is "id", then the kind's members in their
// declared order. Every kind and nested record is declared once here, so the
// runner writes and the hub reads the same shapes.
//
// Writing: build the kind's struct, then write_reply(Reply{...}) gives the
// compact JSON text (the frame's body). Error replies come from error_reply /
// error_reply_with_code. read_reply reads a reply text back.
#include <string>
#include <string_view>

#include "protocol/bus_records.hpp"
#include "protocol/depot.hpp"

namespace brisel::protocol {

enum class SessionPart : std::uint8_t { maintainer, unknown };
enum class WithheldReason : std::uint8_t {
  turned_off,
  claude_unknown,
  claude_old,
  settings_unreadable,
  settings_not_json,
  installed,
  forbidden,
  no_folder,
  unknown
};
// The runner's side of a move.
enum class MoveRole : std::uint8_t { source, target };
// Where a session type comes from.
enum class TypeOrigin : std::uint8_t { builtin, config_toml, sidecar };

// The details of an error reply: written as an object whose members are the
// keys in ascending byte order, each key once.
struct ErrorParams {
  std::vector<std::pair<std::string, std::string>> entries;  // sorted, unique keys
  bool empty() const { return entries.empty(); }
  // Sorts by key (stable) and keeps the value given last for a repeated key.
  static ErrorParams from(std::vector<std::pair<std::string, std::string>> details);
  friend bool operator==(const ErrorParams&, const ErrorParams&) = default;
};

// A restart announced for a session.
struct RestartPlanned {
  std::uint64_t in_ms = 0;
  std::string why;
  std::string from;
  std::string to;
  friend bool operator==(const RestartPlanned&, const RestartPlanned&) = default;
};

// The runner restarted the session.
struct RestartedByRunner {
  std::int64_t at_ms = 0;
  std::string why;
  std::string from;
  std::string to;
  friend bool operator==(const RestartedByRunner&, const RestartedByRunner&) = default;
};

struct RateLimited {
  std::optional<std::string> window;
  std::optional<std::int64_t> until;
  bool over = false;
  friend bool operator==(const RateLimited&, const RateLimited&) = default;
};

// The file a file-view session shows.
struct FileView {
  std::string path;
  FileMode mode{};
  TextFormat format{};
  FileState state{};
  std::uint64_t rev = 0;
  std::uint64_t len = 0;
  friend bool operator==(const FileView&, const FileView&) = default;
};

struct HostKeyChanged {
  std::string fingerprint;
  std::string host;
  friend bool operator==(const HostKeyChanged&, const HostKeyChanged&) = default;
};

// A plug-in withheld from a session's agent, and why.
struct PluginWithheld {
  std::string name;
  WithheldReason reason{};
  std::optional<std::string> detail;
  std::optional<std::string> needs;
  friend bool operator==(const PluginWithheld&, const PluginWithheld&) = default;
};

// One running session as a client sees it; "screen" is left out, null or a number.
struct SessionInfo {
  wire::Uuid session_id{};
  std::string cwd;
  std::string title;
  std::string session_name;
  SessionState state{};
  std::uint64_t base_seq = 0;
  std::uint64_t next_seq = 0;
  bool owned = false;
  std::string session_type;
  std::string last_prompt;
  std::string agent_uuid;
  std::string target;
  Nullable<std::uint32_t> screen;
  bool restart_recommended = false;
  bool plugins_outdated = false;
  bool agent_outdated = false;
  std::optional<RestartPlanned> restart_planned;
  std::optional<RestartedByRunner> restarted_by_runner;
  bool restarting = false;
  bool starting = false;
  bool compacting = false;
  std::optional<RateLimited> rate_limited;
  std::string peer_ref;
  std::string peer_name;
  std::optional<bool> mail;
  std::optional<std::uint8_t> compact_at;
  std::optional<FileView> file;
  bool mail_off = false;
  std::optional<LastState> ended;
  std::optional<HostKeyChanged> host_key_changed;
  bool tmux_missing = false;
  std::optional<std::int64_t> started_ms;
  std::optional<SessionPart> part;
  std::vector<PluginWithheld> plugins_withheld;
  friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

struct RestorableFile {
  std::string path;
  FileMode mode{};
  friend bool operator==(const RestorableFile&, const RestorableFile&) = default;
};

// One session of the open-sessions list that can be put back.
struct RestorableInfo {
  wire::Uuid session_id{};
  std::string session_type;
  std::string cwd;
  std::string name;
  std::int64_t last_ts = 0;
  std::optional<std::string> refused;
  std::optional<std::string> refused_detail;
  bool resume_anyway = false;
  std::optional<RestorableFile> file;
  friend bool operator==(const RestorableInfo&, const RestorableInfo&) = default;
};

struct ExternalRun {
  std::uint32_t pid = 0;
  std::string name;
  std::string kind;
  std::int64_t started_at = 0;
  std::string version;
  friend bool operator==(const ExternalRun&, const ExternalRun&) = default;
};

// Where and when a conversation was moved.
struct MovedMark {
  std::string to;
  std::int64_t at = 0;
  bool kept = false;
  friend bool operator==(const MovedMark&, const MovedMark&) = default;
};

// One recent conversation of an agent; its session id is plain text.
struct RecentInfo {
  std::string session_id;
  std::string project;
  std::string title;
  std::string last_prompt;
  std::int64_t last_ts = 0;
  std::int64_t first_ts = 0;
  std::uint32_t count = 0;
  std::string machine;
  bool owned = false;
  std::optional<wire::Uuid> live_session_id;
  std::optional<ExternalRun> external;
  std::optional<SessionState> state;
  bool dir_exists = false;
  bool under_root = false;
  bool transcript_exists = false;
  std::string session_type;
  std::optional<LastState> last_state;
  std::optional<MovedMark> moved;
  friend bool operator==(const RecentInfo&, const RecentInfo&) = default;
};

struct ParamInfo {
  std::string name;
  std::string kind;
  bool required = false;
  friend bool operator==(const ParamInfo&, const ParamInfo&) = default;
};

// One session type a client may start.
struct SessionTypeInfo {
  std::string id;
  std::string label;
  bool resumable = false;
  bool forkable = false;
  bool grabbable = false;
  bool renamable = false;
  bool needs_params = false;
  bool reattaches = false;
  bool takes_compact_at = false;
  std::vector<ParamInfo> params;
  std::optional<FileMode> file;
  friend bool operator==(const SessionTypeInfo&, const SessionTypeInfo&) = default;
};

struct DirEntry {
  std::string name;
  std::string path;
  std::uint32_t session_count = 0;
  std::uint32_t running_count = 0;
  bool is_dir = true;
  bool executable = false;
  friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

// The content of one folder.
struct DirListing {
  std::string path;
  std::optional<std::string> parent;
  std::vector<DirEntry> entries;
  bool truncated = false;
  bool fs_root = false;
  friend bool operator==(const DirListing&, const DirListing&) = default;
};

// One hit of a folder search.
struct DirMatch {
  std::string root;
  std::string path;
  std::string rel;
  bool is_dir = true;
  friend bool operator==(const DirMatch&, const DirMatch&) = default;
};

struct DirCheck {
  std::string dir;
  bool exists = false;
  bool unknown = false;
  friend bool operator==(const DirCheck&, const DirCheck&) = default;
};

struct MissingRoot {
  std::string path;
  std::uint32_t at = 0;
  friend bool operator==(const MissingRoot&, const MissingRoot&) = default;
};

struct BrowseSettings {
  std::vector<std::string> roots;
  std::string default_cwd;
  bool browse_enabled = false;
  bool system_browse_enabled = false;
  std::vector<MissingRoot> missing;
  friend bool operator==(const BrowseSettings&, const BrowseSettings&) = default;
};

// A session type as the settings page edits it.
struct SessionTypeFull {
  std::string id;
  std::string label;
  std::string program;
  std::vector<std::string> args;
  std::optional<std::vector<std::string>> resume_args;
  bool resumable = false;
  bool enabled = false;
  TypeOrigin origin{};
  bool program_found = false;
  bool editable = false;
  friend bool operator==(const SessionTypeFull&, const SessionTypeFull&) = default;
};

// What this runner lets a client change.
struct SettingsCaps {
  bool can_set_browse_roots = false;
  bool can_system_browse = false;
  bool can_manage_types = false;
  bool can_add_custom_program = false;
  bool can_pick_program = false;
  bool can_ssh_terminal = false;
  bool can_ssh_forwarding = false;
  bool can_manage_bus = false;
  bool can_session_move = false;
  bool can_depot = false;
  bool can_run_commands = false;
  bool config_writable = false;
  friend bool operator==(const SettingsCaps&, const SettingsCaps&) = default;
};

struct PluginSetting {
  std::string name;
  bool enabled = false;
  friend bool operator==(const PluginSetting&, const PluginSetting&) = default;
};

struct PluginIfDrawn {
  std::string name;
  bool enabled = false;
  std::string draws;
  friend bool operator==(const PluginIfDrawn&, const PluginIfDrawn&) = default;
};

// An agent program and whether it is linked to the bus.
struct AgentConnect {
  std::string agent;
  std::vector<std::string> passed;
  std::string scope;
  std::optional<AgentConsent> consent;
  bool connected = false;
  friend bool operator==(const AgentConnect&, const AgentConnect&) = default;
};

// One Stone of the catalogue as a client sees it.
struct BusStoneCatalogEntry {
  std::string stone_id;
  std::string version;
  std::string publisher;
  std::string title;
  std::optional<std::string> title_cs;
  std::string description;
  std::optional<std::string> description_cs;
  std::string url;
  std::string sha256;
  std::optional<std::string> installed;
  bool newer = false;
  bool has_icon = false;
  friend bool operator==(const BusStoneCatalogEntry&, const BusStoneCatalogEntry&) = default;
};

// The talk between two bus addresses.
struct BusTalk {
  std::string a;
  std::string b;
  std::uint32_t ab = 0;
  std::uint32_t ba = 0;
  std::uint64_t last_ms = 0;
  std::uint32_t heat = 0;
  friend bool operator==(const BusTalk&, const BusTalk&) = default;
};

// One move of a session under way on this runner.
struct OpenMove {
  wire::Uuid move_id{};
  MoveRole role{};
  MoveState state{};
  std::string conversation;
  std::string peer;
  std::optional<MailboxChoice> mailbox;
  friend bool operator==(const OpenMove&, const OpenMove&) = default;
};

// A mailbox this runner shows on the hub's bus.
struct BusExposed {
  std::string address;
  std::string name;
  std::string kind;
  bool online = false;
  bool asks = false;
  std::optional<std::string> moved_to;
  std::optional<std::string> moved_from;
  friend bool operator==(const BusExposed&, const BusExposed&) = default;
};

struct FileAt {
  std::uint64_t row = 0;
  std::uint32_t col = 0;
  friend bool operator==(const FileAt&, const FileAt&) = default;
};

// Why a drop of a moved session's folder is refused.
namespace drop_refusal {
struct UnknownMove {
  friend bool operator==(const UnknownMove&, const UnknownMove&) = default;
};
struct NotDone {
  friend bool operator==(const NotDone&, const NotDone&) = default;
};
struct TooLate {
  friend bool operator==(const TooLate&, const TooLate&) = default;
};
struct MovedOn {
  friend bool operator==(const MovedOn&, const MovedOn&) = default;
};
struct Live {
  std::string path;
  friend bool operator==(const Live&, const Live&) = default;
};
struct Instance {
  std::string path;
  friend bool operator==(const Instance&, const Instance&) = default;
};
struct Newer {
  std::string path;
  friend bool operator==(const Newer&, const Newer&) = default;
};
struct Protected {
  std::string what;
  friend bool operator==(const Protected&, const Protected&) = default;
};
struct Link {
  std::string path;
  friend bool operator==(const Link&, const Link&) = default;
};
struct Busy {
  friend bool operator==(const Busy&, const Busy&) = default;
};
struct InUse {
  std::string path;
  friend bool operator==(const InUse&, const InUse&) = default;
};
struct Gone {
  friend bool operator==(const Gone&, const Gone&) = default;
};
struct Worktrees {
  std::string path;
  friend bool operator==(const Worktrees&, const Worktrees&) = default;
};
struct NoWork {
  friend bool operator==(const NoWork&, const NoWork&) = default;
};
struct Synced {
  std::string path;
  friend bool operator==(const Synced&, const Synced&) = default;
};
struct Loss {
  DropLoss loss{};
  friend bool operator==(const Loss&, const Loss&) = default;
};
struct Io {
  std::string detail;
  friend bool operator==(const Io&, const Io&) = default;
};
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace drop_refusal
using DropRefusal = std::variant<drop_refusal::UnknownMove, drop_refusal::NotDone, drop_refusal::TooLate, drop_refusal::MovedOn, drop_refusal::Live, drop_refusal::Instance, drop_refusal::Newer, drop_refusal::Protected, drop_refusal::Link, drop_refusal::Busy, drop_refusal::InUse, drop_refusal::Gone, drop_refusal::Worktrees, drop_refusal::NoWork, drop_refusal::Synced, drop_refusal::Loss, drop_refusal::Io, drop_refusal::Unknown>;

// What became of a quote handed to a session's agent.
namespace quote_outcome {
struct Inserted {
  friend bool operator==(const Inserted&, const Inserted&) = default;
};
struct NotTaken {
  friend bool operator==(const NotTaken&, const NotTaken&) = default;
};
struct Refused {
  std::string reason;
  friend bool operator==(const Refused&, const Refused&) = default;
};
struct Timeout {
  friend bool operator==(const Timeout&, const Timeout&) = default;
};
struct Gone {
  friend bool operator==(const Gone&, const Gone&) = default;
};
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace quote_outcome
using QuoteOutcome = std::variant<quote_outcome::Inserted, quote_outcome::NotTaken, quote_outcome::Refused, quote_outcome::Timeout, quote_outcome::Gone, quote_outcome::Unknown>;

// What a move check warns about.
namespace move_warning {
struct RulesCarried {
  std::string runner;
  friend bool operator==(const RulesCarried&, const RulesCarried&) = default;
};
struct FolderNotTrusted {
  std::string folder;
  friend bool operator==(const FolderNotTrusted&, const FolderNotTrusted&) = default;
};
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace move_warning
using MoveWarning = std::variant<move_warning::RulesCarried, move_warning::FolderNotTrusted, move_warning::Unknown>;

namespace reply {
struct Ok {
  std::uint64_t id = 0;
  friend bool operator==(const Ok&, const Ok&) = default;
};
struct Sessions {
  std::uint64_t id = 0;
  std::vector<SessionInfo> sessions;
  std::vector<HostKeyRecord> host_keys;
  friend bool operator==(const Sessions&, const Sessions&) = default;
};
struct Restorable {
  std::uint64_t id = 0;
  std::vector<RestorableInfo> sessions;
  friend bool operator==(const Restorable&, const Restorable&) = default;
};
struct Spawned {
  std::uint64_t id = 0;
  wire::Uuid session_id{};
  friend bool operator==(const Spawned&, const Spawned&) = default;
};
struct SessionTypes {
  std::uint64_t id = 0;
  std::vector<SessionTypeInfo> types;
  friend bool operator==(const SessionTypes&, const SessionTypes&) = default;
};
struct Recent {
  std::uint64_t id = 0;
  std::vector<RecentInfo> recent;
  friend bool operator==(const Recent&, const Recent&) = default;
};
struct Dirs {
  std::uint64_t id = 0;
  std::vector<std::string> dirs;
  std::string default_cwd;
  std::vector<std::string> roots;
  std::string home;
  friend bool operator==(const Dirs&, const Dirs&) = default;
};
struct DirListing {
  std::uint64_t id = 0;
  protocol::DirListing listing{};
  friend bool operator==(const DirListing&, const DirListing&) = default;
};
struct DirMatches {
  std::uint64_t id = 0;
  std::vector<DirMatch> matches;
  bool incomplete = false;
  friend bool operator==(const DirMatches&, const DirMatches&) = default;
};
struct DirMade {
  std::uint64_t id = 0;
  std::string path;
  friend bool operator==(const DirMade&, const DirMade&) = default;
};
struct DirsChecked {
  std::uint64_t id = 0;
  std::vector<DirCheck> exists;
  friend bool operator==(const DirsChecked&, const DirsChecked&) = default;
};
struct Attached {
  std::uint64_t id = 0;
  wire::Uuid view_id{};
  std::uint64_t base_seq = 0;
  std::uint64_t next_seq = 0;
  Size effective_size{};
  std::vector<ViewInfo> present;
  bool cursor_visible = false;
  std::string snapshot_b64;
  friend bool operator==(const Attached&, const Attached&) = default;
};
struct UploadReady {
  std::uint64_t id = 0;
  wire::Uuid upload_id{};
  friend bool operator==(const UploadReady&, const UploadReady&) = default;
};
struct UploadDone {
  std::uint64_t id = 0;
  std::string path;
  friend bool operator==(const UploadDone&, const UploadDone&) = default;
};
struct RunnerSettings {
  std::uint64_t id = 0;
  std::uint64_t version = 0;
  BrowseSettings browse{};
  std::vector<SessionTypeFull> catalog;
  SettingsCaps caps{};
  // Left out when the runner runs no bus.
  std::optional<BusRules> bus;
  std::vector<PluginSetting> plugins;
  std::vector<PluginIfDrawn> plugins_if_drawn;
  std::optional<bool> claude_code_restart;
  std::vector<AgentConnect> agents;
  std::string name;
  std::string name_default;
  bool name_custom = false;
  friend bool operator==(const RunnerSettings&, const RunnerSettings&) = default;
};
struct Bus {
  std::uint64_t id = 0;
  BusState state{};
  std::vector<BusMessage> history;
  friend bool operator==(const Bus&, const Bus&) = default;
};
struct BusSent {
  std::uint64_t id = 0;
  BusMessage message{};
  friend bool operator==(const BusSent&, const BusSent&) = default;
};
struct BusStoneOffer {
  std::uint64_t id = 0;
  protocol::BusStoneOffer offer{};
  friend bool operator==(const BusStoneOffer&, const BusStoneOffer&) = default;
};
struct BusStoneCatalog {
  std::uint64_t id = 0;
  std::vector<BusStoneCatalogEntry> entries;
  friend bool operator==(const BusStoneCatalog&, const BusStoneCatalog&) = default;
};
struct BusStoneCatalogIcon {
  std::uint64_t id = 0;
  std::string stone_id;
  std::string icon;
  friend bool operator==(const BusStoneCatalogIcon&, const BusStoneCatalogIcon&) = default;
};
struct BusProgramIcon {
  std::uint64_t id = 0;
  std::string name;
  std::string sha256;
  std::string icon;
  friend bool operator==(const BusProgramIcon&, const BusProgramIcon&) = default;
};
struct BusTalk {
  std::uint64_t id = 0;
  std::vector<protocol::BusTalk> talk;
  friend bool operator==(const BusTalk&, const BusTalk&) = default;
};
struct MoveCheck {
  std::uint64_t id = 0;
  std::vector<MoveRefusal> refusals;
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> cwd;
  std::optional<std::string> conversation;
  std::optional<std::string> agent;
  std::optional<MoveMailbox> mailbox;
  std::optional<std::string> rn;
  std::vector<MoveWarning> warnings;
  friend bool operator==(const MoveCheck&, const MoveCheck&) = default;
};
struct Move {
  std::uint64_t id = 0;
  wire::Uuid move_id{};
  std::optional<MoveState> state;
  std::vector<MoveRefusal> refusals;
  std::optional<MoveManifest> manifest;
  std::optional<wire::Uuid> session_id;
  std::optional<MailboxChoice> mailbox;
  std::optional<std::string> pack;
  std::optional<std::string> aside;
  friend bool operator==(const Move&, const Move&) = default;
};
struct MoveChunkTaken {
  std::uint64_t id = 0;
  wire::Uuid move_id{};
  std::uint64_t chunk = 0;
  friend bool operator==(const MoveChunkTaken&, const MoveChunkTaken&) = default;
};
struct MovesOpen {
  std::uint64_t id = 0;
  std::vector<OpenMove> moves;
  friend bool operator==(const MovesOpen&, const MovesOpen&) = default;
};
struct BusExpose {
  std::uint64_t id = 0;
  std::string runner;
  std::vector<protocol::BusExposed> entries;
  friend bool operator==(const BusExpose&, const BusExpose&) = default;
};
struct RunnerName {
  std::uint64_t id = 0;
  std::string name;
  friend bool operator==(const RunnerName&, const RunnerName&) = default;
};
struct BusOut {
  std::uint64_t id = 0;
  std::string msg_id;
  std::string from;
  std::string from_name;
  std::string to;
  std::string text;
  std::optional<std::string> re;
  Chain chain{};
  Level level = Level::norm;
  friend bool operator==(const BusOut&, const BusOut&) = default;
};
struct BusInOutcome {
  std::uint64_t id = 0;
  std::string msg_id;
  std::string from;
  BusLinkOutcome outcome{};
  friend bool operator==(const BusInOutcome&, const BusInOutcome&) = default;
};
struct DepotBackedUp {
  std::uint64_t id = 0;
  std::string out;
  std::uint64_t size = 0;
  std::vector<std::string> whole;
  std::uint64_t left_out = 0;
  std::vector<std::string> changed;
  friend bool operator==(const DepotBackedUp&, const DepotBackedUp&) = default;
};
struct DepotRestored {
  std::uint64_t id = 0;
  wire::Uuid session_id{};
  std::string folder;
  bool fork = false;
  bool memory_kept = false;
  bool mailbox_kept = false;
  std::vector<std::string> warnings;
  friend bool operator==(const DepotRestored&, const DepotRestored&) = default;
};
struct DepotStaged {
  std::uint64_t id = 0;
  wire::Uuid depot_id{};
  std::uint64_t manifest_len = 0;
  std::uint64_t size = 0;
  std::string sha256;
  DepotSummary summary{};
  friend bool operator==(const DepotStaged&, const DepotStaged&) = default;
};
struct DepotTemplatePlaced {
  std::uint64_t id = 0;
  std::string path;
  friend bool operator==(const DepotTemplatePlaced&, const DepotTemplatePlaced&) = default;
};
struct DepotReceiving {
  std::uint64_t id = 0;
  wire::Uuid depot_id{};
  friend bool operator==(const DepotReceiving&, const DepotReceiving&) = default;
};
struct DepotChunkTaken {
  std::uint64_t id = 0;
  wire::Uuid depot_id{};
  std::uint64_t chunk = 0;
  friend bool operator==(const DepotChunkTaken&, const DepotChunkTaken&) = default;
};
struct DepotUnpacking {
  std::uint64_t id = 0;
  wire::Uuid depot_id{};
  friend bool operator==(const DepotUnpacking&, const DepotUnpacking&) = default;
};
struct DepotRefused {
  std::uint64_t id = 0;
  std::optional<wire::Uuid> depot_id;
  DepotRefusal refusal{};
  friend bool operator==(const DepotRefused&, const DepotRefused&) = default;
};
struct MoveDropRefused {
  std::uint64_t id = 0;
  DropRefusal refusal{};
  friend bool operator==(const MoveDropRefused&, const MoveDropRefused&) = default;
};
struct MoveDropCheck {
  std::uint64_t id = 0;
  std::optional<DropLoss> loss;
  std::optional<std::string> synced;
  std::optional<std::string> worktrees;
  friend bool operator==(const MoveDropCheck&, const MoveDropCheck&) = default;
};
struct QuoteInserted {
  std::uint64_t id = 0;
  QuoteOutcome outcome{};
  friend bool operator==(const QuoteInserted&, const QuoteInserted&) = default;
};
struct DepotMailbox {
  std::uint64_t id = 0;
  std::string mailbox;
  std::string pack;
  friend bool operator==(const DepotMailbox&, const DepotMailbox&) = default;
};
struct FileData {
  std::uint64_t id = 0;
  wire::Uuid session_id{};
  std::uint64_t rev = 0;
  FilePart part{};
  std::vector<FileSection> sections;
  std::string text;
  std::optional<std::uint32_t> next;
  std::uint32_t total = 0;
  friend bool operator==(const FileData&, const FileData&) = default;
};
struct FileAsset {
  std::uint64_t id = 0;
  wire::Uuid session_id{};
  std::string rel;
  std::string mime;
  std::uint32_t total = 0;
  std::string digest;
  std::string data;
  std::optional<std::uint32_t> next;
  friend bool operator==(const FileAsset&, const FileAsset&) = default;
};
struct FileLocated {
  std::uint64_t id = 0;
  wire::Uuid session_id{};
  std::optional<FileAt> at;
  friend bool operator==(const FileLocated&, const FileLocated&) = default;
};
struct Error {
  std::uint64_t id = 0;
  std::string message;
  std::optional<std::string> code;
  ErrorParams params{};
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace reply

using Reply = std::variant<reply::Ok, reply::Sessions, reply::Restorable, reply::Spawned, reply::SessionTypes, reply::Recent, reply::Dirs, reply::DirListing, reply::DirMatches, reply::DirMade, reply::DirsChecked, reply::Attached, reply::UploadReady, reply::UploadDone, reply::RunnerSettings, reply::Bus, reply::BusSent, reply::BusStoneOffer, reply::BusStoneCatalog, reply::BusStoneCatalogIcon, reply::BusProgramIcon, reply::BusTalk, reply::MoveCheck, reply::Move, reply::MoveChunkTaken, reply::MovesOpen, reply::BusExpose, reply::RunnerName, reply::BusOut, reply::BusInOutcome, reply::DepotBackedUp, reply::DepotRestored, reply::DepotStaged, reply::DepotTemplatePlaced, reply::DepotReceiving, reply::DepotChunkTaken, reply::DepotUnpacking, reply::DepotRefused, reply::MoveDropRefused, reply::MoveDropCheck, reply::QuoteInserted, reply::DepotMailbox, reply::FileData, reply::FileAsset, reply::FileLocated, reply::Error>;

// The message of the error reply that replaces a reply too large for one frame.
inline constexpr std::string_view kReplyTooLarge = "the reply is too large for one frame";

// An error reply with the message alone.
reply::Error error_reply(std::uint64_t id, std::string message);
// An error reply with a code and details; the details become "params" in key
// order, a repeated key keeping the value given last.
reply::Error error_reply_with_code(std::uint64_t id, std::string message, std::string code,
                                   std::vector<std::pair<std::string, std::string>> details = {});

// The reply's "op" text and "id".
std::string_view reply_op(const Reply& r);
std::uint64_t reply_id(const Reply& r);

// The compact JSON text of a reply.
std::string write_reply(const Reply& r);
// Appends the text to `out` (one buffer reused for many replies).
void write_reply(const Reply& r, std::string& out);
// The reply's text, or, when it is longer than `max_bytes`, the text of the
// error reply with the same id that stands in for it.
std::string write_reply_within(const Reply& r, std::size_t max_bytes);

// Reads a reply text (map or array form) by the common reading rules.
Result<Reply> read_reply(std::string_view text);

}  // namespace brisel::protocol

namespace brisel {

template <>
struct wire::Declared<protocol::SessionPart> {
  static constexpr std::string_view name = "SessionPart";
  static constexpr std::array<std::string_view, 2> texts{"maintainer", "unknown"};
  static constexpr protocol::SessionPart fallback = protocol::SessionPart::unknown;
};
template <>
struct wire::Declared<protocol::WithheldReason> {
  static constexpr std::string_view name = "WithheldReason";
  static constexpr std::array<std::string_view, 9> texts{"turned_off", "claude_unknown", "claude_old", "settings_unreadable", "settings_not_json", "installed", "forbidden", "no_folder", "unknown"};
  static constexpr protocol::WithheldReason fallback = protocol::WithheldReason::unknown;
};
template <>
struct wire::Declared<protocol::MoveRole> {
  static constexpr std::string_view name = "MoveRole";
  static constexpr std::array<std::string_view, 2> texts{"source", "target"};
};
template <>
struct wire::Declared<protocol::TypeOrigin> {
  static constexpr std::string_view name = "TypeOrigin";
  static constexpr std::array<std::string_view, 3> texts{"builtin", "config_toml", "sidecar"};
};

template <>
struct wire::Codec<protocol::ErrorParams> {
  static Status<> read(ValueRef v, protocol::ErrorParams& out, ReadCtx);
  static void write(Writer& w, const protocol::ErrorParams& v);
};

template <>
struct wire::Declared<protocol::RestartPlanned> {
  static constexpr std::string_view name = "RestartPlanned";
  static constexpr auto members = wire::Fields{
      wire::field("in_ms", &protocol::RestartPlanned::in_ms),
      wire::field("why", &protocol::RestartPlanned::why),
      wire::field("from", &protocol::RestartPlanned::from, wire::defaulted, wire::skip_empty),
      wire::field("to", &protocol::RestartPlanned::to, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::RestartedByRunner> {
  static constexpr std::string_view name = "RestartedByRunner";
  static constexpr auto members = wire::Fields{
      wire::field("at_ms", &protocol::RestartedByRunner::at_ms),
      wire::field("why", &protocol::RestartedByRunner::why),
      wire::field("from", &protocol::RestartedByRunner::from, wire::defaulted, wire::skip_empty),
      wire::field("to", &protocol::RestartedByRunner::to, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::RateLimited> {
  static constexpr std::string_view name = "RateLimited";
  static constexpr auto members = wire::Fields{
      wire::field("window", &protocol::RateLimited::window, wire::absent_none, wire::skip_none),
      wire::field("until", &protocol::RateLimited::until, wire::absent_none, wire::skip_none),
      wire::field("over", &protocol::RateLimited::over, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::FileView> {
  static constexpr std::string_view name = "FileView";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::FileView::path),
      wire::field("mode", &protocol::FileView::mode),
      wire::field("format", &protocol::FileView::format),
      wire::field("state", &protocol::FileView::state),
      wire::field("rev", &protocol::FileView::rev),
      wire::field("len", &protocol::FileView::len),
  };
};
template <>
struct wire::Declared<protocol::HostKeyChanged> {
  static constexpr std::string_view name = "HostKeyChanged";
  static constexpr auto members = wire::Fields{
      wire::field("fingerprint", &protocol::HostKeyChanged::fingerprint),
      wire::field("host", &protocol::HostKeyChanged::host),
  };
};
template <>
struct wire::Declared<protocol::PluginWithheld> {
  static constexpr std::string_view name = "PluginWithheld";
  static constexpr auto members = wire::Fields{
      wire::field("name", &protocol::PluginWithheld::name),
      wire::field("reason", &protocol::PluginWithheld::reason),
      wire::field("detail", &protocol::PluginWithheld::detail, wire::absent_none, wire::skip_none),
      wire::field("needs", &protocol::PluginWithheld::needs, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::SessionInfo> {
  static constexpr std::string_view name = "SessionInfo";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::SessionInfo::session_id),
      wire::field("cwd", &protocol::SessionInfo::cwd),
      wire::field("title", &protocol::SessionInfo::title),
      wire::field("session_name", &protocol::SessionInfo::session_name),
      wire::field("state", &protocol::SessionInfo::state),
      wire::field("base_seq", &protocol::SessionInfo::base_seq),
      wire::field("next_seq", &protocol::SessionInfo::next_seq),
      wire::field("owned", &protocol::SessionInfo::owned),
      wire::field("session_type", &protocol::SessionInfo::session_type, wire::defaulted),
      wire::field("last_prompt", &protocol::SessionInfo::last_prompt),
      wire::field("agent_uuid", &protocol::SessionInfo::agent_uuid),
      wire::field("target", &protocol::SessionInfo::target),
      wire::field("screen", &protocol::SessionInfo::screen, wire::absent_none, wire::skip_none),
      wire::field("restart_recommended", &protocol::SessionInfo::restart_recommended, wire::defaulted, wire::skip_false),
      wire::field("plugins_outdated", &protocol::SessionInfo::plugins_outdated, wire::defaulted, wire::skip_false),
      wire::field("agent_outdated", &protocol::SessionInfo::agent_outdated, wire::defaulted, wire::skip_false),
      wire::field("restart_planned", &protocol::SessionInfo::restart_planned, wire::absent_none, wire::skip_none),
      wire::field("restarted_by_runner", &protocol::SessionInfo::restarted_by_runner, wire::absent_none, wire::skip_none),
      wire::field("restarting", &protocol::SessionInfo::restarting, wire::defaulted, wire::skip_false),
      wire::field("starting", &protocol::SessionInfo::starting, wire::defaulted, wire::skip_false),
      wire::field("compacting", &protocol::SessionInfo::compacting, wire::defaulted, wire::skip_false),
      wire::field("rate_limited", &protocol::SessionInfo::rate_limited, wire::absent_none, wire::skip_none),
      wire::field("peer_ref", &protocol::SessionInfo::peer_ref, wire::defaulted, wire::skip_empty),
      wire::field("peer_name", &protocol::SessionInfo::peer_name, wire::defaulted, wire::skip_empty),
      wire::field("mail", &protocol::SessionInfo::mail, wire::absent_none, wire::skip_none),
      wire::field("compact_at", &protocol::SessionInfo::compact_at, wire::absent_none, wire::skip_none),
      wire::field("file", &protocol::SessionInfo::file, wire::absent_none, wire::skip_none),
      wire::field("mail_off", &protocol::SessionInfo::mail_off, wire::defaulted, wire::skip_false),
      wire::field("ended", &protocol::SessionInfo::ended, wire::absent_none, wire::skip_none),
      wire::field("host_key_changed", &protocol::SessionInfo::host_key_changed, wire::absent_none, wire::skip_none),
      wire::field("tmux_missing", &protocol::SessionInfo::tmux_missing, wire::defaulted, wire::skip_false),
      wire::field("started_ms", &protocol::SessionInfo::started_ms, wire::absent_none, wire::skip_none),
      wire::field("part", &protocol::SessionInfo::part, wire::absent_none, wire::skip_none),
      wire::field("plugins_withheld", &protocol::SessionInfo::plugins_withheld, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::RestorableFile> {
  static constexpr std::string_view name = "RestorableFile";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::RestorableFile::path),
      wire::field("mode", &protocol::RestorableFile::mode),
  };
};
template <>
struct wire::Declared<protocol::RestorableInfo> {
  static constexpr std::string_view name = "RestorableInfo";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::RestorableInfo::session_id),
      wire::field("session_type", &protocol::RestorableInfo::session_type),
      wire::field("cwd", &protocol::RestorableInfo::cwd),
      wire::field("name", &protocol::RestorableInfo::name),
      wire::field("last_ts", &protocol::RestorableInfo::last_ts),
      wire::field("refused", &protocol::RestorableInfo::refused, wire::absent_none, wire::skip_none),
      wire::field("refused_detail", &protocol::RestorableInfo::refused_detail, wire::absent_none, wire::skip_none),
      wire::field("resume_anyway", &protocol::RestorableInfo::resume_anyway, wire::defaulted, wire::skip_false),
      wire::field("file", &protocol::RestorableInfo::file, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::ExternalRun> {
  static constexpr std::string_view name = "ExternalRun";
  static constexpr auto members = wire::Fields{
      wire::field("pid", &protocol::ExternalRun::pid),
      wire::field("name", &protocol::ExternalRun::name),
      wire::field("kind", &protocol::ExternalRun::kind),
      wire::field("started_at", &protocol::ExternalRun::started_at),
      wire::field("version", &protocol::ExternalRun::version),
  };
};
template <>
struct wire::Declared<protocol::MovedMark> {
  static constexpr std::string_view name = "MovedMark";
  static constexpr auto members = wire::Fields{
      wire::field("to", &protocol::MovedMark::to),
      wire::field("at", &protocol::MovedMark::at),
      wire::field("kept", &protocol::MovedMark::kept),
  };
};
template <>
struct wire::Declared<protocol::RecentInfo> {
  static constexpr std::string_view name = "RecentInfo";
  static constexpr auto members = wire::Fields{
      wire::field("session_id", &protocol::RecentInfo::session_id),
      wire::field("project", &protocol::RecentInfo::project),
      wire::field("title", &protocol::RecentInfo::title),
      wire::field("last_prompt", &protocol::RecentInfo::last_prompt),
      wire::field("last_ts", &protocol::RecentInfo::last_ts),
      wire::field("first_ts", &protocol::RecentInfo::first_ts),
      wire::field("count", &protocol::RecentInfo::count),
      wire::field("machine", &protocol::RecentInfo::machine),
      wire::field("owned", &protocol::RecentInfo::owned),
      wire::field("live_session_id", &protocol::RecentInfo::live_session_id, wire::absent_none, wire::skip_none),
      wire::field("external", &protocol::RecentInfo::external, wire::absent_none, wire::skip_none),
      wire::field("state", &protocol::RecentInfo::state, wire::absent_none, wire::skip_none),
      wire::field("dir_exists", &protocol::RecentInfo::dir_exists),
      wire::field("under_root", &protocol::RecentInfo::under_root),
      wire::field("transcript_exists", &protocol::RecentInfo::transcript_exists),
      wire::field("session_type", &protocol::RecentInfo::session_type),
      wire::field("last_state", &protocol::RecentInfo::last_state, wire::absent_none, wire::skip_none),
      wire::field("moved", &protocol::RecentInfo::moved, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::ParamInfo> {
  static constexpr std::string_view name = "ParamInfo";
  static constexpr auto members = wire::Fields{
      wire::field("name", &protocol::ParamInfo::name),
      wire::field("kind", &protocol::ParamInfo::kind),
      wire::field("required", &protocol::ParamInfo::required),
  };
};
template <>
struct wire::Declared<protocol::SessionTypeInfo> {
  static constexpr std::string_view name = "SessionTypeInfo";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::SessionTypeInfo::id),
      wire::field("label", &protocol::SessionTypeInfo::label),
      wire::field("resumable", &protocol::SessionTypeInfo::resumable),
      wire::field("forkable", &protocol::SessionTypeInfo::forkable),
      wire::field("grabbable", &protocol::SessionTypeInfo::grabbable),
      wire::field("renamable", &protocol::SessionTypeInfo::renamable),
      wire::field("needs_params", &protocol::SessionTypeInfo::needs_params),
      wire::field("reattaches", &protocol::SessionTypeInfo::reattaches),
      wire::field("takes_compact_at", &protocol::SessionTypeInfo::takes_compact_at),
      wire::field("params", &protocol::SessionTypeInfo::params),
      wire::field("file", &protocol::SessionTypeInfo::file, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::DirEntry> {
  static constexpr std::string_view name = "DirEntry";
  static constexpr auto members = wire::Fields{
      wire::field("name", &protocol::DirEntry::name),
      wire::field("path", &protocol::DirEntry::path),
      wire::field("session_count", &protocol::DirEntry::session_count),
      wire::field("running_count", &protocol::DirEntry::running_count),
      wire::field("is_dir", &protocol::DirEntry::is_dir, wire::defaults_to(true), wire::skip_default),
      wire::field("executable", &protocol::DirEntry::executable, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::DirListing> {
  static constexpr std::string_view name = "DirListing";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::DirListing::path),
      wire::field("parent", &protocol::DirListing::parent, wire::absent_none, wire::skip_none),
      wire::field("entries", &protocol::DirListing::entries),
      wire::field("truncated", &protocol::DirListing::truncated),
      wire::field("fs_root", &protocol::DirListing::fs_root),
  };
};
template <>
struct wire::Declared<protocol::DirMatch> {
  static constexpr std::string_view name = "DirMatch";
  static constexpr auto members = wire::Fields{
      wire::field("root", &protocol::DirMatch::root),
      wire::field("path", &protocol::DirMatch::path),
      wire::field("rel", &protocol::DirMatch::rel),
      wire::field("is_dir", &protocol::DirMatch::is_dir, wire::defaults_to(true), wire::skip_default),
  };
};
template <>
struct wire::Declared<protocol::DirCheck> {
  static constexpr std::string_view name = "DirCheck";
  static constexpr auto members = wire::Fields{
      wire::field("dir", &protocol::DirCheck::dir),
      wire::field("exists", &protocol::DirCheck::exists),
      wire::field("unknown", &protocol::DirCheck::unknown, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::MissingRoot> {
  static constexpr std::string_view name = "MissingRoot";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::MissingRoot::path),
      wire::field("at", &protocol::MissingRoot::at),
  };
};
template <>
struct wire::Declared<protocol::BrowseSettings> {
  static constexpr std::string_view name = "BrowseSettings";
  static constexpr auto members = wire::Fields{
      wire::field("roots", &protocol::BrowseSettings::roots),
      wire::field("default_cwd", &protocol::BrowseSettings::default_cwd),
      wire::field("browse_enabled", &protocol::BrowseSettings::browse_enabled),
      wire::field("system_browse_enabled", &protocol::BrowseSettings::system_browse_enabled),
      wire::field("missing", &protocol::BrowseSettings::missing),
  };
};
template <>
struct wire::Declared<protocol::SessionTypeFull> {
  static constexpr std::string_view name = "SessionTypeFull";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::SessionTypeFull::id),
      wire::field("label", &protocol::SessionTypeFull::label),
      wire::field("program", &protocol::SessionTypeFull::program),
      wire::field("args", &protocol::SessionTypeFull::args),
      wire::field("resume_args", &protocol::SessionTypeFull::resume_args, wire::absent_none, wire::skip_none),
      wire::field("resumable", &protocol::SessionTypeFull::resumable),
      wire::field("enabled", &protocol::SessionTypeFull::enabled),
      wire::field("origin", &protocol::SessionTypeFull::origin),
      wire::field("program_found", &protocol::SessionTypeFull::program_found),
      wire::field("editable", &protocol::SessionTypeFull::editable),
  };
};
template <>
struct wire::Declared<protocol::SettingsCaps> {
  static constexpr std::string_view name = "SettingsCaps";
  static constexpr auto members = wire::Fields{
      wire::field("can_set_browse_roots", &protocol::SettingsCaps::can_set_browse_roots),
      wire::field("can_system_browse", &protocol::SettingsCaps::can_system_browse),
      wire::field("can_manage_types", &protocol::SettingsCaps::can_manage_types),
      wire::field("can_add_custom_program", &protocol::SettingsCaps::can_add_custom_program),
      wire::field("can_pick_program", &protocol::SettingsCaps::can_pick_program),
      wire::field("can_ssh_terminal", &protocol::SettingsCaps::can_ssh_terminal),
      wire::field("can_ssh_forwarding", &protocol::SettingsCaps::can_ssh_forwarding),
      wire::field("can_manage_bus", &protocol::SettingsCaps::can_manage_bus),
      wire::field("can_session_move", &protocol::SettingsCaps::can_session_move),
      wire::field("can_depot", &protocol::SettingsCaps::can_depot),
      wire::field("can_run_commands", &protocol::SettingsCaps::can_run_commands),
      wire::field("config_writable", &protocol::SettingsCaps::config_writable),
  };
};
template <>
struct wire::Declared<protocol::PluginSetting> {
  static constexpr std::string_view name = "PluginSetting";
  static constexpr auto members = wire::Fields{
      wire::field("name", &protocol::PluginSetting::name),
      wire::field("enabled", &protocol::PluginSetting::enabled),
  };
};
template <>
struct wire::Declared<protocol::PluginIfDrawn> {
  static constexpr std::string_view name = "PluginIfDrawn";
  static constexpr auto members = wire::Fields{
      wire::field("name", &protocol::PluginIfDrawn::name),
      wire::field("enabled", &protocol::PluginIfDrawn::enabled),
      wire::field("draws", &protocol::PluginIfDrawn::draws),
  };
};
template <>
struct wire::Declared<protocol::AgentConnect> {
  static constexpr std::string_view name = "AgentConnect";
  static constexpr auto members = wire::Fields{
      wire::field("agent", &protocol::AgentConnect::agent),
      wire::field("passed", &protocol::AgentConnect::passed),
      wire::field("scope", &protocol::AgentConnect::scope),
      wire::field("consent", &protocol::AgentConnect::consent, wire::absent_none, wire::skip_none),
      wire::field("connected", &protocol::AgentConnect::connected),
  };
};
template <>
struct wire::Declared<protocol::BusStoneCatalogEntry> {
  static constexpr std::string_view name = "BusStoneCatalogEntry";
  static constexpr auto members = wire::Fields{
      wire::field("stone_id", &protocol::BusStoneCatalogEntry::stone_id),
      wire::field("version", &protocol::BusStoneCatalogEntry::version),
      wire::field("publisher", &protocol::BusStoneCatalogEntry::publisher),
      wire::field("title", &protocol::BusStoneCatalogEntry::title),
      wire::field("title_cs", &protocol::BusStoneCatalogEntry::title_cs, wire::absent_none, wire::skip_none),
      wire::field("description", &protocol::BusStoneCatalogEntry::description),
      wire::field("description_cs", &protocol::BusStoneCatalogEntry::description_cs, wire::absent_none, wire::skip_none),
      wire::field("url", &protocol::BusStoneCatalogEntry::url),
      wire::field("sha256", &protocol::BusStoneCatalogEntry::sha256),
      wire::field("installed", &protocol::BusStoneCatalogEntry::installed, wire::absent_none, wire::skip_none),
      wire::field("newer", &protocol::BusStoneCatalogEntry::newer, wire::defaulted, wire::skip_false),
      wire::field("has_icon", &protocol::BusStoneCatalogEntry::has_icon, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::BusTalk> {
  static constexpr std::string_view name = "BusTalk";
  static constexpr auto members = wire::Fields{
      wire::field("a", &protocol::BusTalk::a),
      wire::field("b", &protocol::BusTalk::b),
      wire::field("ab", &protocol::BusTalk::ab),
      wire::field("ba", &protocol::BusTalk::ba),
      wire::field("last_ms", &protocol::BusTalk::last_ms),
      wire::field("heat", &protocol::BusTalk::heat),
  };
};
template <>
struct wire::Declared<protocol::OpenMove> {
  static constexpr std::string_view name = "OpenMove";
  static constexpr auto members = wire::Fields{
      wire::field("move_id", &protocol::OpenMove::move_id),
      wire::field("role", &protocol::OpenMove::role),
      wire::field("state", &protocol::OpenMove::state),
      wire::field("conversation", &protocol::OpenMove::conversation),
      wire::field("peer", &protocol::OpenMove::peer, wire::defaulted, wire::skip_empty),
      wire::field("mailbox", &protocol::OpenMove::mailbox, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::BusExposed> {
  static constexpr std::string_view name = "BusExposed";
  static constexpr auto members = wire::Fields{
      wire::field("address", &protocol::BusExposed::address),
      wire::field("name", &protocol::BusExposed::name),
      wire::field("kind", &protocol::BusExposed::kind),
      wire::field("online", &protocol::BusExposed::online),
      wire::field("asks", &protocol::BusExposed::asks, wire::defaulted, wire::skip_false),
      wire::field("moved_to", &protocol::BusExposed::moved_to, wire::absent_none, wire::skip_none),
      wire::field("moved_from", &protocol::BusExposed::moved_from, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::FileAt> {
  static constexpr std::string_view name = "FileAt";
  static constexpr auto members = wire::Fields{
      wire::field("row", &protocol::FileAt::row),
      wire::field("col", &protocol::FileAt::col),
  };
};
template <>
struct wire::Declared<protocol::drop_refusal::UnknownMove> {
  static constexpr std::string_view name = "UnknownMove";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::drop_refusal::NotDone> {
  static constexpr std::string_view name = "NotDone";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::drop_refusal::TooLate> {
  static constexpr std::string_view name = "TooLate";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::drop_refusal::MovedOn> {
  static constexpr std::string_view name = "MovedOn";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::drop_refusal::Live> {
  static constexpr std::string_view name = "Live";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::drop_refusal::Live::path),
  };
};
template <>
struct wire::Declared<protocol::drop_refusal::Instance> {
  static constexpr std::string_view name = "Instance";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::drop_refusal::Instance::path),
  };
};
template <>
struct wire::Declared<protocol::drop_refusal::Newer> {
  static constexpr std::string_view name = "Newer";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::drop_refusal::Newer::path),
  };
};
template <>
struct wire::Declared<protocol::drop_refusal::Protected> {
  static constexpr std::string_view name = "Protected";
  static constexpr auto members = wire::Fields{
      wire::field("what", &protocol::drop_refusal::Protected::what),
  };
};
template <>
struct wire::Declared<protocol::drop_refusal::Link> {
  static constexpr std::string_view name = "Link";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::drop_refusal::Link::path),
  };
};
template <>
struct wire::Declared<protocol::drop_refusal::Busy> {
  static constexpr std::string_view name = "Busy";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::drop_refusal::InUse> {
  static constexpr std::string_view name = "InUse";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::drop_refusal::InUse::path),
  };
};
template <>
struct wire::Declared<protocol::drop_refusal::Gone> {
  static constexpr std::string_view name = "Gone";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::drop_refusal::Worktrees> {
  static constexpr std::string_view name = "Worktrees";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::drop_refusal::Worktrees::path),
  };
};
template <>
struct wire::Declared<protocol::drop_refusal::NoWork> {
  static constexpr std::string_view name = "NoWork";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::drop_refusal::Synced> {
  static constexpr std::string_view name = "Synced";
  static constexpr auto members = wire::Fields{
      wire::field("path", &protocol::drop_refusal::Synced::path),
  };
};
template <>
struct wire::Declared<protocol::drop_refusal::Loss> {
  static constexpr std::string_view name = "Loss";
  static constexpr auto members = wire::Fields{
      wire::field("loss", &protocol::drop_refusal::Loss::loss),
  };
};
template <>
struct wire::Declared<protocol::drop_refusal::Io> {
  static constexpr std::string_view name = "Io";
  static constexpr auto members = wire::Fields{
      wire::field("detail", &protocol::drop_refusal::Io::detail),
  };
};
template <>
struct wire::Declared<protocol::drop_refusal::Unknown> {
  static constexpr std::string_view name = "Unknown";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::DropRefusal> {
  static constexpr std::string_view name = "DropRefusal";
  static constexpr std::string_view tag = "code";
  static constexpr std::array<std::string_view, 18> tags{"unknown_move", "not_done", "too_late", "moved_on", "live", "instance", "newer", "protected", "link", "busy", "in_use", "gone", "worktrees", "no_work", "synced", "loss", "io", "unknown"};
  static constexpr std::size_t fallback = 17;
};
template <>
struct wire::Declared<protocol::quote_outcome::Inserted> {
  static constexpr std::string_view name = "Inserted";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::quote_outcome::NotTaken> {
  static constexpr std::string_view name = "NotTaken";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::quote_outcome::Refused> {
  static constexpr std::string_view name = "Refused";
  static constexpr auto members = wire::Fields{
      wire::field("reason", &protocol::quote_outcome::Refused::reason),
  };
};
template <>
struct wire::Declared<protocol::quote_outcome::Timeout> {
  static constexpr std::string_view name = "Timeout";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::quote_outcome::Gone> {
  static constexpr std::string_view name = "Gone";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::quote_outcome::Unknown> {
  static constexpr std::string_view name = "Unknown";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::QuoteOutcome> {
  static constexpr std::string_view name = "QuoteOutcome";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 6> tags{"inserted", "not_taken", "refused", "timeout", "gone", "unknown"};
  static constexpr std::size_t fallback = 5;
};
template <>
struct wire::Declared<protocol::move_warning::RulesCarried> {
  static constexpr std::string_view name = "RulesCarried";
  static constexpr auto members = wire::Fields{
      wire::field("runner", &protocol::move_warning::RulesCarried::runner),
  };
};
template <>
struct wire::Declared<protocol::move_warning::FolderNotTrusted> {
  static constexpr std::string_view name = "FolderNotTrusted";
  static constexpr auto members = wire::Fields{
      wire::field("folder", &protocol::move_warning::FolderNotTrusted::folder),
  };
};
template <>
struct wire::Declared<protocol::move_warning::Unknown> {
  static constexpr std::string_view name = "Unknown";
  static constexpr auto members = wire::Fields{};
};
template <>
struct wire::Declared<protocol::MoveWarning> {
  static constexpr std::string_view name = "MoveWarning";
  static constexpr std::string_view tag = "code";
  static constexpr std::array<std::string_view, 3> tags{"rules_carried", "folder_not_trusted", "unknown"};
  static constexpr std::size_t fallback = 2;
};

template <>
struct wire::Declared<protocol::reply::Ok> {
  static constexpr std::string_view name = "Ok";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::Ok::id),
  };
};
template <>
struct wire::Declared<protocol::reply::Sessions> {
  static constexpr std::string_view name = "Sessions";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::Sessions::id),
      wire::field("sessions", &protocol::reply::Sessions::sessions),
      wire::field("host_keys", &protocol::reply::Sessions::host_keys),
  };
};
template <>
struct wire::Declared<protocol::reply::Restorable> {
  static constexpr std::string_view name = "Restorable";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::Restorable::id),
      wire::field("sessions", &protocol::reply::Restorable::sessions),
  };
};
template <>
struct wire::Declared<protocol::reply::Spawned> {
  static constexpr std::string_view name = "Spawned";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::Spawned::id),
      wire::field("session_id", &protocol::reply::Spawned::session_id),
  };
};
template <>
struct wire::Declared<protocol::reply::SessionTypes> {
  static constexpr std::string_view name = "SessionTypes";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::SessionTypes::id),
      wire::field("types", &protocol::reply::SessionTypes::types),
  };
};
template <>
struct wire::Declared<protocol::reply::Recent> {
  static constexpr std::string_view name = "Recent";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::Recent::id),
      wire::field("recent", &protocol::reply::Recent::recent),
  };
};
template <>
struct wire::Declared<protocol::reply::Dirs> {
  static constexpr std::string_view name = "Dirs";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::Dirs::id),
      wire::field("dirs", &protocol::reply::Dirs::dirs),
      wire::field("default_cwd", &protocol::reply::Dirs::default_cwd, wire::defaulted, wire::skip_empty),
      wire::field("roots", &protocol::reply::Dirs::roots, wire::defaulted, wire::skip_empty),
      wire::field("home", &protocol::reply::Dirs::home, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::reply::DirListing> {
  static constexpr std::string_view name = "DirListing";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DirListing::id),
      wire::field("listing", &protocol::reply::DirListing::listing),
  };
};
template <>
struct wire::Declared<protocol::reply::DirMatches> {
  static constexpr std::string_view name = "DirMatches";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DirMatches::id),
      wire::field("matches", &protocol::reply::DirMatches::matches),
      wire::field("incomplete", &protocol::reply::DirMatches::incomplete, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::reply::DirMade> {
  static constexpr std::string_view name = "DirMade";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DirMade::id),
      wire::field("path", &protocol::reply::DirMade::path),
  };
};
template <>
struct wire::Declared<protocol::reply::DirsChecked> {
  static constexpr std::string_view name = "DirsChecked";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DirsChecked::id),
      wire::field("exists", &protocol::reply::DirsChecked::exists),
  };
};
template <>
struct wire::Declared<protocol::reply::Attached> {
  static constexpr std::string_view name = "Attached";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::Attached::id),
      wire::field("view_id", &protocol::reply::Attached::view_id),
      wire::field("base_seq", &protocol::reply::Attached::base_seq),
      wire::field("next_seq", &protocol::reply::Attached::next_seq),
      wire::field("effective_size", &protocol::reply::Attached::effective_size),
      wire::field("present", &protocol::reply::Attached::present),
      wire::field("cursor_visible", &protocol::reply::Attached::cursor_visible),
      wire::field("snapshot_b64", &protocol::reply::Attached::snapshot_b64, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::reply::UploadReady> {
  static constexpr std::string_view name = "UploadReady";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::UploadReady::id),
      wire::field("upload_id", &protocol::reply::UploadReady::upload_id),
  };
};
template <>
struct wire::Declared<protocol::reply::UploadDone> {
  static constexpr std::string_view name = "UploadDone";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::UploadDone::id),
      wire::field("path", &protocol::reply::UploadDone::path),
  };
};
template <>
struct wire::Declared<protocol::reply::RunnerSettings> {
  static constexpr std::string_view name = "RunnerSettings";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::RunnerSettings::id),
      wire::field("version", &protocol::reply::RunnerSettings::version),
      wire::field("browse", &protocol::reply::RunnerSettings::browse),
      wire::field("catalog", &protocol::reply::RunnerSettings::catalog),
      wire::field("caps", &protocol::reply::RunnerSettings::caps),
      wire::field("bus", &protocol::reply::RunnerSettings::bus, wire::absent_none, wire::skip_none),
      wire::field("plugins", &protocol::reply::RunnerSettings::plugins, wire::defaulted, wire::skip_empty),
      wire::field("plugins_if_drawn", &protocol::reply::RunnerSettings::plugins_if_drawn, wire::defaulted, wire::skip_empty),
      wire::field("claude_code_restart", &protocol::reply::RunnerSettings::claude_code_restart, wire::absent_none, wire::skip_none),
      wire::field("agents", &protocol::reply::RunnerSettings::agents, wire::defaulted, wire::skip_empty),
      wire::field("name", &protocol::reply::RunnerSettings::name, wire::defaulted, wire::skip_empty),
      wire::field("name_default", &protocol::reply::RunnerSettings::name_default, wire::defaulted, wire::skip_empty),
      wire::field("name_custom", &protocol::reply::RunnerSettings::name_custom, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::reply::Bus> {
  static constexpr std::string_view name = "Bus";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::Bus::id),
      wire::field("state", &protocol::reply::Bus::state),
      wire::field("history", &protocol::reply::Bus::history),
  };
};
template <>
struct wire::Declared<protocol::reply::BusSent> {
  static constexpr std::string_view name = "BusSent";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::BusSent::id),
      wire::field("message", &protocol::reply::BusSent::message),
  };
};
template <>
struct wire::Declared<protocol::reply::BusStoneOffer> {
  static constexpr std::string_view name = "BusStoneOffer";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::BusStoneOffer::id),
      wire::field("offer", &protocol::reply::BusStoneOffer::offer),
  };
};
template <>
struct wire::Declared<protocol::reply::BusStoneCatalog> {
  static constexpr std::string_view name = "BusStoneCatalog";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::BusStoneCatalog::id),
      wire::field("entries", &protocol::reply::BusStoneCatalog::entries),
  };
};
template <>
struct wire::Declared<protocol::reply::BusStoneCatalogIcon> {
  static constexpr std::string_view name = "BusStoneCatalogIcon";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::BusStoneCatalogIcon::id),
      wire::field("stone_id", &protocol::reply::BusStoneCatalogIcon::stone_id),
      wire::field("icon", &protocol::reply::BusStoneCatalogIcon::icon),
  };
};
template <>
struct wire::Declared<protocol::reply::BusProgramIcon> {
  static constexpr std::string_view name = "BusProgramIcon";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::BusProgramIcon::id),
      wire::field("name", &protocol::reply::BusProgramIcon::name),
      wire::field("sha256", &protocol::reply::BusProgramIcon::sha256),
      wire::field("icon", &protocol::reply::BusProgramIcon::icon),
  };
};
template <>
struct wire::Declared<protocol::reply::BusTalk> {
  static constexpr std::string_view name = "BusTalk";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::BusTalk::id),
      wire::field("talk", &protocol::reply::BusTalk::talk),
  };
};
template <>
struct wire::Declared<protocol::reply::MoveCheck> {
  static constexpr std::string_view name = "MoveCheck";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::MoveCheck::id),
      wire::field("refusals", &protocol::reply::MoveCheck::refusals, wire::defaulted, wire::skip_empty),
      wire::field("bytes", &protocol::reply::MoveCheck::bytes, wire::absent_none, wire::skip_none),
      wire::field("cwd", &protocol::reply::MoveCheck::cwd, wire::absent_none, wire::skip_none),
      wire::field("conversation", &protocol::reply::MoveCheck::conversation, wire::absent_none, wire::skip_none),
      wire::field("agent", &protocol::reply::MoveCheck::agent, wire::absent_none, wire::skip_none),
      wire::field("mailbox", &protocol::reply::MoveCheck::mailbox, wire::absent_none, wire::skip_none),
      wire::field("rn", &protocol::reply::MoveCheck::rn, wire::absent_none, wire::skip_none),
      wire::field("warnings", &protocol::reply::MoveCheck::warnings, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::reply::Move> {
  static constexpr std::string_view name = "Move";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::Move::id),
      wire::field("move_id", &protocol::reply::Move::move_id),
      wire::field("state", &protocol::reply::Move::state, wire::absent_none, wire::skip_none),
      wire::field("refusals", &protocol::reply::Move::refusals, wire::defaulted, wire::skip_empty),
      wire::field("manifest", &protocol::reply::Move::manifest, wire::absent_none, wire::skip_none),
      wire::field("session_id", &protocol::reply::Move::session_id, wire::absent_none, wire::skip_none),
      wire::field("mailbox", &protocol::reply::Move::mailbox, wire::absent_none, wire::skip_none),
      wire::field("pack", &protocol::reply::Move::pack, wire::absent_none, wire::skip_none),
      wire::field("aside", &protocol::reply::Move::aside, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::reply::MoveChunkTaken> {
  static constexpr std::string_view name = "MoveChunkTaken";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::MoveChunkTaken::id),
      wire::field("move_id", &protocol::reply::MoveChunkTaken::move_id),
      wire::field("chunk", &protocol::reply::MoveChunkTaken::chunk),
  };
};
template <>
struct wire::Declared<protocol::reply::MovesOpen> {
  static constexpr std::string_view name = "MovesOpen";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::MovesOpen::id),
      wire::field("moves", &protocol::reply::MovesOpen::moves),
  };
};
template <>
struct wire::Declared<protocol::reply::BusExpose> {
  static constexpr std::string_view name = "BusExpose";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::BusExpose::id),
      wire::field("runner", &protocol::reply::BusExpose::runner),
      wire::field("entries", &protocol::reply::BusExpose::entries),
  };
};
template <>
struct wire::Declared<protocol::reply::RunnerName> {
  static constexpr std::string_view name = "RunnerName";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::RunnerName::id),
      wire::field("name", &protocol::reply::RunnerName::name),
  };
};
template <>
struct wire::Declared<protocol::reply::BusOut> {
  static constexpr std::string_view name = "BusOut";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::BusOut::id),
      wire::field("msg_id", &protocol::reply::BusOut::msg_id),
      wire::field("from", &protocol::reply::BusOut::from),
      wire::field("from_name", &protocol::reply::BusOut::from_name),
      wire::field("to", &protocol::reply::BusOut::to),
      wire::field("text", &protocol::reply::BusOut::text),
      wire::field("re", &protocol::reply::BusOut::re, wire::absent_none, wire::skip_none),
      wire::field("chain", &protocol::reply::BusOut::chain, wire::defaulted, wire::skip_empty),
      wire::field("level", &protocol::reply::BusOut::level, wire::defaults_to(protocol::Level::norm), wire::skip_default),
  };
};
template <>
struct wire::Declared<protocol::reply::BusInOutcome> {
  static constexpr std::string_view name = "BusInOutcome";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::BusInOutcome::id),
      wire::field("msg_id", &protocol::reply::BusInOutcome::msg_id),
      wire::field("from", &protocol::reply::BusInOutcome::from),
      wire::field("outcome", &protocol::reply::BusInOutcome::outcome),
  };
};
template <>
struct wire::Declared<protocol::reply::DepotBackedUp> {
  static constexpr std::string_view name = "DepotBackedUp";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DepotBackedUp::id),
      wire::field("out", &protocol::reply::DepotBackedUp::out),
      wire::field("size", &protocol::reply::DepotBackedUp::size),
      wire::field("whole", &protocol::reply::DepotBackedUp::whole, wire::defaulted, wire::skip_empty),
      wire::field("left_out", &protocol::reply::DepotBackedUp::left_out),
      wire::field("changed", &protocol::reply::DepotBackedUp::changed, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::reply::DepotRestored> {
  static constexpr std::string_view name = "DepotRestored";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DepotRestored::id),
      wire::field("session_id", &protocol::reply::DepotRestored::session_id),
      wire::field("folder", &protocol::reply::DepotRestored::folder),
      wire::field("fork", &protocol::reply::DepotRestored::fork, wire::defaulted, wire::skip_false),
      wire::field("memory_kept", &protocol::reply::DepotRestored::memory_kept, wire::defaulted, wire::skip_false),
      wire::field("mailbox_kept", &protocol::reply::DepotRestored::mailbox_kept, wire::defaulted, wire::skip_false),
      wire::field("warnings", &protocol::reply::DepotRestored::warnings, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::reply::DepotStaged> {
  static constexpr std::string_view name = "DepotStaged";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DepotStaged::id),
      wire::field("depot_id", &protocol::reply::DepotStaged::depot_id),
      wire::field("manifest_len", &protocol::reply::DepotStaged::manifest_len),
      wire::field("size", &protocol::reply::DepotStaged::size),
      wire::field("sha256", &protocol::reply::DepotStaged::sha256),
      wire::field("summary", &protocol::reply::DepotStaged::summary),
  };
};
template <>
struct wire::Declared<protocol::reply::DepotTemplatePlaced> {
  static constexpr std::string_view name = "DepotTemplatePlaced";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DepotTemplatePlaced::id),
      wire::field("path", &protocol::reply::DepotTemplatePlaced::path),
  };
};
template <>
struct wire::Declared<protocol::reply::DepotReceiving> {
  static constexpr std::string_view name = "DepotReceiving";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DepotReceiving::id),
      wire::field("depot_id", &protocol::reply::DepotReceiving::depot_id),
  };
};
template <>
struct wire::Declared<protocol::reply::DepotChunkTaken> {
  static constexpr std::string_view name = "DepotChunkTaken";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DepotChunkTaken::id),
      wire::field("depot_id", &protocol::reply::DepotChunkTaken::depot_id),
      wire::field("chunk", &protocol::reply::DepotChunkTaken::chunk),
  };
};
template <>
struct wire::Declared<protocol::reply::DepotUnpacking> {
  static constexpr std::string_view name = "DepotUnpacking";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DepotUnpacking::id),
      wire::field("depot_id", &protocol::reply::DepotUnpacking::depot_id),
  };
};
template <>
struct wire::Declared<protocol::reply::DepotRefused> {
  static constexpr std::string_view name = "DepotRefused";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DepotRefused::id),
      wire::field("depot_id", &protocol::reply::DepotRefused::depot_id, wire::absent_none, wire::skip_none),
      wire::field("refusal", &protocol::reply::DepotRefused::refusal),
  };
};
template <>
struct wire::Declared<protocol::reply::MoveDropRefused> {
  static constexpr std::string_view name = "MoveDropRefused";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::MoveDropRefused::id),
      wire::field("refusal", &protocol::reply::MoveDropRefused::refusal),
  };
};
template <>
struct wire::Declared<protocol::reply::MoveDropCheck> {
  static constexpr std::string_view name = "MoveDropCheck";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::MoveDropCheck::id),
      wire::field("loss", &protocol::reply::MoveDropCheck::loss, wire::absent_none, wire::skip_none),
      wire::field("synced", &protocol::reply::MoveDropCheck::synced, wire::absent_none, wire::skip_none),
      wire::field("worktrees", &protocol::reply::MoveDropCheck::worktrees, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::reply::QuoteInserted> {
  static constexpr std::string_view name = "QuoteInserted";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::QuoteInserted::id),
      wire::field("outcome", &protocol::reply::QuoteInserted::outcome),
  };
};
template <>
struct wire::Declared<protocol::reply::DepotMailbox> {
  static constexpr std::string_view name = "DepotMailbox";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::DepotMailbox::id),
      wire::field("mailbox", &protocol::reply::DepotMailbox::mailbox),
      wire::field("pack", &protocol::reply::DepotMailbox::pack),
  };
};
template <>
struct wire::Declared<protocol::reply::FileData> {
  static constexpr std::string_view name = "FileData";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::FileData::id),
      wire::field("session_id", &protocol::reply::FileData::session_id),
      wire::field("rev", &protocol::reply::FileData::rev),
      wire::field("part", &protocol::reply::FileData::part),
      wire::field("sections", &protocol::reply::FileData::sections, wire::defaulted, wire::skip_empty),
      wire::field("text", &protocol::reply::FileData::text, wire::defaulted, wire::skip_empty),
      wire::field("next", &protocol::reply::FileData::next, wire::absent_none, wire::skip_none),
      wire::field("total", &protocol::reply::FileData::total),
  };
};
template <>
struct wire::Declared<protocol::reply::FileAsset> {
  static constexpr std::string_view name = "FileAsset";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::FileAsset::id),
      wire::field("session_id", &protocol::reply::FileAsset::session_id),
      wire::field("rel", &protocol::reply::FileAsset::rel),
      wire::field("mime", &protocol::reply::FileAsset::mime),
      wire::field("total", &protocol::reply::FileAsset::total),
      wire::field("digest", &protocol::reply::FileAsset::digest),
      wire::field("data", &protocol::reply::FileAsset::data),
      wire::field("next", &protocol::reply::FileAsset::next, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::reply::FileLocated> {
  static constexpr std::string_view name = "FileLocated";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::FileLocated::id),
      wire::field("session_id", &protocol::reply::FileLocated::session_id),
      wire::field("at", &protocol::reply::FileLocated::at, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::reply::Error> {
  static constexpr std::string_view name = "Error";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::reply::Error::id),
      wire::field("message", &protocol::reply::Error::message),
      wire::field("code", &protocol::reply::Error::code, wire::absent_none, wire::skip_none),
      wire::field("params", &protocol::reply::Error::params, wire::defaulted, wire::skip_empty),
  };
};

template <>
struct wire::Declared<protocol::Reply> {
  static constexpr std::string_view name = "Reply";
  static constexpr std::string_view tag = "op";
  static constexpr std::array<std::string_view, 46> tags{"ok", "sessions", "restorable", "spawned", "session_types", "recent", "dirs", "dir_listing", "dir_matches", "dir_made", "dirs_checked", "attached", "upload_ready", "upload_done", "runner_settings", "bus", "bus_sent", "bus_stone_offer", "bus_stone_catalog", "bus_stone_catalog_icon", "bus_program_icon", "bus_talk", "move_check", "move", "move_chunk_taken", "moves_open", "bus_expose", "runner_name", "bus_out", "bus_in_outcome", "depot_backed_up", "depot_restored", "depot_staged", "depot_template_placed", "depot_receiving", "depot_chunk_taken", "depot_unpacking", "depot_refused", "move_drop_refused", "move_drop_check", "quote_inserted", "depot_mailbox", "file_data", "file_asset", "file_located", "error"};
};

// Reply's tag table (and with it every kind's reader and writer) is built in
// parts, in reply_tags_N.cpp; replies.cpp joins them.
template <>
const wire::TagTable<protocol::Reply>& wire::tag_table<protocol::Reply>();

template <>
struct wire::Codec<protocol::Reply> {
  static Status<> read(ValueRef v, protocol::Reply& out, ReadCtx ctx);
  static void write(Writer& w, const protocol::Reply& v);
};

}  // namespace brisel
