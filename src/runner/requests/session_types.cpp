#include "runner/requests/session_types.hpp"

#include <array>

#include "runner/pty/spawn_resolve.hpp"

namespace brisel::runner::requests {
namespace {

bool forwarding_kind(pty::ParamKind k) {
  return k == pty::ParamKind::Identity || k == pty::ParamKind::AgentForward || k == pty::ParamKind::Tunnel;
}

struct Shell {
  const char* command;
  const char* label;
  const char* arg;  // null: none
};
constexpr std::array<std::array<Shell, 3>, 3> kShells = {{
    {{{"bash", "Bash", "-il"}, {"zsh", "Zsh", "-il"}, {"fish", "Fish", "-l"}}},
    {{{"zsh", "Zsh", "-il"}, {"bash", "Bash", "-il"}, {"fish", "Fish", "-l"}}},
    {{{"pwsh", "PowerShell", "-NoLogo"}, {"powershell", "Windows PowerShell", "-NoLogo"}, {"cmd", "Command Prompt", nullptr}}},
}};

}  // namespace

std::vector<SessionType> session_types_for_connection(const std::vector<SessionType>& types,
                                                      const link::ConnPermissions& perms) {
  std::vector<SessionType> out;
  for (const auto& t : types) {
    if (t.capability) {
      bool ok = (*t.capability == "ssh_forwarding" && perms.ssh_forwarding) ||
                (*t.capability == "ssh_terminal" && perms.ssh_terminal);
      if (!ok) continue;
    }
    if (!perms.ssh_forwarding) {
      bool needs = false;
      for (const auto& p : t.params) needs = needs || (p.required && forwarding_kind(p.kind));
      if (needs) continue;
    }
    SessionType copy = t;
    if (!perms.ssh_forwarding)
      std::erase_if(copy.params, [](const pty::ParamSpec& p) { return forwarding_kind(p.kind); });
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<SessionTypeInfo> session_type_infos(const std::vector<SessionType>& types) {
  std::vector<SessionTypeInfo> out;
  for (const auto& t : types) {
    if (!t.enabled) continue;
    SessionTypeInfo i;
    i.id = t.id;
    i.label = t.label.value_or(t.id);
    for (const auto& p : t.params) i.params.push_back({p.name, pty::param_kind_text(p.kind), p.required});
    i.resumable = t.resume_args.has_value() || !t.params.empty();
    i.forkable = t.fork_args.has_value();
    i.grabbable = t.resume_args.has_value();
    i.renamable = !pty::spawn_resolve::session_type_mentions_session_id(t) || t.agent == "claude";
    i.needs_params = !t.params.empty();
    i.reattaches = t.reattaches.value_or(false);
    i.takes_compact_at = t.agent == "claude";
    out.push_back(std::move(i));
  }
  SessionTypeInfo tail;
  tail.id = "tail";
  tail.label = "Tail";
  tail.file = protocol::FileMode::tail;
  SessionTypeInfo watch;
  watch.id = "watch";
  watch.label = "Watch";
  watch.file = protocol::FileMode::watch;
  out.push_back(std::move(tail));
  out.push_back(std::move(watch));
  return out;
}

std::optional<std::string> agent_of_type(const std::vector<SessionType>& types, const std::string& id) {
  for (const auto& t : types)
    if (t.id == id) return t.agent;
  if (id == "codex" || id == "claude") return id;
  return std::nullopt;
}

ProgramClass classify_program(const std::string& name) {
  if (name == "codex" || name == "claude") return ProgramClass::Agent;
  if (name == "shell") return ProgramClass::Shell;
  for (const auto& family : kShells)
    for (const auto& s : family)
      if (name == s.command) return ProgramClass::Shell;
  return ProgramClass::Other;
}

std::vector<SessionType> known_shells(int family) {
  std::vector<SessionType> out;
  for (const auto& s : kShells.at(static_cast<std::size_t>(family))) {
    SessionType t;
    t.id = t.program = s.command;
    t.label = s.label;
    if (s.arg) t.args = {s.arg};
    t.enabled = true;
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> codex_args(const std::vector<std::string>& extra) {
  std::vector<std::string> out = {"--no-daemon", "-c", "tui.notification_condition=always", "-c",
                                  "tui.notification_method=bel"};
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

}  // namespace brisel::runner::requests
