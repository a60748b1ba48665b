#include <gtest/gtest.h>

#include "runner/requests/session_types.hpp"

using namespace brisel::runner;
using namespace brisel::runner::requests;

namespace {

SessionType ssh_type(std::optional<std::string> cap, std::vector<pty::ParamSpec> params) {
  SessionType t;
  t.id = "ssh";
  t.program = "ssh";
  t.capability = std::move(cap);
  t.params = std::move(params);
  return t;
}

}  // namespace

TEST(SessionTypes, WhatAConnectionMayUse) {
  using K = pty::ParamKind;
  link::ConnPermissions none;
  link::ConnPermissions term;
  term.ssh_terminal = true;
  link::ConnPermissions fwd = term;
  fwd.ssh_forwarding = true;
  std::vector<SessionType> types = {
      ssh_type("ssh_terminal", {{"host", K::Host, true}, {"fwd", K::AgentForward, false}}),
      ssh_type(std::nullopt, {{"host", K::Host, true}, {"tun", K::Tunnel, true}}),
      ssh_type("something_else", {}),
  };
  EXPECT_TRUE(session_types_for_connection(types, none).empty());
  auto t = session_types_for_connection(types, term);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].params.size(), 1u);  // the optional forwarding parameter is gone
  auto f = session_types_for_connection(types, fwd);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].params.size(), 2u);
}

TEST(SessionTypes, WhatAClientIsShown) {
  auto none = session_type_infos({});
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0].id, "tail");
  EXPECT_EQ(none[0].label, "Tail");
  EXPECT_EQ(none[1].file, brisel::protocol::FileMode::watch);
  EXPECT_FALSE(none[1].resumable || none[1].renamable);

  SessionType claude;
  claude.id = "claude";
  claude.program = "claude";
  claude.agent = "claude";
  claude.args = {"--session-id", "{session_id}"};
  claude.resume_args = std::vector<std::string>{"-r", "{session_id}"};
  SessionType other = claude;
  other.id = "other";
  other.agent.reset();
  other.label = "Other";
  other.resume_args.reset();
  other.args = {"--id={session_id}"};
  SessionType off = claude;
  off.id = "off";
  off.enabled = false;
  auto infos = session_type_infos({claude, other, off});
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(infos[0].label, "claude");
  EXPECT_TRUE(infos[0].resumable && infos[0].grabbable && infos[0].renamable && infos[0].takes_compact_at);
  EXPECT_EQ(infos[1].label, "Other");
  EXPECT_FALSE(infos[1].renamable);  // the id is inside a longer argument: it still counts
  EXPECT_FALSE(infos[1].resumable || infos[1].takes_compact_at);
  EXPECT_EQ(infos[2].id, "tail");
}

TEST(SessionTypes, AgentsShellsAndCodex) {
  SessionType configured;
  configured.id = "claude";
  EXPECT_EQ(agent_of_type({}, "claude"), "claude");
  EXPECT_EQ(agent_of_type({configured}, "claude"), std::nullopt);
  EXPECT_EQ(agent_of_type({}, "bash"), std::nullopt);
  EXPECT_EQ(classify_program("codex"), ProgramClass::Agent);
  EXPECT_EQ(classify_program("fish"), ProgramClass::Shell);
  EXPECT_EQ(classify_program("cmd"), ProgramClass::Shell);
  EXPECT_EQ(classify_program("shell"), ProgramClass::Shell);
  EXPECT_EQ(classify_program("PowerShell"), ProgramClass::Other);
  auto win = known_shells(2);
  ASSERT_EQ(win.size(), 3u);
  EXPECT_EQ(win[2].label, "Command Prompt");
  EXPECT_TRUE(win[2].args.empty());
  EXPECT_EQ(known_shells(0)[0].args, std::vector<std::string>{"-il"});
  EXPECT_EQ(known_shells(1)[0].id, "zsh");
  EXPECT_EQ(codex_args({"resume"}), (std::vector<std::string>{"--no-daemon", "-c", "tui.notification_condition=always",
                                                              "-c", "tui.notification_method=bel", "resume"}));
}
