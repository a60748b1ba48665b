#include "runner/requests/restorable_names.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/testkit.hpp"

namespace brisel::runner::requests {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

PersistedSession entry(const std::string& type, const std::string& prior, const std::string& name = "") {
  PersistedSession r;
  r.session_type = type;
  r.prior = prior;
  r.name = name;
  return r;
}

// Blank-named Claude Code entries get the job name or the transcript title
// Claude Code keeps; entries with a name of their own, and those whose
// folder is relative, are not asked for.
TEST(RestorableNames, FoundNamesFillBlankEntries) {
  testkit::TempDir dir;
  const fs::path runner_claude = dir.path() / "claude";
  const fs::path own = dir.path() / "own";
  write_file(runner_claude / "jobs/c1/state.json", R"({"name":"Job one","nameSource":"user"})");
  write_file(runner_claude / "projects/-w/c2.jsonl", R"({"type":"custom-title","customTitle":"Titled"})" "\n");
  write_file(own / "projects/-w/c3.jsonl", R"({"type":"ai-title","aiTitle":"Own folder"})" "\n");
  write_file(runner_claude / "projects/-w/c4.jsonl", R"({"type":"ai-title","aiTitle":"Not asked"})" "\n");
  write_file(runner_claude / "projects/-w/c6.jsonl", R"({"type":"ai-title","aiTitle":"\ud83d\ude00"})" "\n");

  auto c3 = entry("other", "c3");
  c3.claude_dir = own.string();
  auto rel = entry("claude", "c4");
  rel.claude_dir = "relative/claude";
  auto user = entry("claude", "c2");
  user.user_name = "Mine";
  RestorableList store({entry("claude", "c1", "--"), entry("claude", "c2"), c3, rel, entry("claude", "c5", "Kept"),
                        entry("claude", "c6"), user, entry("shell", "c1")});
  runtime::BlockingPool pool(2);
  boost::asio::io_context io;
  testkit::run(io, find_restorable_names(store, runner_claude, pool));

  std::vector<std::string> shown;
  for (const auto& e : store.entries()) shown.push_back(shown_name(e));
  EXPECT_EQ(shown, (std::vector<std::string>{"Job one", "Titled", "Own folder", "", "Kept", "", "Mine", ""}));
}

}  // namespace
}  // namespace brisel::runner::requests
