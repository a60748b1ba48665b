// Resolving starts, resumes and forks into a program, arguments and folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runner/pty/spawn_resolve.hpp"
#include "testkit/testkit.hpp"

using namespace brisel::runner::pty;
namespace sr = brisel::runner::pty::spawn_resolve;

namespace {

std::vector<SessionType> types() {
  auto all = programs::builtin_agents();
  SessionType off;
  off.id = "off";
  off.program = "x";
  off.enabled = false;
  off.params = programs::ssh_params(false);
  all.push_back(off);
  SessionType opt;
  opt.id = "opt";
  opt.program = "x";
  opt.params = {{"p", ParamKind::Port, false}};
  all.push_back(opt);
  SessionType inner;
  inner.id = "inner";
  inner.program = "x";
  inner.args = {"--id={session_id}"};
  inner.resume_args = std::vector<std::string>{"--resume", "{prior_session_id}"};
  all.push_back(inner);
  return all;
}

}  // namespace

TEST(SpawnResolve, RefusalsOfAStartInTheirOrder) {
  brisel::testkit::TempDir dir;
  auto file = dir.path() / "file.txt";
  std::ofstream(file) << "x";
  struct Case {
    std::string type;
    std::optional<std::string> folder;
    std::string text;
  } cases[] = {
      {"Claude", std::nullopt, "unknown session_type: 'Claude'"},
      {"off", std::string("relative"), "session_type is disabled: 'off'"},
      {"opt", std::nullopt, "session_type 'opt' needs parameters \xE2\x80\x94 use spawn_with_params"},
      {"bash", std::string("relative/dir"), "cwd must be an absolute path: 'relative/dir'"},
      {"bash", (dir.path() / "missing").string(), "cwd not found: '" + (dir.path() / "missing").string() + "'"},
      {"bash", file.string(), "cwd is not a directory: '" + file.string() + "'"},
  };
  for (auto& c : cases) {
    auto r = sr::resolve_start(types(), c.type, c.folder, std::nullopt, "sid");
    ASSERT_FALSE(r.ok()) << c.type;
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_FALSE(r.error().param_field());
  }
}

TEST(SpawnResolve, NewStartExpandsWholeArgumentsOnly) {
  brisel::testkit::TempDir dir;
  auto messy = (dir.path() / "." ).string() + "/";
  auto r = sr::resolve_start(types(), "claude", messy, std::nullopt, "abc-123");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->spawn.program, "claude");
  EXPECT_EQ(r->spawn.args, (std::vector<std::string>{"--session-id", "abc-123"}));
  EXPECT_EQ(r->spawn.cwd, std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(r->spawn.resume_id, "abc-123");
  EXPECT_EQ(r->agent_session_id, "abc-123");
  EXPECT_EQ(r->spawn.env, (EnvList{{"CLAUDE_CODE_DISABLE_AGENT_VIEW", "1"}}));
  EXPECT_EQ(r->spawn.cols, 80);
  EXPECT_EQ(r->spawn.rows, 24);
  EXPECT_TRUE(r->spawn.mentions_session_id);

  // Inside a longer argument nothing is replaced; the id is not passed whole.
  auto inner = sr::resolve_start(types(), "inner", std::nullopt, std::nullopt, "abc");
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ(inner->spawn.args, (std::vector<std::string>{"--id={session_id}"}));
  EXPECT_FALSE(inner->agent_session_id);
  EXPECT_FALSE(inner->spawn.resume_id);
  EXPECT_FALSE(inner->spawn.cwd);

  // A shell: the fallback folder, no resume id, the session id as agent id.
  auto sh = sr::resolve_start(types(), "bash", std::nullopt, dir.path().string(), "abc");
  ASSERT_TRUE(sh.ok());
  EXPECT_EQ(sh->spawn.cwd, std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(sh->agent_session_id, "abc");
  EXPECT_FALSE(sh->spawn.resume_id);
  EXPECT_FALSE(sh->spawn.mentions_session_id);

  auto codex = sr::resolve_start(types(), "codex", std::nullopt, std::nullopt, "abc");
  ASSERT_TRUE(codex.ok());
  EXPECT_FALSE(codex->spawn.type_switch);
}

TEST(SpawnResolve, ResumeAndFork) {
  brisel::testkit::TempDir dir;
  auto folder = dir.path().string();
  auto resume = sr::resolve_resume(types(), "claude", "prior-1", folder);
  ASSERT_TRUE(resume.ok());
  EXPECT_EQ(resume->args, (std::vector<std::string>{"-r", "prior-1"}));
  EXPECT_EQ(resume->resume_id, "prior-1");

  auto codex = sr::resolve_resume(types(), "codex", "c1", folder);
  ASSERT_TRUE(codex.ok());
  EXPECT_EQ(codex->args, (std::vector<std::string>{"resume", "-C", std::filesystem::canonical(dir.path()).string(), "c1"}));

  // Without resume arguments the plain ones run and any prior id passes.
  auto shell = sr::resolve_resume(types(), "bash", "", folder);
  ASSERT_TRUE(shell.ok());
  EXPECT_FALSE(shell->resume_id);

  for (auto bad : {"-rf", "a/b", "", ".x"}) {
    auto r = sr::resolve_resume(types(), "claude", bad, folder);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().text(), std::string("invalid prior_session_id: '") + bad + "'");
  }
  EXPECT_TRUE(sr::check_prior_session_id("a1.b_c-d"));

  auto fork = sr::resolve_fork(types(), "claude", "old", "new", folder);
  ASSERT_TRUE(fork.ok());
  EXPECT_EQ(fork->args, (std::vector<std::string>{"--session-id", "new", "--fork-session", "--resume", "old"}));
  EXPECT_EQ(fork->resume_id, "new");
  EXPECT_EQ(sr::resolve_fork(types(), "bash", "old", "new", folder).error().text(),
            "session_type cannot be forked: 'bash'");
  // A fork checks the prior id before the folder; a resume the folder first.
  EXPECT_EQ(sr::resolve_fork(types(), "claude", "-x", "new", "rel").error().text(), "invalid prior_session_id: '-x'");
  EXPECT_EQ(sr::resolve_resume(types(), "claude", "-x", "rel").error().text(), "cwd must be an absolute path: 'rel'");
  // The folder exists up to the NUL; the path must not be cut there.
  auto nul = sr::resolve_resume(types(), "claude", "-x", std::string("/tmp\0/etc", 9));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().text(), "invalid cwd '/tmp\\0/etc': a folder name cannot hold a NUL character");
  EXPECT_EQ(nul.error().param_field(), "cwd");
  EXPECT_EQ(sr::resolve_start(types(), "bash", std::string("/tmp\0", 5), std::nullopt, "sid").error().text(),
            "invalid cwd '/tmp\\0': a folder name cannot hold a NUL character");
}

TEST(SessionTypes, BuiltInsAndCatalogue) {
  auto all = programs::builtin_agents();
  std::vector<std::string> ids;
  for (auto& t : all) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"claude", "codex", "ssh", "ssh-screen", "bash", "zsh", "fish", "sh"}));
  EXPECT_EQ(programs::ssh_params(false).size(), 19u);
  EXPECT_EQ(programs::ssh_params(true).size(), 20u);
  EXPECT_EQ(programs::ssh_params(true)[18].name, "host");
  EXPECT_TRUE(programs::ssh_params(true)[18].required);

  // Only found programs stay; ssh takes both SSH types; the fallback is last.
  auto cat = programs::builtin_catalogue_with([](const std::string& p) { return p == "bash" || p == "sh"; });
  ids.clear();
  for (auto& t : cat) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"bash", "sh", "shell"}));
  auto with_ssh = programs::builtin_catalogue_with([](const std::string& p) { return p == "ssh"; });
  ASSERT_EQ(with_ssh.size(), 3u);
  EXPECT_EQ(with_ssh[1].id, "ssh-screen");
  EXPECT_EQ(with_ssh[2].program, "/bin/sh");
}
