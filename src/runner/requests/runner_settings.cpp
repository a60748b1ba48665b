#include "runner/requests/runner_settings.hpp"

#include <algorithm>

#include "config_common/paths.hpp"
#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "runner/pty/program_search.hpp"
#include "runner/requests/session_types.hpp"
#include "runner/requests/writers.hpp"
#include "runtime/log.hpp"
#include "transport/names.hpp"
#include "wire/codec.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;

namespace {

constexpr std::string_view kTarget = "brisel_runner::ws::conn";

bool program_found(const std::string& program) {
  return pty::search_path_for_program(program, pty::current_path()).has_value();
}

std::set<std::string> ids_of(const std::vector<SessionType>& types) {
  std::set<std::string> out;
  for (const auto& t : types) out.insert(t.id);
  return out;
}

bool has_draw(const std::vector<std::string>& draws, std::string_view key) {
  return std::find(draws.begin(), draws.end(), key) != draws.end();
}

std::string quoted(std::string_view before, const std::string& what, std::string_view after) {
  std::string out(before);
  out += what;
  out += after;
  return out;
}

}  // namespace

const std::vector<BuiltinPlugin>& builtin_plugins() {
  static const std::vector<BuiltinPlugin> table = {
      {"media-support", "", true, true, false}, {"attachment-marks", "", true, true, false},
      {"linker", "", true, true, false},        {"updater", "restart_planned", true, false, false},
      {"connector", "", true, true, true},      {"maintainer", "", false, true, false},
  };
  return table;
}

bool plugin_enabled(const std::map<std::string, bool>& switches, std::string_view name) {
  if (name == "maintainer") return false;
  auto it = switches.find(std::string(name));
  if (it != switches.end()) return it->second;
  for (const auto& p : builtin_plugins())
    if (p.name == name) return p.default_on;
  return false;
}

std::vector<std::pair<std::string, std::uint32_t>> missing_roots(const RunnerState& st) {
  auto browse = st.browse->load();
  std::vector<std::pair<std::string, std::uint32_t>> out;
  std::uint32_t at = 0;
  for (const auto& root : st.settings->base().roots) {
    if (std::find(browse->roots.begin(), browse->roots.end(), root.path) == browse->roots.end())
      out.emplace_back(root.path, at);
    ++at;
  }
  return out;
}

protocol::reply::RunnerSettings build_runner_settings(std::uint64_t id, const RunnerState& st,
                                                      const link::ConnPermissions& perms, bool local) {
  auto& view = *st.settings;
  protocol::reply::RunnerSettings r;
  r.id = id;
  r.version = view.version();

  std::set<std::string> builtin_ids;
  for (const auto& t : pty::programs::builtin_agents()) builtin_ids.insert(t.id);
  auto base_ids = ids_of(view.base().session_types);

  auto browse = st.browse->load();
  r.browse.roots = browse->roots;
  r.browse.default_cwd = browse->default_cwd.value_or(std::string());
  r.browse.browse_enabled = !browse->roots.empty();
  r.browse.system_browse_enabled = perms.system_browse;
  for (auto& [path, at] : missing_roots(st)) r.browse.missing.push_back({std::move(path), at});

  auto types = st.session_types->load();
  for (const auto& t : *types) {
    protocol::SessionTypeFull f;
    f.id = t.id;
    f.label = t.label.value_or(t.id);
    if (perms.manage_types) {
      f.program = t.program;
      f.args = t.args;
    }
    f.resume_args = t.resume_args;
    f.resumable = t.resume_args.has_value();
    f.enabled = t.enabled;
    f.origin = builtin_ids.count(t.id)  ? protocol::TypeOrigin::builtin
               : base_ids.count(t.id) ? protocol::TypeOrigin::config_toml
                                      : protocol::TypeOrigin::sidecar;
    f.program_found = program_found(t.program);
    f.editable = f.origin != protocol::TypeOrigin::builtin && perms.manage_types;
    r.catalog.push_back(std::move(f));
  }

  bool bus = view.bus_on.load();
  r.caps.can_set_browse_roots = perms.set_browse_roots;
  r.caps.can_system_browse = perms.system_browse;
  r.caps.can_manage_types = perms.manage_types;
  r.caps.can_add_custom_program = local;
  r.caps.can_pick_program = perms.pick_program;
  r.caps.can_ssh_terminal = perms.ssh_terminal;
  r.caps.can_ssh_forwarding = perms.ssh_forwarding;
  r.caps.can_manage_bus = perms.manage_bus && bus;
  r.caps.can_session_move = perms.session_move;
  r.caps.can_depot = local && perms.depot;
  r.caps.can_run_commands = perms.run_commands && bus;
  r.caps.config_writable = view.writable();

  if (bus) r.bus = *view.bus_rules();

  auto switches = view.plugins();
  bool endpoint_up = view.plugin_connection.load();
  const auto& table = builtin_plugins();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& p = table[i];
    bool on = plugin_enabled(*switches, p.name);
    bool usable = p.offered && (!p.needs_endpoint || endpoint_up);
    if (i == 0 || (usable && (p.draws.empty() || on))) r.plugins.push_back({std::string(p.name), on});
    if (usable && !p.draws.empty()) r.plugins_if_drawn.push_back({std::string(p.name), on, std::string(p.draws)});
  }
  r.claude_code_restart = view.restart_claude_code();
  r.name = view.runner_name();
  r.name_default =
      runner_settings::effective_name(std::nullopt, view.base_name(), transport_name_check, config_common::machine_name());
  r.name_custom = view.custom_name_in_use();
  return r;
}

std::string runner_settings_json(std::uint64_t id, const RunnerState& st, const link::ConnPermissions& perms,
                                 bool local) {
  return protocol::write_reply(protocol::Reply{build_runner_settings(id, st, perms, local)});
}

// ---- change steps ------------------------------------------------------------

std::set<std::string> known_type_ids(const RunnerState& st) {
  auto out = ids_of(st.settings->base().session_types);
  for (const auto& t : *st.session_types->load()) out.insert(t.id);
  return out;
}

Status<> upsert_type_overlay(SettingsSidecar& file, const std::set<std::string>& known,
                             const protocol::SessionTypeInput& def) {
  if (def.id == "tail" || def.id == "watch") return err(quoted("'", def.id, "' is a built-in file type"));
  if (def.program)
    return err(std::string(
        "changing a program is not allowed over the wire (custom binaries are configured locally)"));
  if (!known.count(def.id))
    return err(quoted("unknown session type '", def.id,
                      "' (adding a new type requires a program, configured locally)"));
  auto& list = file.session_types;
  auto it = std::find_if(list.begin(), list.end(), [&](const SessionTypeOverlay& o) { return o.id == def.id; });
  if (it == list.end()) {
    SessionTypeOverlay added;
    added.id = def.id;
    list.push_back(std::move(added));
    it = list.end() - 1;
  }
  if (def.label) it->label = def.label;
  if (def.args) it->args = def.args;
  if (def.resume_args) it->resume_args = def.resume_args;
  it->enabled = def.enabled;
  return Ok{};
}

Status<> remove_type_overlay(SettingsSidecar& file, const std::vector<SessionType>& base, const std::string& id) {
  for (const auto& t : base)
    if (t.id == id) return err(quoted("'", id, "' is a built-in / config type — disable it instead of removing"));
  auto before = file.session_types.size();
  std::erase_if(file.session_types, [&](const SessionTypeOverlay& o) { return o.id == id; });
  if (file.session_types.size() == before) return err(quoted("unknown session type '", id, "'"));
  return Ok{};
}

Status<> set_type_enabled(SettingsSidecar& file, const std::set<std::string>& known, const std::string& id, bool on) {
  if (!known.count(id)) return err(quoted("unknown session type '", id, "'"));
  auto& list = file.session_types;
  auto it = std::find_if(list.begin(), list.end(), [&](const SessionTypeOverlay& o) { return o.id == id; });
  if (it == list.end()) {
    SessionTypeOverlay o;
    o.id = id;
    o.enabled = on;
    list.push_back(std::move(o));
  } else {
    it->enabled = on;
  }
  return Ok{};
}

Status<> set_plugin_switch(SettingsSidecar& file, bool endpoint_up, const std::string& name, bool on,
                           const std::vector<std::string>& draws) {
  const BuiltinPlugin* found = nullptr;
  for (const auto& p : builtin_plugins())
    if (p.name == name && p.offered && (!p.needs_endpoint || endpoint_up)) found = &p;
  if (!found) return err(quoted("unknown plugin '", name, "'"));
  if (on && !found->draws.empty() && !has_draw(draws, found->draws))
    return err(quoted("'", name, "' can be switched on only from an app that shows what it does — update this app"));
  file.plugins.enabled[name] = on;
  return Ok{};
}

Status<> set_restart_switch(SettingsSidecar& file, bool on, const std::vector<std::string>& draws) {
  if (on && !has_draw(draws, "restart_planned"))
    return err(std::string("the restart onto a newer Claude Code can be switched on only from an app that shows it "
                           "coming — update this app"));
  file.restart.claude_code = on;
  return Ok{};
}

std::vector<protocol::SessionTypeInfo> listed_session_types(const RunnerState& st, const link::ConnPermissions& perms,
                                                            bool grab_allowed, bool has_plugin_links) {
  auto types = session_types_for_connection(*st.session_types->load(), perms);
  std::erase_if(types, [](const SessionType& t) {
    // A known shell is offered only where it is installed; "shell" always.
    return t.program != "shell" && classify_program(t.program) == ProgramClass::Shell && !program_found(t.program);
  });
  auto infos = session_type_infos(types);
  for (auto& i : infos) {
    if (!grab_allowed) i.grabbable = false;
    if (!has_plugin_links) i.takes_compact_at = false;
  }
  return infos;
}

// ---- the requests --------------------------------------------------------------

namespace {

asio::awaitable<void> send_json(const link::HandlerCtx& ctx, std::string json) {
  co_await link::send_frame(*ctx.out, link::reply_frame(json));
}

template <class T>
std::uint64_t base_of(const T& r) {
  return r.base_version;
}

}  // namespace

asio::awaitable<void> change(const link::HandlerCtx& ctx, RunnerState st, std::uint64_t id, std::uint64_t base_version,
                             runner_state::SettingsEdit edit) {
  auto done = co_await runner_state::change_settings(st, base_version, std::move(edit));
  if (!done) {
    co_await send_json(ctx, link::error_reply_json(id, done.error()));
    co_return;
  }
  co_await send_json(ctx, runner_settings_json(id, st, ctx.perms, ctx.local_block));
  st.settings->changed().send(ctx.conn);
}

asio::awaitable<bool> refused_without(bool allowed, const link::HandlerCtx& ctx, std::uint64_t id) {
  if (allowed) co_return false;
  co_await send_json(ctx, link::error_reply_json(id, kRequiresAdmin));
  co_return true;
}

asio::awaitable<bool> handle_settings_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                              RunnerState st) {
  const auto& perms = ctx.perms;
  if (auto* r = std::get_if<rq::ListSessionTypes>(&req)) {
    protocol::reply::SessionTypes reply;
    reply.id = r->id;
    reply.types = listed_session_types(st, perms, true, st.settings->plugin_connection.load());
    co_await send_json(ctx, protocol::write_reply(protocol::Reply{std::move(reply)}));
  } else if (auto* r = std::get_if<rq::GetRunnerSettings>(&req)) {
    co_await send_json(ctx, runner_settings_json(r->id, st, perms, ctx.local_block));
  } else if (auto* r = std::get_if<rq::UpsertSessionType>(&req)) {
    if (!perms.manage_types) {
      co_await send_json(ctx, link::error_reply_json(r->id, kRequiresAdmin));
      co_return true;
    }
    runner_state::SettingsEdit edit = [known = known_type_ids(st), def = r->def](SettingsSidecar& f) {
      return upsert_type_overlay(f, known, def);
    };
    co_await change(ctx, st, r->id, base_of(*r), std::move(edit));
  } else if (auto* r = std::get_if<rq::RemoveSessionType>(&req)) {
    if (!perms.manage_types) {
      co_await send_json(ctx, link::error_reply_json(r->id, kRequiresAdmin));
      co_return true;
    }
    runner_state::SettingsEdit edit = [base = st.settings->base().session_types, id = r->type_id](SettingsSidecar& f) {
      return remove_type_overlay(f, base, id);
    };
    co_await change(ctx, st, r->id, base_of(*r), std::move(edit));
  } else if (auto* r = std::get_if<rq::SetSessionTypeEnabled>(&req)) {
    // Enabling a type changes what may run on this machine: it takes the
    // right to manage types, as adding or editing one does.
    if (!perms.manage_types) {
      co_await send_json(ctx, link::error_reply_json(r->id, kRequiresAdmin));
      co_return true;
    }
    runner_state::SettingsEdit edit = [known = known_type_ids(st), id = r->type_id, on = r->enabled](SettingsSidecar& f) {
      return set_type_enabled(f, known, id, on);
    };
    co_await change(ctx, st, r->id, base_of(*r), std::move(edit));
  } else if (auto* r = std::get_if<rq::SetPluginEnabled>(&req)) {
    // Plug-ins are written into the agents' own set-up: the same right.
    if (!perms.manage_types) {
      co_await send_json(ctx, link::error_reply_json(r->id, kRequiresAdmin));
      co_return true;
    }
    runner_state::SettingsEdit edit = [up = st.settings->plugin_connection.load(), name = r->name, on = r->enabled,
                                       draws = r->draws](SettingsSidecar& f) {
      return set_plugin_switch(f, up, name, on, draws);
    };
    co_await change(ctx, st, r->id, base_of(*r), std::move(edit));
  } else if (auto* r = std::get_if<rq::SetClaudeCodeRestart>(&req)) {
    runner_state::SettingsEdit edit = [on = r->enabled, draws = r->draws](SettingsSidecar& f) {
      return set_restart_switch(f, on, draws);
    };
    co_await change(ctx, st, r->id, base_of(*r), std::move(edit));
  } else if (auto* r = std::get_if<rq::SetRunnerName>(&req)) {
    std::optional<std::string> name;
    if (r->name) {
      auto checked = transport::validate_name(*r->name);
      if (auto* no = std::get_if<transport::NameRefusal>(&checked)) {
        std::vector<std::pair<std::string, std::string>> params;
        if (no->code == "name_too_long") params.emplace_back("max", std::to_string(transport::kNameMaxChars));
        co_await send_json(ctx, link::error_reply_json(r->id, no->message, no->code, std::move(params)));
        co_return true;
      }
      name = std::get<std::string>(std::move(checked));
    }
    runner_state::SettingsEdit edit = [name](SettingsSidecar& f) {
      f.name = name;
      return Status<>(Ok{});
    };
    co_await change(ctx, st, r->id, base_of(*r), std::move(edit));
  } else {
    co_return false;
  }
  co_return true;
}

}  // namespace brisel::runner::requests
