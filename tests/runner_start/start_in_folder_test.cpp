// Starting real programs in their folders: the lease, the refusal inside a
// claimed folder, the settings a start carries, a program that cannot start,
// and what the live session tells the state code.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runner/state/folder_claims.hpp"
#include "start_rig.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace brisel;
using namespace brisel::runner;
using brisel::testkit::wait_until;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Folders {
  testkit::TempDir tmp;
  fs::path at(const std::string& name) const {
    auto p = fs::canonical(tmp.path()) / name;
    fs::create_directories(p);
    return p;
  }
};

}  // namespace

TEST(StartInFolder, RunsTheProgramThereUnderALeaseThatLastsUntilTheSessionEnds) {
  Folders f;
  auto work = f.at("work");
  test::IoThread t;
  auto start = test::folder_start({"sh", "-c", "pwd > where.txt; read line"}, work.string(), 1);
  auto out = session::start_in_folder(t.io.get_executor(), std::move(start));
  ASSERT_TRUE(out) << out.error().text();
  auto s = *out;

  ASSERT_TRUE(wait_until([&] { return read_all(work / "where.txt") == work.string() + "\n"; }));
  EXPECT_EQ(s->id(), test::id_text(1));
  EXPECT_EQ(s->session_type(), "shell");
  EXPECT_EQ(s->handle().session_type_id, "shell");
  EXPECT_EQ(s->handle().folder, work.string());
  ASSERT_TRUE(s->stored().lease);
  EXPECT_TRUE(s->stored().lease->filled());
  EXPECT_EQ(folder_claims::session_in(f.tmp.path().string()), work.string());
  EXPECT_FALSE(s->exited());
  EXPECT_TRUE(s->process_running());
  ASSERT_TRUE(s->process_id());
  EXPECT_GE(s->started_ms(), 1u);
  EXPECT_EQ(s->console_closed_ms(), 0);
  EXPECT_FALSE(s->take_end());

  auto facts = s->facts();
  EXPECT_EQ(facts.record.cwd, work.string());
  EXPECT_TRUE(facts.has_cwd);
  EXPECT_FALSE(facts.has_prior);  // a plain shell has no conversation
  EXPECT_EQ(facts.record.session_id.to_string(), s->id());
  EXPECT_TRUE(facts.record.launch.program.ends_with("/sh")) << facts.record.launch.program;
  EXPECT_EQ(facts.record.launch.args, (std::vector<std::string>{"-c", "pwd > where.txt; read line"}));
  EXPECT_EQ(facts.record.started_ms, static_cast<std::int64_t>(s->started_ms()));

  // Ended without its task: the session learns it from the program's exit,
  // and the folder is free again.
  s->set_origin("conv-1");
  s->end_process();
  ASSERT_TRUE(wait_until([&] { return s->exited(); }));
  EXPECT_FALSE(s->process_running());
  EXPECT_EQ(folder_claims::session_in(work.string()), std::nullopt);
  auto end = s->take_end();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->key, "conv-1");
  EXPECT_NE(end->state, LastState::Clear);
  EXPECT_GE(end->at_ms, 1);
  EXPECT_FALSE(s->take_end());  // taken once
}

TEST(StartInFolder, IsRefusedInsideAClaimedFolderButNotInItsParentOrWithoutAFolder) {
  Folders f;
  auto claimed = f.at("claimed");
  auto inner = f.at("claimed/inner");
  auto claim = folder_claims::claim_exclusive(claimed.string());
  ASSERT_TRUE(claim);
  test::IoThread t;

  for (const auto& folder : {claimed, inner}) {
    auto out = session::start_in_folder(t.io.get_executor(),
                                        test::folder_start({"sh", "-c", "touch started"}, folder.string(), 2));
    ASSERT_FALSE(out) << folder;
    EXPECT_TRUE(out.error().refused());
    EXPECT_EQ(out.error().code, std::nullopt);
    EXPECT_EQ(out.error().text(), "a restore is filling or replacing this folder right now, or it is being deleted");
  }

  struct Case {
    std::optional<std::string> folder;
    bool leased;
  };
  for (const auto& c : {Case{f.tmp.path().string(), true}, Case{std::nullopt, false}}) {
    auto out = session::start_in_folder(t.io.get_executor(), test::folder_start({"sh", "-c", "exit 0"}, c.folder, 3));
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(static_cast<bool>((*out)->stored().lease), c.leased);
    EXPECT_EQ((*out)->handle().folder, c.folder);
    ASSERT_TRUE(wait_until([&] { return (*out)->exited(); }));
  }
  EXPECT_FALSE(fs::exists(claimed / "started"));
  EXPECT_FALSE(fs::exists(inner / "started"));
}

TEST(StartInFolder, AProgramThatCannotStartGivesItsErrorAndLeavesNoLease) {
  Folders f;
  auto work = f.at("work");
  test::IoThread t;
  auto out = session::start_in_folder(t.io.get_executor(),
                                      test::folder_start({"/nonexistent/brisel-no-program"}, work.string(), 4));
  ASSERT_FALSE(out);
  EXPECT_FALSE(out.error().refused());
  ASSERT_TRUE(out.error().spawn);
  EXPECT_EQ(out.error().text(), out.error().spawn->text());
  EXPECT_FALSE(out.error().text().empty());
  // An unfilled lease would count as busy: none is left behind.
  EXPECT_EQ(folder_claims::session_in(work.string()), std::nullopt);
}

TEST(StartInFolder, CarriesTheAgentSettingsOfItsArgumentsAndEnvironment) {
  Folders f;
  auto work = f.at("agent");
  ::setenv("ANTHROPIC_MODEL", "runner-model", 1);
  ::setenv("CLAUDE_CONFIG_DIR", "/runner/claude", 1);
  test::IoThread t;

  auto start = test::folder_start(
      {"sh", "-c", "exit 0", "--model", "", "--model=x", "--autocompact", "huge", "--autocompact=200"}, work.string(), 5);
  start.resolved.spawn.agent = "codex";
  start.resolved.spawn.env = {{"ANTHROPIC_MODEL", ""}, {"CLAUDE_CODE_AUTO_COMPACT_WINDOW", "  250000tokens "},
                              {"CLAUDE_CONFIG_DIR", "/own/claude"}};
  start.resolved.agent_session_id = "conv-5";
  auto out = session::start_in_folder(t.io.get_executor(), std::move(start));
  ASSERT_TRUE(out) << out.error().text();
  const auto& st = (*out)->stored();
  EXPECT_EQ(st.settings.context.arg_model, std::nullopt);  // the first "--model" decides, with its empty follower
  EXPECT_EQ(st.settings.context.env_model, std::nullopt);   // the start's own empty value wins over the runner's
  EXPECT_EQ(st.settings.context.arg_window, (ContextWindow{false, 200'000}));
  EXPECT_EQ(st.settings.context.env_window, 250'000u);
  EXPECT_EQ(st.settings.context.config_dir, fs::path("/own/claude"));
  EXPECT_EQ(st.settings.launcher_state->load(), 3);
  EXPECT_EQ(st.claude_dir, "/own/claude");
  EXPECT_EQ(st.agent, "codex");
  auto facts = (*out)->facts();
  EXPECT_EQ(facts.record.prior, "conv-5");
  EXPECT_TRUE(facts.has_prior);
  EXPECT_EQ(facts.record.agent, "codex");
  EXPECT_EQ(facts.own_claude_dir, fs::path("/own/claude"));

  // Without pairs of its own: the model comes from the runner's environment,
  // the Claude folder never does.
  auto plain = session::start_in_folder(t.io.get_executor(), test::folder_start({"sh", "-c", "exit 0"}, std::nullopt, 6));
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)->stored().settings.context.env_model, "runner-model");
  EXPECT_EQ((*plain)->stored().settings.context.config_dir, std::nullopt);
  EXPECT_EQ((*plain)->stored().claude_dir, std::nullopt);
  ::unsetenv("ANTHROPIC_MODEL");
  ::unsetenv("CLAUDE_CONFIG_DIR");
  ASSERT_TRUE(wait_until([&] { return (*out)->exited() && (*plain)->exited(); }));
}

TEST(StartInFolder, RunsOnTheBlockingPoolAndShowsAFolderNameThatIsNotTextWithReplacements) {
  Folders f;
  auto odd = f.at("odd\xff");
  test::IoThread t;
  runtime::BlockingPool pool(2);
  auto fut = boost::asio::co_spawn(
      t.io, session::start_in_folder_on(pool, test::folder_start({"sh", "-c", "pwd > where.txt"}, odd.string(), 7)),
      boost::asio::use_future);
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto out = fut.get();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ((*out)->handle().folder, (fs::canonical(f.tmp.path()) / "odd\xEF\xBF\xBD").string());
  // The program itself runs in the folder as it is named on disk.
  ASSERT_TRUE(wait_until([&] { return read_all(odd / "where.txt") == odd.string() + "\n"; }));
  ASSERT_TRUE(wait_until([&] { return (*out)->exited(); }));
}
