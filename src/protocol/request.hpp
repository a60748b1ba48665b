#pragma once
// Request: what a client or the hub asks of a runner, tagged by "op"; every
// operation's members in declared order (the array form's order and the
// written order). Operations from index 79 on are orders of the hub.
#include "protocol/records.hpp"

namespace brisel::protocol {

namespace request {
struct List {
  std::uint64_t id = 0;
  friend bool operator==(const List&, const List&) = default;
};
struct ListSessionTypes {
  std::uint64_t id = 0;
  friend bool operator==(const ListSessionTypes&, const ListSessionTypes&) = default;
};
struct ListRecent {
  std::uint64_t id = 0;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const ListRecent&, const ListRecent&) = default;
};
struct ListDirs {
  std::uint64_t id = 0;
  friend bool operator==(const ListDirs&, const ListDirs&) = default;
};
struct Spawn {
  std::uint64_t id = 0;
  std::string session_type;
  std::optional<std::string> cwd;
  std::optional<std::string> actor;
  friend bool operator==(const Spawn&, const Spawn&) = default;
};
struct OpenMaintainer {
  std::uint64_t id = 0;
  std::optional<MaintainerTask> task;
  friend bool operator==(const OpenMaintainer&, const OpenMaintainer&) = default;
};
struct SpawnWithParams {
  std::uint64_t id = 0;
  std::string session_type;
  std::vector<std::pair<std::string, std::string>> params;
  std::optional<std::string> cwd;
  std::optional<std::string> actor;
  friend bool operator==(const SpawnWithParams&, const SpawnWithParams&) = default;
};
struct Resume {
  std::uint64_t id = 0;
  std::string session_type;
  std::string prior_session_id;
  std::string cwd;
  std::optional<std::string> actor;
  bool moved_ok = false;
  friend bool operator==(const Resume&, const Resume&) = default;
};
struct Fork {
  std::uint64_t id = 0;
  std::string session_type;
  std::string prior_session_id;
  std::string cwd;
  std::optional<std::string> actor;
  friend bool operator==(const Fork&, const Fork&) = default;
};
struct Grab {
  std::uint64_t id = 0;
  std::string session_type;
  std::string prior_session_id;
  std::string cwd;
  std::optional<std::string> actor;
  friend bool operator==(const Grab&, const Grab&) = default;
};
struct CheckDirs {
  std::uint64_t id = 0;
  std::vector<std::string> dirs;
  friend bool operator==(const CheckDirs&, const CheckDirs&) = default;
};
struct BrowseDir {
  std::uint64_t id = 0;
  std::optional<std::string> path;
  bool include_files = false;
  friend bool operator==(const BrowseDir&, const BrowseDir&) = default;
};
struct OpenFile {
  std::uint64_t id = 0;
  std::string path;
  FileMode mode;
  std::optional<std::string> actor;
  friend bool operator==(const OpenFile&, const OpenFile&) = default;
};
struct ReadFile {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::uint64_t rev = 0;
  FilePart part;
  friend bool operator==(const ReadFile&, const ReadFile&) = default;
};
struct ReadFileAsset {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::string rel;
  std::uint32_t from = 0;
  friend bool operator==(const ReadFileAsset&, const ReadFileAsset&) = default;
};
struct FileLocate {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::string text;
  std::uint32_t from_end = 0;
  std::optional<std::uint32_t> near_col;
  friend bool operator==(const FileLocate&, const FileLocate&) = default;
};
struct SearchDirs {
  std::uint64_t id = 0;
  std::string query;
  std::optional<std::uint32_t> limit;
  bool include_files = false;
  std::optional<std::uint64_t> client;
  friend bool operator==(const SearchDirs&, const SearchDirs&) = default;
};
struct MakeDir {
  std::uint64_t id = 0;
  std::string parent;
  std::string name;
  friend bool operator==(const MakeDir&, const MakeDir&) = default;
};
struct Kill {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  friend bool operator==(const Kill&, const Kill&) = default;
};
struct ResumeSession {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  friend bool operator==(const ResumeSession&, const ResumeSession&) = default;
};
struct ForgetHostKey {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  friend bool operator==(const ForgetHostKey&, const ForgetHostKey&) = default;
};
struct ResumeWithoutScreen {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  friend bool operator==(const ResumeWithoutScreen&, const ResumeWithoutScreen&) = default;
};
struct Restart {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  friend bool operator==(const Restart&, const Restart&) = default;
};
struct PutOffRestart {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  friend bool operator==(const PutOffRestart&, const PutOffRestart&) = default;
};
struct Mute {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  bool on = false;
  friend bool operator==(const Mute&, const Mute&) = default;
};
struct RenameSession {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::string name;
  friend bool operator==(const RenameSession&, const RenameSession&) = default;
};
struct SetCompactAt {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::optional<std::uint8_t> percent;
  friend bool operator==(const SetCompactAt&, const SetCompactAt&) = default;
};
struct QuoteInsert {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::string text;
  std::string source;
  friend bool operator==(const QuoteInsert&, const QuoteInsert&) = default;
};
struct BusList {
  std::uint64_t id = 0;
  friend bool operator==(const BusList&, const BusList&) = default;
};
struct BusProgramIcon {
  std::uint64_t id = 0;
  std::string name;
  friend bool operator==(const BusProgramIcon&, const BusProgramIcon&) = default;
};
struct BusTalk {
  std::uint64_t id = 0;
  friend bool operator==(const BusTalk&, const BusTalk&) = default;
};
struct BusCancel {
  std::uint64_t id = 0;
  std::string msg_id;
  friend bool operator==(const BusCancel&, const BusCancel&) = default;
};
struct BusRemove {
  std::uint64_t id = 0;
  std::string mailbox;
  friend bool operator==(const BusRemove&, const BusRemove&) = default;
};
struct BusAskDecide {
  std::uint64_t id = 0;
  std::string ask_id;
  AskDecision decision;
  friend bool operator==(const BusAskDecide&, const BusAskDecide&) = default;
};
struct BusProposalDecide {
  std::uint64_t id = 0;
  std::string proposal_id;
  std::vector<BusProposalOpen> open;
  friend bool operator==(const BusProposalDecide&, const BusProposalDecide&) = default;
};
struct BusProposalSeen {
  std::uint64_t id = 0;
  std::string proposal_id;
  friend bool operator==(const BusProposalSeen&, const BusProposalSeen&) = default;
};
struct BusChangeDecide {
  std::uint64_t id = 0;
  std::string change_id;
  bool approve = false;
  std::string key;
  std::vector<std::string> draws;
  friend bool operator==(const BusChangeDecide&, const BusChangeDecide&) = default;
};
struct BusRunDecide {
  std::uint64_t id = 0;
  std::string run_id;
  bool approve = false;
  std::string key;
  std::vector<std::string> draws;
  friend bool operator==(const BusRunDecide&, const BusRunDecide&) = default;
};
struct BusSystem {
  std::uint64_t id = 0;
  std::string to;
  std::string template_;
  std::optional<Level> level;
  friend bool operator==(const BusSystem&, const BusSystem&) = default;
};
struct BusRuleSet {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  BusRuleInput rule;
  friend bool operator==(const BusRuleSet&, const BusRuleSet&) = default;
};
struct BusRuleRemove {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  std::string rule_id;
  friend bool operator==(const BusRuleRemove&, const BusRuleRemove&) = default;
};
struct BusGatesSet {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  BusGates gates;
  friend bool operator==(const BusGatesSet&, const BusGatesSet&) = default;
};
struct BusMailSet {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  bool enabled = false;
  friend bool operator==(const BusMailSet&, const BusMailSet&) = default;
};
struct SetSessionMail {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::optional<bool> enabled;
  friend bool operator==(const SetSessionMail&, const SetSessionMail&) = default;
};
struct BusProviderRemove {
  std::uint64_t id = 0;
  std::string name;
  friend bool operator==(const BusProviderRemove&, const BusProviderRemove&) = default;
};
struct BusProgramRemove {
  std::uint64_t id = 0;
  std::string name;
  friend bool operator==(const BusProgramRemove&, const BusProgramRemove&) = default;
};
struct BusProgramStart {
  std::uint64_t id = 0;
  std::string name;
  friend bool operator==(const BusProgramStart&, const BusProgramStart&) = default;
};
struct BusStoneFetch {
  std::uint64_t id = 0;
  std::string source;
  std::optional<std::string> sha256;
  std::optional<std::string> stone_id;
  std::optional<std::string> version;
  friend bool operator==(const BusStoneFetch&, const BusStoneFetch&) = default;
};
struct BusStoneCatalog {
  std::uint64_t id = 0;
  StoneChannel channel;
  friend bool operator==(const BusStoneCatalog&, const BusStoneCatalog&) = default;
};
struct BusStoneCatalogIcon {
  std::uint64_t id = 0;
  StoneChannel channel;
  std::string stone_id;
  friend bool operator==(const BusStoneCatalogIcon&, const BusStoneCatalogIcon&) = default;
};
struct BusStoneInstall {
  std::uint64_t id = 0;
  StoneChannel channel;
  std::string stone_id;
  friend bool operator==(const BusStoneInstall&, const BusStoneInstall&) = default;
};
struct BusStoneConfirm {
  std::uint64_t id = 0;
  std::string offer_id;
  std::string tree;
  std::string name;
  bool accept_unsigned = false;
  friend bool operator==(const BusStoneConfirm&, const BusStoneConfirm&) = default;
};
struct BusStoneDiscard {
  std::uint64_t id = 0;
  std::string offer_id;
  friend bool operator==(const BusStoneDiscard&, const BusStoneDiscard&) = default;
};
struct BusStoneInstanceAdd {
  std::uint64_t id = 0;
  std::string name;
  std::string instance;
  std::string version;
  friend bool operator==(const BusStoneInstanceAdd&, const BusStoneInstanceAdd&) = default;
};
struct BusStoneInstanceRemove {
  std::uint64_t id = 0;
  std::string name;
  std::string instance;
  bool forget_settings = false;
  friend bool operator==(const BusStoneInstanceRemove&, const BusStoneInstanceRemove&) = default;
};
struct Attach {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::optional<std::uint64_t> since_seq;
  std::string label;
  ViewKind kind;
  ViewAccess access;
  std::optional<std::string> actor;
  std::optional<std::string> client_tab;
  std::optional<std::uint64_t> client_load;
  friend bool operator==(const Attach&, const Attach&) = default;
};
struct Detach {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  wire::Uuid view_id;
  friend bool operator==(const Detach&, const Detach&) = default;
};
struct ClaimSize {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::optional<wire::Uuid> view_id;
  friend bool operator==(const ClaimSize&, const ClaimSize&) = default;
};
struct Seen {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  friend bool operator==(const Seen&, const Seen&) = default;
};
struct Redraw {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  friend bool operator==(const Redraw&, const Redraw&) = default;
};
struct OpenPictureSource {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::string sha256;
  friend bool operator==(const OpenPictureSource&, const OpenPictureSource&) = default;
};
struct ListRestorable {
  std::uint64_t id = 0;
  friend bool operator==(const ListRestorable&, const ListRestorable&) = default;
};
struct RestoreSessions {
  std::uint64_t id = 0;
  std::vector<wire::Uuid> session_ids;
  // Asked for in so many words: an empty list then dismisses every entry.
  bool dismiss_all = false;
  friend bool operator==(const RestoreSessions&, const RestoreSessions&) = default;
};
struct RestoreSession {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  RestoreMode mode = RestoreMode::resume;
  friend bool operator==(const RestoreSession&, const RestoreSession&) = default;
};
struct UploadBegin {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::string filename;
  std::uint64_t total_len = 0;
  friend bool operator==(const UploadBegin&, const UploadBegin&) = default;
};
struct UploadEnd {
  std::uint64_t id = 0;
  wire::Uuid upload_id;
  friend bool operator==(const UploadEnd&, const UploadEnd&) = default;
};
struct GetRunnerSettings {
  std::uint64_t id = 0;
  friend bool operator==(const GetRunnerSettings&, const GetRunnerSettings&) = default;
};
struct BrowseSystem {
  std::uint64_t id = 0;
  std::optional<std::string> path;
  bool include_files = false;
  friend bool operator==(const BrowseSystem&, const BrowseSystem&) = default;
};
struct SetBrowseRoots {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  std::vector<std::string> roots;
  std::optional<std::string> default_cwd;
  friend bool operator==(const SetBrowseRoots&, const SetBrowseRoots&) = default;
};
struct UpsertSessionType {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  SessionTypeInput def;
  friend bool operator==(const UpsertSessionType&, const UpsertSessionType&) = default;
};
struct RemoveSessionType {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  std::string type_id;
  friend bool operator==(const RemoveSessionType&, const RemoveSessionType&) = default;
};
struct SetSessionTypeEnabled {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  std::string type_id;
  bool enabled = false;
  friend bool operator==(const SetSessionTypeEnabled&, const SetSessionTypeEnabled&) = default;
};
struct SetPluginEnabled {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  std::string name;
  bool enabled = false;
  std::vector<std::string> draws;
  friend bool operator==(const SetPluginEnabled&, const SetPluginEnabled&) = default;
};
struct SetClaudeCodeRestart {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  bool enabled = false;
  std::vector<std::string> draws;
  friend bool operator==(const SetClaudeCodeRestart&, const SetClaudeCodeRestart&) = default;
};
struct SetRunnerName {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  std::optional<std::string> name;
  friend bool operator==(const SetRunnerName&, const SetRunnerName&) = default;
};
struct SetAgentConnected {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  std::string agent;
  bool on = false;
  std::string scope;
  std::string text_version;
  std::string client;
  std::vector<std::string> draws;
  friend bool operator==(const SetAgentConnected&, const SetAgentConnected&) = default;
};
struct AddProgramType {
  std::uint64_t id = 0;
  std::uint64_t base_version = 0;
  std::string type_id;
  std::optional<std::string> label;
  std::string program;
  std::vector<std::string> args;
  std::optional<std::vector<std::string>> resume_args;
  friend bool operator==(const AddProgramType&, const AddProgramType&) = default;
};
struct DepotBackup {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  std::string out;
  bool allow_over = false;
  DepotRulesMode rules = DepotRulesMode::standard;
  friend bool operator==(const DepotBackup&, const DepotBackup&) = default;
};
struct DepotRestore {
  std::uint64_t id = 0;
  std::string archive;
  std::string target;
  bool overwrite = false;
  friend bool operator==(const DepotRestore&, const DepotRestore&) = default;
};
struct DepotStage {
  std::uint64_t id = 0;
  wire::Uuid depot_id;
  wire::Uuid session_id;
  bool allow_over = false;
  std::uint64_t max_bytes = 0;
  DepotRulesMode rules = DepotRulesMode::standard;
  friend bool operator==(const DepotStage&, const DepotStage&) = default;
};
struct DepotTemplate {
  std::uint64_t id = 0;
  wire::Uuid session_id;
  friend bool operator==(const DepotTemplate&, const DepotTemplate&) = default;
};
struct DepotPull {
  std::uint64_t id = 0;
  wire::Uuid depot_id;
  std::uint64_t chunk = 0;
  friend bool operator==(const DepotPull&, const DepotPull&) = default;
};
struct DepotReceive {
  std::uint64_t id = 0;
  wire::Uuid depot_id;
  std::uint64_t size = 0;
  std::string sha256;
  std::string target;
  bool overwrite = false;
  friend bool operator==(const DepotReceive&, const DepotReceive&) = default;
};
struct DepotUnpack {
  std::uint64_t id = 0;
  wire::Uuid depot_id;
  std::string target;
  bool same_runner = false;
  bool overwrite = false;
  std::optional<MoveMailbox> mailbox;
  std::optional<std::string> pack;
  friend bool operator==(const DepotUnpack&, const DepotUnpack&) = default;
};
struct DepotMailbox {
  std::uint64_t id = 0;
  DepotMailboxStep step;
  std::string conversation;
  std::string mailbox;
  std::string to;
  friend bool operator==(const DepotMailbox&, const DepotMailbox&) = default;
};
struct DepotDone {
  std::uint64_t id = 0;
  wire::Uuid depot_id;
  friend bool operator==(const DepotDone&, const DepotDone&) = default;
};
struct MoveCheck {
  std::uint64_t id = 0;
  MoveSide side;
  friend bool operator==(const MoveCheck&, const MoveCheck&) = default;
};
struct MoveStop {
  std::uint64_t id = 0;
  wire::Uuid move_id;
  wire::Uuid session_id;
  std::string to;
  std::optional<std::string> mailbox_to;
  friend bool operator==(const MoveStop&, const MoveStop&) = default;
};
struct MoveSend {
  std::uint64_t id = 0;
  wire::Uuid move_id;
  friend bool operator==(const MoveSend&, const MoveSend&) = default;
};
struct MovePull {
  std::uint64_t id = 0;
  wire::Uuid move_id;
  std::uint64_t chunk = 0;
  friend bool operator==(const MovePull&, const MovePull&) = default;
};
struct MoveReceive {
  std::uint64_t id = 0;
  wire::Uuid move_id;
  std::string conversation;
  std::optional<std::string> folder;
  std::string from_runner;
  std::optional<std::string> from_folder;
  std::string to_runner;
  MoveManifest manifest;
  std::string from;
  std::optional<std::string> agent;
  std::optional<MoveMailbox> mailbox;
  std::optional<std::string> pack;
  bool stamps = false;
  friend bool operator==(const MoveReceive&, const MoveReceive&) = default;
};
struct MoveRelease {
  std::uint64_t id = 0;
  wire::Uuid move_id;
  friend bool operator==(const MoveRelease&, const MoveRelease&) = default;
};
struct MoveCommit {
  std::uint64_t id = 0;
  wire::Uuid move_id;
  std::optional<MailboxChoice> mailbox;
  friend bool operator==(const MoveCommit&, const MoveCommit&) = default;
};
struct MoveAbort {
  std::uint64_t id = 0;
  wire::Uuid move_id;
  friend bool operator==(const MoveAbort&, const MoveAbort&) = default;
};
struct MoveQuery {
  std::uint64_t id = 0;
  wire::Uuid move_id;
  friend bool operator==(const MoveQuery&, const MoveQuery&) = default;
};
struct MoveOpen {
  std::uint64_t id = 0;
  friend bool operator==(const MoveOpen&, const MoveOpen&) = default;
};
struct MoveDropSource {
  std::uint64_t id = 0;
  wire::Uuid move_id;
  std::string folder;
  bool synced_ok = false;
  std::optional<DropLoss> loss_ok;
  bool loss_unknown_ok = false;
  bool worktrees_ok = false;
  friend bool operator==(const MoveDropSource&, const MoveDropSource&) = default;
};
struct MoveDropCheck {
  std::uint64_t id = 0;
  wire::Uuid move_id;
  std::string folder;
  friend bool operator==(const MoveDropCheck&, const MoveDropCheck&) = default;
};
struct MoveDropAgain {
  std::uint64_t id = 0;
  wire::Uuid move_id;
  std::string path;
  friend bool operator==(const MoveDropAgain&, const MoveDropAgain&) = default;
};
struct BusJoin {
  std::uint64_t id = 0;
  BusJoinState state;
  friend bool operator==(const BusJoin&, const BusJoin&) = default;
};
struct BusIn {
  std::uint64_t id = 0;
  std::string msg_id;
  std::string from;
  std::string from_name;
  std::string to;
  std::string text;
  std::optional<std::string> re;
  Chain chain;
  Level level = Level::norm;
  std::optional<std::string> moved_from;
  friend bool operator==(const BusIn&, const BusIn&) = default;
};
struct BusOutcome {
  std::uint64_t id = 0;
  std::string msg_id;
  BusLinkOutcome outcome;
  friend bool operator==(const BusOutcome&, const BusOutcome&) = default;
};
struct BusDirectory {
  std::uint64_t id = 0;
  std::vector<BusDirEntry> entries;
  friend bool operator==(const BusDirectory&, const BusDirectory&) = default;
};
}  // namespace request
using Request = std::variant<request::List, request::ListSessionTypes, request::ListRecent, request::ListDirs, request::Spawn, request::OpenMaintainer, request::SpawnWithParams, request::Resume, request::Fork, request::Grab, request::CheckDirs, request::BrowseDir, request::OpenFile, request::ReadFile, request::ReadFileAsset, request::FileLocate, request::SearchDirs, request::MakeDir, request::Kill, request::ResumeSession, request::ForgetHostKey, request::ResumeWithoutScreen, request::Restart, request::PutOffRestart, request::Mute, request::RenameSession, request::SetCompactAt, request::QuoteInsert, request::BusList, request::BusProgramIcon, request::BusTalk, request::BusCancel, request::BusRemove, request::BusAskDecide, request::BusProposalDecide, request::BusProposalSeen, request::BusChangeDecide, request::BusRunDecide, request::BusSystem, request::BusRuleSet, request::BusRuleRemove, request::BusGatesSet, request::BusMailSet, request::SetSessionMail, request::BusProviderRemove, request::BusProgramRemove, request::BusProgramStart, request::BusStoneFetch, request::BusStoneCatalog, request::BusStoneCatalogIcon, request::BusStoneInstall, request::BusStoneConfirm, request::BusStoneDiscard, request::BusStoneInstanceAdd, request::BusStoneInstanceRemove, request::Attach, request::Detach, request::ClaimSize, request::Seen, request::Redraw, request::OpenPictureSource, request::ListRestorable, request::RestoreSessions, request::RestoreSession, request::UploadBegin, request::UploadEnd, request::GetRunnerSettings, request::BrowseSystem, request::SetBrowseRoots, request::UpsertSessionType, request::RemoveSessionType, request::SetSessionTypeEnabled, request::SetPluginEnabled, request::SetClaudeCodeRestart, request::SetRunnerName, request::SetAgentConnected, request::AddProgramType, request::DepotBackup, request::DepotRestore, request::DepotStage, request::DepotTemplate, request::DepotPull, request::DepotReceive, request::DepotUnpack, request::DepotMailbox, request::DepotDone, request::MoveCheck, request::MoveStop, request::MoveSend, request::MovePull, request::MoveReceive, request::MoveRelease, request::MoveCommit, request::MoveAbort, request::MoveQuery, request::MoveOpen, request::MoveDropSource, request::MoveDropCheck, request::MoveDropAgain, request::BusJoin, request::BusIn, request::BusOutcome, request::BusDirectory>;

}  // namespace brisel::protocol

namespace brisel {

template <>
struct wire::Declared<protocol::request::List> {
  static constexpr std::string_view name = "List";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::List::id),
  };
};
template <>
struct wire::Declared<protocol::request::ListSessionTypes> {
  static constexpr std::string_view name = "ListSessionTypes";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::ListSessionTypes::id),
  };
};
template <>
struct wire::Declared<protocol::request::ListRecent> {
  static constexpr std::string_view name = "ListRecent";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::ListRecent::id),
      wire::field("limit", &protocol::request::ListRecent::limit, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::ListDirs> {
  static constexpr std::string_view name = "ListDirs";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::ListDirs::id),
  };
};
template <>
struct wire::Declared<protocol::request::Spawn> {
  static constexpr std::string_view name = "Spawn";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::Spawn::id),
      wire::field("session_type", &protocol::request::Spawn::session_type),
      wire::field("cwd", &protocol::request::Spawn::cwd, wire::absent_none, wire::skip_none),
      wire::field("actor", &protocol::request::Spawn::actor, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::OpenMaintainer> {
  static constexpr std::string_view name = "OpenMaintainer";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::OpenMaintainer::id),
      wire::field("task", &protocol::request::OpenMaintainer::task, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::SpawnWithParams> {
  static constexpr std::string_view name = "SpawnWithParams";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::SpawnWithParams::id),
      wire::field("session_type", &protocol::request::SpawnWithParams::session_type),
      wire::field("params", &protocol::request::SpawnWithParams::params),
      wire::field("cwd", &protocol::request::SpawnWithParams::cwd, wire::absent_none, wire::skip_none),
      wire::field("actor", &protocol::request::SpawnWithParams::actor, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::Resume> {
  static constexpr std::string_view name = "Resume";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::Resume::id),
      wire::field("session_type", &protocol::request::Resume::session_type),
      wire::field("prior_session_id", &protocol::request::Resume::prior_session_id),
      wire::field("cwd", &protocol::request::Resume::cwd),
      wire::field("actor", &protocol::request::Resume::actor, wire::absent_none, wire::skip_none),
      wire::field("moved_ok", &protocol::request::Resume::moved_ok, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::request::Fork> {
  static constexpr std::string_view name = "Fork";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::Fork::id),
      wire::field("session_type", &protocol::request::Fork::session_type),
      wire::field("prior_session_id", &protocol::request::Fork::prior_session_id),
      wire::field("cwd", &protocol::request::Fork::cwd),
      wire::field("actor", &protocol::request::Fork::actor, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::Grab> {
  static constexpr std::string_view name = "Grab";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::Grab::id),
      wire::field("session_type", &protocol::request::Grab::session_type),
      wire::field("prior_session_id", &protocol::request::Grab::prior_session_id),
      wire::field("cwd", &protocol::request::Grab::cwd),
      wire::field("actor", &protocol::request::Grab::actor, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::CheckDirs> {
  static constexpr std::string_view name = "CheckDirs";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::CheckDirs::id),
      wire::field("dirs", &protocol::request::CheckDirs::dirs),
  };
};
template <>
struct wire::Declared<protocol::request::BrowseDir> {
  static constexpr std::string_view name = "BrowseDir";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BrowseDir::id),
      wire::field("path", &protocol::request::BrowseDir::path, wire::defaulted, wire::skip_none),
      wire::field("include_files", &protocol::request::BrowseDir::include_files, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::request::OpenFile> {
  static constexpr std::string_view name = "OpenFile";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::OpenFile::id),
      wire::field("path", &protocol::request::OpenFile::path),
      wire::field("mode", &protocol::request::OpenFile::mode),
      wire::field("actor", &protocol::request::OpenFile::actor, wire::absent_none, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::ReadFile> {
  static constexpr std::string_view name = "ReadFile";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::ReadFile::id),
      wire::field("session_id", &protocol::request::ReadFile::session_id),
      wire::field("rev", &protocol::request::ReadFile::rev),
      wire::field("part", &protocol::request::ReadFile::part),
  };
};
template <>
struct wire::Declared<protocol::request::ReadFileAsset> {
  static constexpr std::string_view name = "ReadFileAsset";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::ReadFileAsset::id),
      wire::field("session_id", &protocol::request::ReadFileAsset::session_id),
      wire::field("rel", &protocol::request::ReadFileAsset::rel),
      wire::field("from", &protocol::request::ReadFileAsset::from, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::request::FileLocate> {
  static constexpr std::string_view name = "FileLocate";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::FileLocate::id),
      wire::field("session_id", &protocol::request::FileLocate::session_id),
      wire::field("text", &protocol::request::FileLocate::text),
      wire::field("from_end", &protocol::request::FileLocate::from_end, wire::defaulted),
      wire::field("near_col", &protocol::request::FileLocate::near_col, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::SearchDirs> {
  static constexpr std::string_view name = "SearchDirs";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::SearchDirs::id),
      wire::field("query", &protocol::request::SearchDirs::query),
      wire::field("limit", &protocol::request::SearchDirs::limit, wire::defaulted, wire::skip_none),
      wire::field("include_files", &protocol::request::SearchDirs::include_files, wire::defaulted, wire::skip_false),
      wire::field("client", &protocol::request::SearchDirs::client, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::MakeDir> {
  static constexpr std::string_view name = "MakeDir";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MakeDir::id),
      wire::field("parent", &protocol::request::MakeDir::parent),
      wire::field("name", &protocol::request::MakeDir::name),
  };
};
template <>
struct wire::Declared<protocol::request::Kill> {
  static constexpr std::string_view name = "Kill";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::Kill::id),
      wire::field("session_id", &protocol::request::Kill::session_id),
  };
};
template <>
struct wire::Declared<protocol::request::ResumeSession> {
  static constexpr std::string_view name = "ResumeSession";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::ResumeSession::id),
      wire::field("session_id", &protocol::request::ResumeSession::session_id),
  };
};
template <>
struct wire::Declared<protocol::request::ForgetHostKey> {
  static constexpr std::string_view name = "ForgetHostKey";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::ForgetHostKey::id),
      wire::field("session_id", &protocol::request::ForgetHostKey::session_id),
  };
};
template <>
struct wire::Declared<protocol::request::ResumeWithoutScreen> {
  static constexpr std::string_view name = "ResumeWithoutScreen";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::ResumeWithoutScreen::id),
      wire::field("session_id", &protocol::request::ResumeWithoutScreen::session_id),
  };
};
template <>
struct wire::Declared<protocol::request::Restart> {
  static constexpr std::string_view name = "Restart";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::Restart::id),
      wire::field("session_id", &protocol::request::Restart::session_id),
  };
};
template <>
struct wire::Declared<protocol::request::PutOffRestart> {
  static constexpr std::string_view name = "PutOffRestart";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::PutOffRestart::id),
      wire::field("session_id", &protocol::request::PutOffRestart::session_id),
  };
};
template <>
struct wire::Declared<protocol::request::Mute> {
  static constexpr std::string_view name = "Mute";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::Mute::id),
      wire::field("session_id", &protocol::request::Mute::session_id),
      wire::field("on", &protocol::request::Mute::on),
  };
};
template <>
struct wire::Declared<protocol::request::RenameSession> {
  static constexpr std::string_view name = "RenameSession";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::RenameSession::id),
      wire::field("session_id", &protocol::request::RenameSession::session_id),
      wire::field("name", &protocol::request::RenameSession::name),
  };
};
template <>
struct wire::Declared<protocol::request::SetCompactAt> {
  static constexpr std::string_view name = "SetCompactAt";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::SetCompactAt::id),
      wire::field("session_id", &protocol::request::SetCompactAt::session_id),
      wire::field("percent", &protocol::request::SetCompactAt::percent, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::request::QuoteInsert> {
  static constexpr std::string_view name = "QuoteInsert";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::QuoteInsert::id),
      wire::field("session_id", &protocol::request::QuoteInsert::session_id),
      wire::field("text", &protocol::request::QuoteInsert::text),
      wire::field("source", &protocol::request::QuoteInsert::source, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::request::BusList> {
  static constexpr std::string_view name = "BusList";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusList::id),
  };
};
template <>
struct wire::Declared<protocol::request::BusProgramIcon> {
  static constexpr std::string_view name = "BusProgramIcon";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusProgramIcon::id),
      wire::field("name", &protocol::request::BusProgramIcon::name),
  };
};
template <>
struct wire::Declared<protocol::request::BusTalk> {
  static constexpr std::string_view name = "BusTalk";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusTalk::id),
  };
};
template <>
struct wire::Declared<protocol::request::BusCancel> {
  static constexpr std::string_view name = "BusCancel";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusCancel::id),
      wire::field("msg_id", &protocol::request::BusCancel::msg_id),
  };
};
template <>
struct wire::Declared<protocol::request::BusRemove> {
  static constexpr std::string_view name = "BusRemove";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusRemove::id),
      wire::field("mailbox", &protocol::request::BusRemove::mailbox),
  };
};
template <>
struct wire::Declared<protocol::request::BusAskDecide> {
  static constexpr std::string_view name = "BusAskDecide";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusAskDecide::id),
      wire::field("ask_id", &protocol::request::BusAskDecide::ask_id),
      wire::field("decision", &protocol::request::BusAskDecide::decision),
  };
};
template <>
struct wire::Declared<protocol::request::BusProposalDecide> {
  static constexpr std::string_view name = "BusProposalDecide";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusProposalDecide::id),
      wire::field("proposal_id", &protocol::request::BusProposalDecide::proposal_id),
      wire::field("open", &protocol::request::BusProposalDecide::open, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::request::BusProposalSeen> {
  static constexpr std::string_view name = "BusProposalSeen";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusProposalSeen::id),
      wire::field("proposal_id", &protocol::request::BusProposalSeen::proposal_id),
  };
};
template <>
struct wire::Declared<protocol::request::BusChangeDecide> {
  static constexpr std::string_view name = "BusChangeDecide";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusChangeDecide::id),
      wire::field("change_id", &protocol::request::BusChangeDecide::change_id),
      wire::field("approve", &protocol::request::BusChangeDecide::approve),
      wire::field("key", &protocol::request::BusChangeDecide::key, wire::defaulted, wire::skip_empty),
      wire::field("draws", &protocol::request::BusChangeDecide::draws, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::request::BusRunDecide> {
  static constexpr std::string_view name = "BusRunDecide";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusRunDecide::id),
      wire::field("run_id", &protocol::request::BusRunDecide::run_id),
      wire::field("approve", &protocol::request::BusRunDecide::approve),
      wire::field("key", &protocol::request::BusRunDecide::key, wire::defaulted, wire::skip_empty),
      wire::field("draws", &protocol::request::BusRunDecide::draws, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::request::BusSystem> {
  static constexpr std::string_view name = "BusSystem";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusSystem::id),
      wire::field("to", &protocol::request::BusSystem::to),
      wire::field("template", &protocol::request::BusSystem::template_),
      wire::field("level", &protocol::request::BusSystem::level, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::BusRuleSet> {
  static constexpr std::string_view name = "BusRuleSet";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusRuleSet::id),
      wire::field("base_version", &protocol::request::BusRuleSet::base_version),
      wire::field("rule", &protocol::request::BusRuleSet::rule),
  };
};
template <>
struct wire::Declared<protocol::request::BusRuleRemove> {
  static constexpr std::string_view name = "BusRuleRemove";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusRuleRemove::id),
      wire::field("base_version", &protocol::request::BusRuleRemove::base_version),
      wire::field("rule_id", &protocol::request::BusRuleRemove::rule_id),
  };
};
template <>
struct wire::Declared<protocol::request::BusGatesSet> {
  static constexpr std::string_view name = "BusGatesSet";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusGatesSet::id),
      wire::field("base_version", &protocol::request::BusGatesSet::base_version),
      wire::field("gates", &protocol::request::BusGatesSet::gates),
  };
};
template <>
struct wire::Declared<protocol::request::BusMailSet> {
  static constexpr std::string_view name = "BusMailSet";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusMailSet::id),
      wire::field("base_version", &protocol::request::BusMailSet::base_version),
      wire::field("enabled", &protocol::request::BusMailSet::enabled),
  };
};
template <>
struct wire::Declared<protocol::request::SetSessionMail> {
  static constexpr std::string_view name = "SetSessionMail";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::SetSessionMail::id),
      wire::field("session_id", &protocol::request::SetSessionMail::session_id),
      wire::field("enabled", &protocol::request::SetSessionMail::enabled, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::request::BusProviderRemove> {
  static constexpr std::string_view name = "BusProviderRemove";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusProviderRemove::id),
      wire::field("name", &protocol::request::BusProviderRemove::name),
  };
};
template <>
struct wire::Declared<protocol::request::BusProgramRemove> {
  static constexpr std::string_view name = "BusProgramRemove";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusProgramRemove::id),
      wire::field("name", &protocol::request::BusProgramRemove::name),
  };
};
template <>
struct wire::Declared<protocol::request::BusProgramStart> {
  static constexpr std::string_view name = "BusProgramStart";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusProgramStart::id),
      wire::field("name", &protocol::request::BusProgramStart::name),
  };
};
template <>
struct wire::Declared<protocol::request::BusStoneFetch> {
  static constexpr std::string_view name = "BusStoneFetch";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusStoneFetch::id),
      wire::field("source", &protocol::request::BusStoneFetch::source),
      wire::field("sha256", &protocol::request::BusStoneFetch::sha256, wire::defaulted, wire::skip_none),
      wire::field("stone_id", &protocol::request::BusStoneFetch::stone_id, wire::defaulted, wire::skip_none),
      wire::field("version", &protocol::request::BusStoneFetch::version, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::BusStoneCatalog> {
  static constexpr std::string_view name = "BusStoneCatalog";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusStoneCatalog::id),
      wire::field("channel", &protocol::request::BusStoneCatalog::channel),
  };
};
template <>
struct wire::Declared<protocol::request::BusStoneCatalogIcon> {
  static constexpr std::string_view name = "BusStoneCatalogIcon";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusStoneCatalogIcon::id),
      wire::field("channel", &protocol::request::BusStoneCatalogIcon::channel),
      wire::field("stone_id", &protocol::request::BusStoneCatalogIcon::stone_id),
  };
};
template <>
struct wire::Declared<protocol::request::BusStoneInstall> {
  static constexpr std::string_view name = "BusStoneInstall";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusStoneInstall::id),
      wire::field("channel", &protocol::request::BusStoneInstall::channel),
      wire::field("stone_id", &protocol::request::BusStoneInstall::stone_id),
  };
};
template <>
struct wire::Declared<protocol::request::BusStoneConfirm> {
  static constexpr std::string_view name = "BusStoneConfirm";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusStoneConfirm::id),
      wire::field("offer_id", &protocol::request::BusStoneConfirm::offer_id),
      wire::field("tree", &protocol::request::BusStoneConfirm::tree),
      wire::field("name", &protocol::request::BusStoneConfirm::name),
      wire::field("accept_unsigned", &protocol::request::BusStoneConfirm::accept_unsigned, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::request::BusStoneDiscard> {
  static constexpr std::string_view name = "BusStoneDiscard";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusStoneDiscard::id),
      wire::field("offer_id", &protocol::request::BusStoneDiscard::offer_id),
  };
};
template <>
struct wire::Declared<protocol::request::BusStoneInstanceAdd> {
  static constexpr std::string_view name = "BusStoneInstanceAdd";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusStoneInstanceAdd::id),
      wire::field("name", &protocol::request::BusStoneInstanceAdd::name),
      wire::field("instance", &protocol::request::BusStoneInstanceAdd::instance),
      wire::field("version", &protocol::request::BusStoneInstanceAdd::version),
  };
};
template <>
struct wire::Declared<protocol::request::BusStoneInstanceRemove> {
  static constexpr std::string_view name = "BusStoneInstanceRemove";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusStoneInstanceRemove::id),
      wire::field("name", &protocol::request::BusStoneInstanceRemove::name),
      wire::field("instance", &protocol::request::BusStoneInstanceRemove::instance),
      wire::field("forget_settings", &protocol::request::BusStoneInstanceRemove::forget_settings, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::request::Attach> {
  static constexpr std::string_view name = "Attach";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::Attach::id),
      wire::field("session_id", &protocol::request::Attach::session_id),
      wire::field("since_seq", &protocol::request::Attach::since_seq, wire::absent_none, wire::skip_none),
      wire::field("label", &protocol::request::Attach::label),
      wire::field("kind", &protocol::request::Attach::kind),
      wire::field("access", &protocol::request::Attach::access),
      wire::field("actor", &protocol::request::Attach::actor, wire::absent_none, wire::skip_none),
      wire::field("client_tab", &protocol::request::Attach::client_tab, wire::defaulted, wire::skip_none),
      wire::field("client_load", &protocol::request::Attach::client_load, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::Detach> {
  static constexpr std::string_view name = "Detach";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::Detach::id),
      wire::field("session_id", &protocol::request::Detach::session_id),
      wire::field("view_id", &protocol::request::Detach::view_id),
  };
};
template <>
struct wire::Declared<protocol::request::ClaimSize> {
  static constexpr std::string_view name = "ClaimSize";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::ClaimSize::id),
      wire::field("session_id", &protocol::request::ClaimSize::session_id),
      wire::field("view_id", &protocol::request::ClaimSize::view_id, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::Seen> {
  static constexpr std::string_view name = "Seen";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::Seen::id),
      wire::field("session_id", &protocol::request::Seen::session_id),
  };
};
template <>
struct wire::Declared<protocol::request::Redraw> {
  static constexpr std::string_view name = "Redraw";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::Redraw::id),
      wire::field("session_id", &protocol::request::Redraw::session_id),
  };
};
template <>
struct wire::Declared<protocol::request::OpenPictureSource> {
  static constexpr std::string_view name = "OpenPictureSource";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::OpenPictureSource::id),
      wire::field("session_id", &protocol::request::OpenPictureSource::session_id),
      wire::field("sha256", &protocol::request::OpenPictureSource::sha256),
  };
};
template <>
struct wire::Declared<protocol::request::ListRestorable> {
  static constexpr std::string_view name = "ListRestorable";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::ListRestorable::id),
  };
};
template <>
struct wire::Declared<protocol::request::RestoreSessions> {
  static constexpr std::string_view name = "RestoreSessions";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::RestoreSessions::id),
      wire::field("session_ids", &protocol::request::RestoreSessions::session_ids),
      wire::field("dismiss_all", &protocol::request::RestoreSessions::dismiss_all, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::request::RestoreSession> {
  static constexpr std::string_view name = "RestoreSession";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::RestoreSession::id),
      wire::field("session_id", &protocol::request::RestoreSession::session_id),
      wire::field("mode", &protocol::request::RestoreSession::mode, wire::defaults_to(protocol::RestoreMode::resume), wire::skip_default),
  };
};
template <>
struct wire::Declared<protocol::request::UploadBegin> {
  static constexpr std::string_view name = "UploadBegin";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::UploadBegin::id),
      wire::field("session_id", &protocol::request::UploadBegin::session_id),
      wire::field("filename", &protocol::request::UploadBegin::filename),
      wire::field("total_len", &protocol::request::UploadBegin::total_len),
  };
};
template <>
struct wire::Declared<protocol::request::UploadEnd> {
  static constexpr std::string_view name = "UploadEnd";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::UploadEnd::id),
      wire::field("upload_id", &protocol::request::UploadEnd::upload_id),
  };
};
template <>
struct wire::Declared<protocol::request::GetRunnerSettings> {
  static constexpr std::string_view name = "GetRunnerSettings";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::GetRunnerSettings::id),
  };
};
template <>
struct wire::Declared<protocol::request::BrowseSystem> {
  static constexpr std::string_view name = "BrowseSystem";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BrowseSystem::id),
      wire::field("path", &protocol::request::BrowseSystem::path, wire::defaulted, wire::skip_none),
      wire::field("include_files", &protocol::request::BrowseSystem::include_files, wire::defaulted),
  };
};
template <>
struct wire::Declared<protocol::request::SetBrowseRoots> {
  static constexpr std::string_view name = "SetBrowseRoots";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::SetBrowseRoots::id),
      wire::field("base_version", &protocol::request::SetBrowseRoots::base_version),
      wire::field("roots", &protocol::request::SetBrowseRoots::roots),
      wire::field("default_cwd", &protocol::request::SetBrowseRoots::default_cwd, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::UpsertSessionType> {
  static constexpr std::string_view name = "UpsertSessionType";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::UpsertSessionType::id),
      wire::field("base_version", &protocol::request::UpsertSessionType::base_version),
      wire::field("def", &protocol::request::UpsertSessionType::def),
  };
};
template <>
struct wire::Declared<protocol::request::RemoveSessionType> {
  static constexpr std::string_view name = "RemoveSessionType";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::RemoveSessionType::id),
      wire::field("base_version", &protocol::request::RemoveSessionType::base_version),
      wire::field("type_id", &protocol::request::RemoveSessionType::type_id),
  };
};
template <>
struct wire::Declared<protocol::request::SetSessionTypeEnabled> {
  static constexpr std::string_view name = "SetSessionTypeEnabled";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::SetSessionTypeEnabled::id),
      wire::field("base_version", &protocol::request::SetSessionTypeEnabled::base_version),
      wire::field("type_id", &protocol::request::SetSessionTypeEnabled::type_id),
      wire::field("enabled", &protocol::request::SetSessionTypeEnabled::enabled),
  };
};
template <>
struct wire::Declared<protocol::request::SetPluginEnabled> {
  static constexpr std::string_view name = "SetPluginEnabled";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::SetPluginEnabled::id),
      wire::field("base_version", &protocol::request::SetPluginEnabled::base_version),
      wire::field("name", &protocol::request::SetPluginEnabled::name),
      wire::field("enabled", &protocol::request::SetPluginEnabled::enabled),
      wire::field("draws", &protocol::request::SetPluginEnabled::draws, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::request::SetClaudeCodeRestart> {
  static constexpr std::string_view name = "SetClaudeCodeRestart";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::SetClaudeCodeRestart::id),
      wire::field("base_version", &protocol::request::SetClaudeCodeRestart::base_version),
      wire::field("enabled", &protocol::request::SetClaudeCodeRestart::enabled),
      wire::field("draws", &protocol::request::SetClaudeCodeRestart::draws, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::request::SetRunnerName> {
  static constexpr std::string_view name = "SetRunnerName";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::SetRunnerName::id),
      wire::field("base_version", &protocol::request::SetRunnerName::base_version),
      wire::field("name", &protocol::request::SetRunnerName::name),
  };
};
template <>
struct wire::Declared<protocol::request::SetAgentConnected> {
  static constexpr std::string_view name = "SetAgentConnected";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::SetAgentConnected::id),
      wire::field("base_version", &protocol::request::SetAgentConnected::base_version),
      wire::field("agent", &protocol::request::SetAgentConnected::agent),
      wire::field("on", &protocol::request::SetAgentConnected::on),
      wire::field("scope", &protocol::request::SetAgentConnected::scope),
      wire::field("text_version", &protocol::request::SetAgentConnected::text_version),
      wire::field("client", &protocol::request::SetAgentConnected::client),
      wire::field("draws", &protocol::request::SetAgentConnected::draws, wire::defaulted, wire::skip_empty),
  };
};
template <>
struct wire::Declared<protocol::request::AddProgramType> {
  static constexpr std::string_view name = "AddProgramType";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::AddProgramType::id),
      wire::field("base_version", &protocol::request::AddProgramType::base_version),
      wire::field("type_id", &protocol::request::AddProgramType::type_id),
      wire::field("label", &protocol::request::AddProgramType::label, wire::defaulted, wire::skip_none),
      wire::field("program", &protocol::request::AddProgramType::program),
      wire::field("args", &protocol::request::AddProgramType::args, wire::defaulted, wire::skip_empty),
      wire::field("resume_args", &protocol::request::AddProgramType::resume_args, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::DepotBackup> {
  static constexpr std::string_view name = "DepotBackup";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::DepotBackup::id),
      wire::field("session_id", &protocol::request::DepotBackup::session_id),
      wire::field("out", &protocol::request::DepotBackup::out),
      wire::field("allow_over", &protocol::request::DepotBackup::allow_over, wire::defaulted, wire::skip_false),
      wire::field("rules", &protocol::request::DepotBackup::rules, wire::defaults_to(protocol::DepotRulesMode::standard), wire::skip_default),
  };
};
template <>
struct wire::Declared<protocol::request::DepotRestore> {
  static constexpr std::string_view name = "DepotRestore";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::DepotRestore::id),
      wire::field("archive", &protocol::request::DepotRestore::archive),
      wire::field("target", &protocol::request::DepotRestore::target),
      wire::field("overwrite", &protocol::request::DepotRestore::overwrite, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::request::DepotStage> {
  static constexpr std::string_view name = "DepotStage";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::DepotStage::id),
      wire::field("depot_id", &protocol::request::DepotStage::depot_id),
      wire::field("session_id", &protocol::request::DepotStage::session_id),
      wire::field("allow_over", &protocol::request::DepotStage::allow_over, wire::defaulted, wire::skip_false),
      wire::field("max_bytes", &protocol::request::DepotStage::max_bytes),
      wire::field("rules", &protocol::request::DepotStage::rules, wire::defaults_to(protocol::DepotRulesMode::standard), wire::skip_default),
  };
};
template <>
struct wire::Declared<protocol::request::DepotTemplate> {
  static constexpr std::string_view name = "DepotTemplate";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::DepotTemplate::id),
      wire::field("session_id", &protocol::request::DepotTemplate::session_id),
  };
};
template <>
struct wire::Declared<protocol::request::DepotPull> {
  static constexpr std::string_view name = "DepotPull";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::DepotPull::id),
      wire::field("depot_id", &protocol::request::DepotPull::depot_id),
      wire::field("chunk", &protocol::request::DepotPull::chunk),
  };
};
template <>
struct wire::Declared<protocol::request::DepotReceive> {
  static constexpr std::string_view name = "DepotReceive";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::DepotReceive::id),
      wire::field("depot_id", &protocol::request::DepotReceive::depot_id),
      wire::field("size", &protocol::request::DepotReceive::size),
      wire::field("sha256", &protocol::request::DepotReceive::sha256),
      wire::field("target", &protocol::request::DepotReceive::target),
      wire::field("overwrite", &protocol::request::DepotReceive::overwrite, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::request::DepotUnpack> {
  static constexpr std::string_view name = "DepotUnpack";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::DepotUnpack::id),
      wire::field("depot_id", &protocol::request::DepotUnpack::depot_id),
      wire::field("target", &protocol::request::DepotUnpack::target),
      wire::field("same_runner", &protocol::request::DepotUnpack::same_runner, wire::defaulted, wire::skip_false),
      wire::field("overwrite", &protocol::request::DepotUnpack::overwrite, wire::defaulted, wire::skip_false),
      wire::field("mailbox", &protocol::request::DepotUnpack::mailbox, wire::defaulted, wire::skip_none),
      wire::field("pack", &protocol::request::DepotUnpack::pack, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::DepotMailbox> {
  static constexpr std::string_view name = "DepotMailbox";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::DepotMailbox::id),
      wire::field("step", &protocol::request::DepotMailbox::step),
      wire::field("conversation", &protocol::request::DepotMailbox::conversation),
      wire::field("mailbox", &protocol::request::DepotMailbox::mailbox),
      wire::field("to", &protocol::request::DepotMailbox::to),
  };
};
template <>
struct wire::Declared<protocol::request::DepotDone> {
  static constexpr std::string_view name = "DepotDone";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::DepotDone::id),
      wire::field("depot_id", &protocol::request::DepotDone::depot_id),
  };
};
template <>
struct wire::Declared<protocol::request::MoveCheck> {
  static constexpr std::string_view name = "MoveCheck";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveCheck::id),
      wire::field("side", &protocol::request::MoveCheck::side),
  };
};
template <>
struct wire::Declared<protocol::request::MoveStop> {
  static constexpr std::string_view name = "MoveStop";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveStop::id),
      wire::field("move_id", &protocol::request::MoveStop::move_id),
      wire::field("session_id", &protocol::request::MoveStop::session_id),
      wire::field("to", &protocol::request::MoveStop::to, wire::defaulted, wire::skip_empty),
      wire::field("mailbox_to", &protocol::request::MoveStop::mailbox_to, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::MoveSend> {
  static constexpr std::string_view name = "MoveSend";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveSend::id),
      wire::field("move_id", &protocol::request::MoveSend::move_id),
  };
};
template <>
struct wire::Declared<protocol::request::MovePull> {
  static constexpr std::string_view name = "MovePull";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MovePull::id),
      wire::field("move_id", &protocol::request::MovePull::move_id),
      wire::field("chunk", &protocol::request::MovePull::chunk),
  };
};
template <>
struct wire::Declared<protocol::request::MoveReceive> {
  static constexpr std::string_view name = "MoveReceive";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveReceive::id),
      wire::field("move_id", &protocol::request::MoveReceive::move_id),
      wire::field("conversation", &protocol::request::MoveReceive::conversation),
      wire::field("folder", &protocol::request::MoveReceive::folder, wire::defaulted, wire::skip_none),
      wire::field("from_runner", &protocol::request::MoveReceive::from_runner),
      wire::field("from_folder", &protocol::request::MoveReceive::from_folder, wire::defaulted, wire::skip_none),
      wire::field("to_runner", &protocol::request::MoveReceive::to_runner),
      wire::field("manifest", &protocol::request::MoveReceive::manifest),
      wire::field("from", &protocol::request::MoveReceive::from, wire::defaulted, wire::skip_empty),
      wire::field("agent", &protocol::request::MoveReceive::agent, wire::defaulted, wire::skip_none),
      wire::field("mailbox", &protocol::request::MoveReceive::mailbox, wire::defaulted, wire::skip_none),
      wire::field("pack", &protocol::request::MoveReceive::pack, wire::defaulted, wire::skip_none),
      wire::field("stamps", &protocol::request::MoveReceive::stamps, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::request::MoveRelease> {
  static constexpr std::string_view name = "MoveRelease";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveRelease::id),
      wire::field("move_id", &protocol::request::MoveRelease::move_id),
  };
};
template <>
struct wire::Declared<protocol::request::MoveCommit> {
  static constexpr std::string_view name = "MoveCommit";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveCommit::id),
      wire::field("move_id", &protocol::request::MoveCommit::move_id),
      wire::field("mailbox", &protocol::request::MoveCommit::mailbox, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::MoveAbort> {
  static constexpr std::string_view name = "MoveAbort";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveAbort::id),
      wire::field("move_id", &protocol::request::MoveAbort::move_id),
  };
};
template <>
struct wire::Declared<protocol::request::MoveQuery> {
  static constexpr std::string_view name = "MoveQuery";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveQuery::id),
      wire::field("move_id", &protocol::request::MoveQuery::move_id),
  };
};
template <>
struct wire::Declared<protocol::request::MoveOpen> {
  static constexpr std::string_view name = "MoveOpen";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveOpen::id),
  };
};
template <>
struct wire::Declared<protocol::request::MoveDropSource> {
  static constexpr std::string_view name = "MoveDropSource";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveDropSource::id),
      wire::field("move_id", &protocol::request::MoveDropSource::move_id),
      wire::field("folder", &protocol::request::MoveDropSource::folder),
      wire::field("synced_ok", &protocol::request::MoveDropSource::synced_ok, wire::defaulted, wire::skip_false),
      wire::field("loss_ok", &protocol::request::MoveDropSource::loss_ok, wire::defaulted, wire::skip_none),
      wire::field("loss_unknown_ok", &protocol::request::MoveDropSource::loss_unknown_ok, wire::defaulted, wire::skip_false),
      wire::field("worktrees_ok", &protocol::request::MoveDropSource::worktrees_ok, wire::defaulted, wire::skip_false),
  };
};
template <>
struct wire::Declared<protocol::request::MoveDropCheck> {
  static constexpr std::string_view name = "MoveDropCheck";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveDropCheck::id),
      wire::field("move_id", &protocol::request::MoveDropCheck::move_id),
      wire::field("folder", &protocol::request::MoveDropCheck::folder),
  };
};
template <>
struct wire::Declared<protocol::request::MoveDropAgain> {
  static constexpr std::string_view name = "MoveDropAgain";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::MoveDropAgain::id),
      wire::field("move_id", &protocol::request::MoveDropAgain::move_id),
      wire::field("path", &protocol::request::MoveDropAgain::path),
  };
};
template <>
struct wire::Declared<protocol::request::BusJoin> {
  static constexpr std::string_view name = "BusJoin";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusJoin::id),
      wire::field("state", &protocol::request::BusJoin::state),
  };
};
template <>
struct wire::Declared<protocol::request::BusIn> {
  static constexpr std::string_view name = "BusIn";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusIn::id),
      wire::field("msg_id", &protocol::request::BusIn::msg_id),
      wire::field("from", &protocol::request::BusIn::from),
      wire::field("from_name", &protocol::request::BusIn::from_name),
      wire::field("to", &protocol::request::BusIn::to),
      wire::field("text", &protocol::request::BusIn::text),
      wire::field("re", &protocol::request::BusIn::re, wire::defaulted, wire::skip_none),
      wire::field("chain", &protocol::request::BusIn::chain, wire::defaulted, wire::skip_empty),
      wire::field("level", &protocol::request::BusIn::level, wire::defaults_to(protocol::Level::norm), wire::skip_default),
      wire::field("moved_from", &protocol::request::BusIn::moved_from, wire::defaulted, wire::skip_none),
  };
};
template <>
struct wire::Declared<protocol::request::BusOutcome> {
  static constexpr std::string_view name = "BusOutcome";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusOutcome::id),
      wire::field("msg_id", &protocol::request::BusOutcome::msg_id),
      wire::field("outcome", &protocol::request::BusOutcome::outcome),
  };
};
template <>
struct wire::Declared<protocol::request::BusDirectory> {
  static constexpr std::string_view name = "BusDirectory";
  static constexpr auto members = wire::Fields{
      wire::field("id", &protocol::request::BusDirectory::id),
      wire::field("entries", &protocol::request::BusDirectory::entries),
  };
};
template <>
struct wire::Declared<protocol::Request> {
  static constexpr std::string_view name = "Request";
  static constexpr std::string_view tag = "op";
  static constexpr std::array<std::string_view, 103> tags{"list", "list_session_types", "list_recent", "list_dirs", "spawn", "open_maintainer",
      "spawn_with_params", "resume", "fork", "grab", "check_dirs", "browse_dir", "open_file",
      "read_file", "read_file_asset", "file_locate", "search_dirs", "make_dir", "kill",
      "resume_session", "forget_host_key", "resume_without_screen", "restart", "put_off_restart",
      "mute", "rename_session", "set_compact_at", "quote_insert", "bus_list", "bus_program_icon",
      "bus_talk", "bus_cancel", "bus_remove", "bus_ask_decide", "bus_proposal_decide",
      "bus_proposal_seen", "bus_change_decide", "bus_run_decide", "bus_system", "bus_rule_set",
      "bus_rule_remove", "bus_gates_set", "bus_mail_set", "set_session_mail", "bus_provider_remove",
      "bus_program_remove", "bus_program_start", "bus_stone_fetch", "bus_stone_catalog",
      "bus_stone_catalog_icon", "bus_stone_install", "bus_stone_confirm", "bus_stone_discard",
      "bus_stone_instance_add", "bus_stone_instance_remove", "attach", "detach", "claim_size", "seen",
      "redraw", "open_picture_source", "list_restorable", "restore_sessions", "restore_session",
      "upload_begin", "upload_end", "get_runner_settings", "browse_system", "set_browse_roots",
      "upsert_session_type", "remove_session_type", "set_session_type_enabled", "set_plugin_enabled",
      "set_claude_code_restart", "set_runner_name", "set_agent_connected", "add_program_type",
      "depot_backup", "depot_restore", "depot_stage", "depot_template", "depot_pull", "depot_receive",
      "depot_unpack", "depot_mailbox", "depot_done", "move_check", "move_stop", "move_send",
      "move_pull", "move_receive", "move_release", "move_commit", "move_abort", "move_query",
      "move_open", "move_drop_source", "move_drop_check", "move_drop_again", "bus_join", "bus_in",
      "bus_outcome", "bus_directory"};
};

// Request's tag table (and with it every operation's reader and writer) is
// built in parts, in request_tags_N.cpp; request.cpp joins them.
template <>
const wire::TagTable<protocol::Request>& wire::tag_table<protocol::Request>();

template <>
struct wire::Codec<protocol::Request> {
  static Status<> read(ValueRef v, protocol::Request& out, ReadCtx ctx);
  static void write(Writer& w, const protocol::Request& v);
};

}  // namespace brisel
