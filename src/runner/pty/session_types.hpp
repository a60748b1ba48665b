#pragma once
// Session types: what a session runs, and the built-in ones of this edition.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisel::runner::pty {

enum class ParamKind { Host, Port, User, Screen, Identity, AgentForward, Tunnel, Jump, Keepalive, SshOption };

// The text clients and refusals use for a kind.
const char* param_kind_text(ParamKind k);

struct ParamSpec {
  std::string name;
  ParamKind kind = ParamKind::Host;
  bool required = false;
};

enum class TypeSwitch { Unset, On, Off };

using EnvList = std::vector<std::pair<std::string, std::string>>;

struct SessionType {
  std::string id;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> remote_args;  // after the parameter options (the far side's command)
  EnvList env;
  std::vector<ParamSpec> params;
  std::optional<std::string> label;
  std::optional<std::vector<std::string>> resume_args;
  std::optional<std::vector<std::string>> fork_args;
  std::optional<std::string> capability;
  std::optional<std::string> agent;
  bool enabled = true;
  std::optional<bool> reattaches;
  std::optional<bool> activity_from_output;
  TypeSwitch type_switch = TypeSwitch::Unset;
};

namespace programs {

// The parameters of the SSH types, with or without the screen.
std::vector<ParamSpec> ssh_params(bool with_screen);
// The shells of this machine's kind offered as types: on Linux bash, zsh,
// fish and sh (each kept by the catalogue only when found on PATH).
std::vector<SessionType> shell_session_types();
// Every built-in type before any check: claude, codex, ssh, ssh-screen, shells.
std::vector<SessionType> builtin_agents();
// The built-in types whose program `found` reports present, then the
// fallback shell. `found` defaults to a look-up on this process's PATH.
std::vector<SessionType> builtin_catalogue();
template <class Found>
std::vector<SessionType> builtin_catalogue_with(Found found) {
  std::vector<SessionType> out;
  for (auto& t : builtin_agents()) {
    if (found(t.program)) out.push_back(std::move(t));
  }
  SessionType shell;
  shell.id = "shell";
  shell.label = "Shell";
  shell.program = "/bin/sh";
  out.push_back(std::move(shell));
  return out;
}

}  // namespace programs

}  // namespace brisel::runner::pty
