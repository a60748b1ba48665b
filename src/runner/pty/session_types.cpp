#include "runner/pty/session_types.hpp"

#include "runner/pty/program_search.hpp"

namespace brisel::runner::pty {

const char* param_kind_text(ParamKind k) {
  switch (k) {
    case ParamKind::Host: return "host";
    case ParamKind::Port: return "port";
    case ParamKind::User: return "user";
    case ParamKind::Screen: return "screen";
    case ParamKind::Identity: return "identity";
    case ParamKind::AgentForward: return "agent_forward";
    case ParamKind::Tunnel: return "tunnel";
    case ParamKind::Jump: return "jump";
    case ParamKind::Keepalive: return "keepalive";
    case ParamKind::SshOption: return "ssh_option";
  }
  return "";
}

namespace programs {

std::vector<ParamSpec> ssh_params(bool with_screen) {
  std::vector<ParamSpec> p{{"user", ParamKind::User, false},
                           {"port", ParamKind::Port, false},
                           {"identity", ParamKind::Identity, false},
                           {"agent_fwd", ParamKind::AgentForward, false}};
  for (int i = 1; i <= 8; ++i) p.push_back({"tunnel" + std::to_string(i), ParamKind::Tunnel, false});
  p.push_back({"jump", ParamKind::Jump, false});
  p.push_back({"keepalive", ParamKind::Keepalive, false});
  for (int i = 1; i <= 4; ++i) p.push_back({"option" + std::to_string(i), ParamKind::SshOption, false});
  p.push_back({"host", ParamKind::Host, true});
  if (with_screen) p.push_back({"screen", ParamKind::Screen, false});
  return p;
}

std::vector<SessionType> shell_session_types() {
  std::vector<SessionType> out;
  for (auto [id, label] : {std::pair{"bash", "Bash"}, {"zsh", "Zsh"}, {"fish", "fish"}, {"sh", "sh"}}) {
    SessionType t;
    t.id = id;
    t.label = label;
    t.program = id;
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<SessionType> builtin_agents() {
  std::vector<SessionType> out;
  SessionType claude;
  claude.id = "claude";
  claude.label = "Claude Code";
  claude.program = "claude";
  claude.args = {"--session-id", "{session_id}"};
  claude.resume_args = std::vector<std::string>{"-r", "{session_id}"};
  claude.fork_args =
      std::vector<std::string>{"--session-id", "{session_id}", "--fork-session", "--resume", "{prior_session_id}"};
  claude.env = {{"CLAUDE_CODE_DISABLE_AGENT_VIEW", "1"}};
  claude.agent = "claude";
  out.push_back(std::move(claude));

  SessionType codex;
  codex.id = "codex";
  codex.label = "Codex CLI";
  codex.program = "codex";
  codex.resume_args = std::vector<std::string>{"resume", "-C", "{cwd}", "{session_id}"};
  codex.fork_args = std::vector<std::string>{"fork", "{prior_session_id}"};
  codex.agent = "codex";
  codex.activity_from_output = false;
  codex.type_switch = TypeSwitch::Off;
  out.push_back(std::move(codex));

  SessionType ssh;
  ssh.id = "ssh";
  ssh.label = "SSH";
  ssh.program = "ssh";
  ssh.params = ssh_params(false);
  ssh.capability = "ssh_terminal";
  out.push_back(std::move(ssh));

  SessionType screen;
  screen.id = "ssh-screen";
  screen.label = "SSH (screen)";
  screen.program = "ssh";
  screen.args = {"-t"};
  screen.remote_args = {"tmux", "new", "-A", "-s", "{screen_session}"};
  screen.params = ssh_params(true);
  screen.capability = "ssh_terminal";
  screen.reattaches = true;
  out.push_back(std::move(screen));

  for (auto& t : shell_session_types()) out.push_back(std::move(t));
  return out;
}

std::vector<SessionType> builtin_catalogue() {
  return builtin_catalogue_with([](const std::string& program) {
    return search_path_for_program(program, current_path()).has_value();
  });
}

}  // namespace programs

}  // namespace brisel::runner::pty
