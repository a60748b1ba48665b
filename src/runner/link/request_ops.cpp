#include "runner/link/request_ops.hpp"

#include <array>

namespace brisel::runner::link {
namespace {

constexpr std::array<std::string_view, kOpCount> kNames = {
    "list", "list_session_types", "list_recent", "list_dirs", "spawn", "open_maintainer",
    "spawn_with_params", "resume", "fork", "grab", "check_dirs", "browse_dir", "open_file", "read_file",
    "read_file_asset", "file_locate", "search_dirs", "make_dir", "kill", "resume_session",
    "forget_host_key", "resume_without_screen", "restart", "put_off_restart", "mute", "rename_session",
    "set_compact_at", "quote_insert", "bus_list", "bus_program_icon", "bus_talk", "bus_cancel",
    "bus_remove", "bus_ask_decide", "bus_proposal_decide", "bus_proposal_seen", "bus_change_decide",
    "bus_run_decide", "bus_system", "bus_rule_set", "bus_rule_remove", "bus_gates_set", "bus_mail_set",
    "set_session_mail", "bus_provider_remove", "bus_program_remove", "bus_program_start",
    "bus_stone_fetch", "bus_stone_catalog", "bus_stone_catalog_icon", "bus_stone_install",
    "bus_stone_confirm", "bus_stone_discard", "bus_stone_instance_add", "bus_stone_instance_remove",
    "attach", "detach", "claim_size", "seen", "redraw", "open_picture_source", "list_restorable",
    "restore_sessions", "restore_session", "upload_begin", "upload_end", "get_runner_settings",
    "browse_system", "set_browse_roots", "upsert_session_type", "remove_session_type",
    "set_session_type_enabled", "set_plugin_enabled", "set_claude_code_restart", "set_runner_name",
    "set_agent_connected", "add_program_type", "depot_backup", "depot_restore", "depot_stage",
    "depot_template", "depot_pull", "depot_receive", "depot_unpack", "depot_mailbox", "depot_done",
    "move_check", "move_stop", "move_send", "move_pull", "move_receive", "move_release", "move_commit",
    "move_abort", "move_query", "move_open", "move_drop_source", "move_drop_check", "move_drop_again",
    "bus_join", "bus_in", "bus_outcome", "bus_directory"};

}  // namespace

std::string_view op_name(std::uint32_t op) { return op < kOpCount ? kNames[op] : std::string_view{}; }

std::optional<std::uint32_t> op_index(std::string_view name) {
  for (std::uint32_t k = 0; k < kOpCount; ++k)
    if (kNames[k] == name) return k;
  return std::nullopt;
}

bool in_start_set(std::uint32_t op) {
  return (op >= ops::spawn && op <= ops::grab) || (op >= ops::resume_session && op <= ops::resume_without_screen) ||
         op == ops::restore_sessions || op == ops::restore_session;
}

}  // namespace brisel::runner::link
