#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "agent_state/claude/folders.hpp"
#include "agent_state/claude/instances.hpp"
#include "agent_state/claude/transcript_index.hpp"
#include "agent_state/fixture_files.hpp"
#include "testkit/testkit.hpp"

namespace brisel::agent_state::claude_state {
namespace {

using testing::write_file;
namespace fs = std::filesystem;

TEST(ClaudeFolders, ConfigFolderFromTheEnvironment) {
  testkit::TempHome home;
  ::setenv("CLAUDE_CONFIG_DIR", "", 1);
  EXPECT_EQ(config_dir(), home.home() / ".claude");
  ::setenv("CLAUDE_CONFIG_DIR", "rel/claude", 1);
  EXPECT_EQ(config_dir(), fs::path("rel/claude"));
  ::unsetenv("CLAUDE_CONFIG_DIR");
  EXPECT_EQ(config_dir(), home.home() / ".claude");
  EXPECT_EQ(history_path("/c"), fs::path("/c/history.jsonl"));
  EXPECT_EQ(projects_dir("/c"), fs::path("/c/projects"));
  EXPECT_EQ(sessions_dir("/c"), fs::path("/c/sessions"));
  EXPECT_EQ(jobs_dir("/c"), fs::path("/c/jobs"));
}

TEST(ClaudeFolders, JobStateNames) {
  testkit::TempDir dir;
  const fs::path c = dir.path();
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto job = [&](const std::string& text) {
    write_file(c / "jobs/0f8fad5b/state.json", text);
    return read_job_state(c, id);
  };
  EXPECT_EQ(job(R"({"name":"Demo","nameSource":"user"})"), "Demo");
  EXPECT_EQ(job(R"({"name":" Demo ","nameSource":"peer","other":[1,{"a":2}]})"), " Demo ");
  EXPECT_EQ(job(R"(["Arr","user"])"), "Arr");
  EXPECT_EQ(job(R"({"name":"Demo","nameSource":"User"})"), std::nullopt);
  EXPECT_EQ(job(R"({"name":"   ","nameSource":"user"})"), std::nullopt);
  EXPECT_EQ(job(R"({"name":"Demo","nameSource":"user"}{"name":"x"})"), std::nullopt);
  EXPECT_EQ(job(R"({"name":"Demo","nameSource":"user","name":"x"})"), std::nullopt);
  EXPECT_EQ(job(R"({"name":5,"nameSource":"user"})"), std::nullopt);
  EXPECT_EQ(job(R"(["a","user","third"])"), std::nullopt);
  EXPECT_EQ(job(R"({"name":null,"nameSource":"user"})"), std::nullopt);

  write_file(c / "jobs/plain/state.json", R"({"name":"Whole","nameSource":"user"})");
  EXPECT_EQ(read_job_state(c, "plain"), "Whole");
  EXPECT_EQ(read_job_state(c, "-plain"), std::nullopt);
  // An id read from a file never climbs out of the jobs folder.
  write_file(c / "secret/state.json", R"({"name":"Leak","nameSource":"user"})");
  EXPECT_EQ(read_job_state(c / "jobs" / "x", "../../secret"), std::nullopt);
}

TEST(ClaudeFolders, JobStateLinkLeadingOutIsNotFollowed) {
  testkit::TempDir dir;
  const fs::path c = dir.path() / "claude";
  write_file(dir.path() / "outside/state.json", R"({"name":"Out","nameSource":"user"})");
  fs::create_directories(c / "jobs");
  fs::create_directory_symlink(dir.path() / "outside", c / "jobs/abc");
  EXPECT_EQ(read_job_state(c, "abc"), std::nullopt);
  write_file(c / "elsewhere/state.json", R"({"name":"In","nameSource":"user"})");
  fs::create_directory_symlink(c / "elsewhere", c / "jobs/def");
  EXPECT_EQ(read_job_state(c, "def"), "In");
}

TEST(ClaudeFolders, SessionNamePrefersNamedLiveRecords) {
  testkit::TempDir dir;
  write_file(dir.path() / "jobs/s1/state.json", R"({"name":"From job","nameSource":"user"})");
  ClaudeInstance blank;
  blank.sessionId = "s1";
  blank.nameSource = "peer";
  blank.name = "  ";
  ClaudeInstance named = blank;
  named.name = "Live";
  ClaudeInstance auto_named = named;
  auto_named.nameSource = "auto";
  EXPECT_EQ(session_name(dir.path(), {blank}, "s1"), "From job");
  EXPECT_EQ(session_name(dir.path(), {auto_named, named}, "s1"), "Live");
  EXPECT_EQ(session_name(dir.path(), {}, "s2"), std::nullopt);
}

TEST(TranscriptIndex, ProjectFolderNames) {
  EXPECT_EQ(project_folder_name("C:\\Users\\Ann\\my_app.beta"), "C--Users-Ann-my-app-beta");
  EXPECT_EQ(project_folder_name("/home/ann/x"), "-home-ann-x");
  EXPECT_EQ(project_folder_name(""), "");
  EXPECT_EQ(project_folder_name("\xC3\x84rger"), "-rger");
  EXPECT_EQ(project_folder_name(std::string(200, 'a'))->size(), 200u);
  EXPECT_EQ(project_folder_name(std::string(201, 'a')), std::nullopt);
  EXPECT_EQ(project_folder_name(std::string(199, 'a') + "\xC3\x84"), std::string(199, 'a') + "-");
}

TEST(TranscriptIndex, ListingNamesAndCompleteness) {
  testkit::TempDir dir;
  const fs::path c = dir.path() / "claude";
  EXPECT_FALSE(list_transcripts(c).complete);  // no configuration folder at all
  fs::create_directories(c);
  auto none = list_transcripts(c);
  EXPECT_TRUE(none.complete);
  EXPECT_TRUE(none.paths.empty());

  const fs::path p = c / "projects/-work";
  for (const char* n : {"abc.JSONL", ".jsonl", "abc.jsonl.bak", "abc.def.jsonl", "agent-1234.jsonl", "journal.jsonl",
                        "agent.jsonl", "s1.jsonl"})
    write_file(p / n, "{}\n");
  write_file(c / "projects/-other/s1.jsonl", "{}\n");
  write_file(c / "projects/stray.jsonl", "{}\n");
  auto ix = TranscriptIndex::build(c);
  EXPECT_TRUE(ix.complete());
  std::vector<std::string> names;
  for (const auto& e : ix.entries()) names.push_back(e.parent_path().filename().string() + "/" + e.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"-other/s1.jsonl", "-work/abc.def.jsonl", "-work/agent.jsonl",
                                             "-work/s1.jsonl"}));
  ASSERT_NE(ix.path_of("abc.def"), nullptr);
  EXPECT_EQ(ix.path_of("ABC.DEF"), nullptr);
  // One id under two project folders: the later in listing order wins.
  const fs::path* s1 = ix.path_of("s1");
  ASSERT_NE(s1, nullptr);
  auto pos = [&](const char* project) {
    const auto& e = ix.entries();
    return std::find(e.begin(), e.end(), c / "projects" / project / "s1.jsonl") - e.begin();
  };
  EXPECT_EQ(*s1, ix.entries()[static_cast<std::size_t>(std::max(pos("-work"), pos("-other")))]);
  EXPECT_EQ(ix.of_project("-work")->size(), 3u);
  EXPECT_EQ(ix.of_project("-other")->size(), 1u);
  EXPECT_EQ(transcript_paths_by_id(c).size(), 3u);
  EXPECT_TRUE(transcript_present(c, "s1"));
  EXPECT_FALSE(transcript_present(c, "s9"));
  EXPECT_FALSE(transcript_present(c, "../projects/-work/s1"));
}

TEST(TranscriptIndex, UnreadableFolderMakesTheListingIncomplete) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  testkit::TempDir dir;
  const fs::path c = dir.path();
  write_file(c / "projects/-a/s1.jsonl", "{}\n");
  write_file(c / "projects/-b/s2.jsonl", "{}\n");
  ::chmod((c / "projects/-b").c_str(), 0);
  auto ix = TranscriptIndex::build(c);
  ::chmod((c / "projects/-b").c_str(), 0700);
  EXPECT_FALSE(ix.complete());
  EXPECT_NE(ix.path_of("s1"), nullptr);
  EXPECT_EQ(ix.path_of("s2"), nullptr);
}

TEST(TranscriptIndex, LinksOutOfTheFolderAreNotListed) {
  testkit::TempDir dir;
  const fs::path c = dir.path() / "claude";
  write_file(dir.path() / "outside/s1.jsonl", "{}\n");
  write_file(c / "projects/-in/s2.jsonl", "{}\n");
  write_file(c / "kept/s3.jsonl", "{}\n");
  fs::create_directory_symlink(dir.path() / "outside", c / "projects/-out");
  fs::create_directory_symlink(c / "kept", c / "projects/-kept");
  fs::create_symlink(dir.path() / "outside/s1.jsonl", c / "projects/-in/s4.jsonl");
  auto ix = TranscriptIndex::build(c);
  EXPECT_EQ(ix.path_of("s1"), nullptr);
  EXPECT_EQ(ix.path_of("s4"), nullptr);
  EXPECT_NE(ix.path_of("s2"), nullptr);
  EXPECT_NE(ix.path_of("s3"), nullptr);
}

}  // namespace
}  // namespace brisel::agent_state::claude_state
