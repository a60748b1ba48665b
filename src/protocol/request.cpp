#include <algorithm>
#include <array>
#include <vector>

#include "protocol/request_ops.hpp"
#include "protocol/request_tags.hpp"

namespace brisel {

template <>
const wire::TagTable<protocol::Request>& wire::tag_table<protocol::Request>() {
  using namespace protocol::request_tags;
  static const TagTable<protocol::Request> t =
      protocol::join_tag_parts<protocol::Request>(fill_0, fill_1, fill_2, fill_3);
  return t;
}

Status<> wire::Codec<protocol::Request>::read(ValueRef v, protocol::Request& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}

void wire::Codec<protocol::Request>::write(Writer& w, const protocol::Request& v) { write_tagged(w, v); }

namespace protocol {

namespace {
constexpr std::array<RequestOp, 103> kOps{{
    {"list", "List", HandlerGroup::lists, false},
    {"list_session_types", "ListSessionTypes", HandlerGroup::lists, false},
    {"list_recent", "ListRecent", HandlerGroup::lists, false},
    {"list_dirs", "ListDirs", HandlerGroup::folders, false},
    {"spawn", "Spawn", HandlerGroup::starts, false},
    {"open_maintainer", "OpenMaintainer", HandlerGroup::maintainer, false},
    {"spawn_with_params", "SpawnWithParams", HandlerGroup::starts, false},
    {"resume", "Resume", HandlerGroup::starts, false},
    {"fork", "Fork", HandlerGroup::starts, false},
    {"grab", "Grab", HandlerGroup::grab, false},
    {"check_dirs", "CheckDirs", HandlerGroup::folders, false},
    {"browse_dir", "BrowseDir", HandlerGroup::folders, false},
    {"open_file", "OpenFile", HandlerGroup::files, false},
    {"read_file", "ReadFile", HandlerGroup::files, false},
    {"read_file_asset", "ReadFileAsset", HandlerGroup::files, false},
    {"file_locate", "FileLocate", HandlerGroup::files, false},
    {"search_dirs", "SearchDirs", HandlerGroup::folders, false},
    {"make_dir", "MakeDir", HandlerGroup::folders, false},
    {"kill", "Kill", HandlerGroup::kill, false},
    {"resume_session", "ResumeSession", HandlerGroup::resume, false},
    {"forget_host_key", "ForgetHostKey", HandlerGroup::resume, false},
    {"resume_without_screen", "ResumeWithoutScreen", HandlerGroup::resume, false},
    {"restart", "Restart", HandlerGroup::restart, false},
    {"put_off_restart", "PutOffRestart", HandlerGroup::restart, false},
    {"mute", "Mute", HandlerGroup::views, false},
    {"rename_session", "RenameSession", HandlerGroup::edits, false},
    {"set_compact_at", "SetCompactAt", HandlerGroup::edits, false},
    {"quote_insert", "QuoteInsert", HandlerGroup::edits, false},
    {"bus_list", "BusList", HandlerGroup::bus, false},
    {"bus_program_icon", "BusProgramIcon", HandlerGroup::bus, false},
    {"bus_talk", "BusTalk", HandlerGroup::bus, false},
    {"bus_cancel", "BusCancel", HandlerGroup::bus, false},
    {"bus_remove", "BusRemove", HandlerGroup::bus, false},
    {"bus_ask_decide", "BusAskDecide", HandlerGroup::bus, false},
    {"bus_proposal_decide", "BusProposalDecide", HandlerGroup::bus, false},
    {"bus_proposal_seen", "BusProposalSeen", HandlerGroup::bus, false},
    {"bus_change_decide", "BusChangeDecide", HandlerGroup::bus, false},
    {"bus_run_decide", "BusRunDecide", HandlerGroup::bus, false},
    {"bus_system", "BusSystem", HandlerGroup::bus, false},
    {"bus_rule_set", "BusRuleSet", HandlerGroup::bus, false},
    {"bus_rule_remove", "BusRuleRemove", HandlerGroup::bus, false},
    {"bus_gates_set", "BusGatesSet", HandlerGroup::bus, false},
    {"bus_mail_set", "BusMailSet", HandlerGroup::bus, false},
    {"set_session_mail", "SetSessionMail", HandlerGroup::bus, false},
    {"bus_provider_remove", "BusProviderRemove", HandlerGroup::bus, false},
    {"bus_program_remove", "BusProgramRemove", HandlerGroup::bus, false},
    {"bus_program_start", "BusProgramStart", HandlerGroup::bus, false},
    {"bus_stone_fetch", "BusStoneFetch", HandlerGroup::bus, false},
    {"bus_stone_catalog", "BusStoneCatalog", HandlerGroup::bus, false},
    {"bus_stone_catalog_icon", "BusStoneCatalogIcon", HandlerGroup::bus, false},
    {"bus_stone_install", "BusStoneInstall", HandlerGroup::bus, false},
    {"bus_stone_confirm", "BusStoneConfirm", HandlerGroup::bus, false},
    {"bus_stone_discard", "BusStoneDiscard", HandlerGroup::bus, false},
    {"bus_stone_instance_add", "BusStoneInstanceAdd", HandlerGroup::bus, false},
    {"bus_stone_instance_remove", "BusStoneInstanceRemove", HandlerGroup::bus, false},
    {"attach", "Attach", HandlerGroup::views, false},
    {"detach", "Detach", HandlerGroup::views, false},
    {"claim_size", "ClaimSize", HandlerGroup::views, false},
    {"seen", "Seen", HandlerGroup::views, false},
    {"redraw", "Redraw", HandlerGroup::views, false},
    {"open_picture_source", "OpenPictureSource", HandlerGroup::views, false},
    {"list_restorable", "ListRestorable", HandlerGroup::restore, false},
    {"restore_sessions", "RestoreSessions", HandlerGroup::restore, false},
    {"restore_session", "RestoreSession", HandlerGroup::restore, false},
    {"upload_begin", "UploadBegin", HandlerGroup::upload, false},
    {"upload_end", "UploadEnd", HandlerGroup::upload, false},
    {"get_runner_settings", "GetRunnerSettings", HandlerGroup::settings, false},
    {"browse_system", "BrowseSystem", HandlerGroup::settings, false},
    {"set_browse_roots", "SetBrowseRoots", HandlerGroup::settings, false},
    {"upsert_session_type", "UpsertSessionType", HandlerGroup::settings, false},
    {"remove_session_type", "RemoveSessionType", HandlerGroup::settings, false},
    {"set_session_type_enabled", "SetSessionTypeEnabled", HandlerGroup::settings, false},
    {"set_plugin_enabled", "SetPluginEnabled", HandlerGroup::settings, false},
    {"set_claude_code_restart", "SetClaudeCodeRestart", HandlerGroup::settings, false},
    {"set_runner_name", "SetRunnerName", HandlerGroup::settings, false},
    {"set_agent_connected", "SetAgentConnected", HandlerGroup::settings, false},
    {"add_program_type", "AddProgramType", HandlerGroup::settings, false},
    {"depot_backup", "DepotBackup", HandlerGroup::depot, false},
    {"depot_restore", "DepotRestore", HandlerGroup::depot, false},
    {"depot_stage", "DepotStage", HandlerGroup::depot, true},
    {"depot_template", "DepotTemplate", HandlerGroup::depot, true},
    {"depot_pull", "DepotPull", HandlerGroup::depot, true},
    {"depot_receive", "DepotReceive", HandlerGroup::depot, true},
    {"depot_unpack", "DepotUnpack", HandlerGroup::depot, true},
    {"depot_mailbox", "DepotMailbox", HandlerGroup::depot, true},
    {"depot_done", "DepotDone", HandlerGroup::depot, true},
    {"move_check", "MoveCheck", HandlerGroup::move_check, true},
    {"move_stop", "MoveStop", HandlerGroup::moves, true},
    {"move_send", "MoveSend", HandlerGroup::moves, true},
    {"move_pull", "MovePull", HandlerGroup::moves, true},
    {"move_receive", "MoveReceive", HandlerGroup::moves, true},
    {"move_release", "MoveRelease", HandlerGroup::moves, true},
    {"move_commit", "MoveCommit", HandlerGroup::moves, true},
    {"move_abort", "MoveAbort", HandlerGroup::moves, true},
    {"move_query", "MoveQuery", HandlerGroup::moves, true},
    {"move_open", "MoveOpen", HandlerGroup::moves, true},
    {"move_drop_source", "MoveDropSource", HandlerGroup::drops, true},
    {"move_drop_check", "MoveDropCheck", HandlerGroup::drops, true},
    {"move_drop_again", "MoveDropAgain", HandlerGroup::drops, true},
    {"bus_join", "BusJoin", HandlerGroup::hub_bus, true},
    {"bus_in", "BusIn", HandlerGroup::hub_bus, true},
    {"bus_outcome", "BusOutcome", HandlerGroup::hub_bus, true},
    {"bus_directory", "BusDirectory", HandlerGroup::hub_bus, true},
}};
static_assert(kOps.size() == std::variant_size_v<Request>);
}  // namespace

std::span<const RequestOp> request_ops() { return kOps; }

const RequestOp& request_op(const Request& r) { return kOps[r.index()]; }

std::optional<std::size_t> find_request_op(std::string_view op) {
  const int i = wire::tag_table<Request>().find(op);
  if (i < 0) return std::nullopt;
  return static_cast<std::size_t>(i);
}

std::uint64_t request_id(const Request& r) {
  return std::visit([](const auto& v) { return v.id; }, r);
}

std::optional<SessionId> request_session(const Request& r) {
  return std::visit(
      [](const auto& v) -> std::optional<SessionId> {
        if constexpr (requires { v.session_id; }) {
          return v.session_id;
        } else {
          return std::nullopt;
        }
      },
      r);
}

std::optional<std::string_view> frame_refusal(const Request& r, RequestFrame frame, bool on_hub_leg) {
  const bool hub_order = request_op(r).hub_order;
  if (frame == RequestFrame::ordinary) {
    if (hub_order) return "only the hub sends this request";
    return std::nullopt;
  }
  if (!hub_order) return "not an order of the hub";
  if (!on_hub_leg) return "an order of the hub, but not on the leg to the hub";
  return std::nullopt;
}

}  // namespace protocol
}  // namespace brisel
