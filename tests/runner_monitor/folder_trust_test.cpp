#include "runner/monitor/folder_trust.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/testkit.hpp"

namespace brisel::runner::monitor {
namespace {

namespace fs = std::filesystem;
using T = FolderTrust;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A home with Claude Code's default configuration folder, and a work tree.
struct Trees {
  testkit::TempDir dir;
  fs::path home = dir.path() / "home";
  fs::path config = home / ".claude";
  fs::path w = dir.path() / "w";
  fs::path codex = dir.path() / "codex";

  // Writes the main file accepting these folders (keys as given).
  void accept(const std::vector<std::string>& keys, const fs::path& file) {
    std::string projects;
    for (auto k : keys) {
      for (std::size_t i = 0; (i = k.find('\\', i)) != std::string::npos; i += 2) k.insert(i, 1, '\\');
      projects += (projects.empty() ? "" : ",") + ("\"" + k + "\":{\"hasTrustDialogAccepted\":true}");
    }
    write_file(file, "{\"projects\":{" + projects + ",\"/elsewhere\":{\"hasTrustDialogAccepted\":false}}}");
  }
  void accept(const std::vector<std::string>& keys) { accept(keys, home / ".claude.json"); }
  T claude(const fs::path& folder) const { return folder_trust("claude", config, codex, folder, home); }
  void repo(const fs::path& root) { write_file(root / ".git" / "HEAD", "ref: refs/heads/main\n"); }
  void allow_rules(const fs::path& folder) {
    write_file(folder / ".claude" / "settings.json", R"j({"permissions":{"allow":["Bash(ls)"]}})j");
  }
};

TEST(FolderTrust, ClaudeMainFileAndItsProjects) {
  Trees t;
  fs::create_directories(t.w / "a");
  EXPECT_EQ(t.claude(t.w / "a"), T::NotTrusted) << "no main file";
  fs::create_directories(t.home / ".claude.json");
  EXPECT_EQ(t.claude(t.w / "a"), T::Unknown) << "a folder in its place";
  fs::remove_all(t.home / ".claude.json");
  write_file(t.home / ".claude.json", "{not json");
  EXPECT_EQ(t.claude(t.w / "a"), T::Unknown);
  // Letter case, a trailing slash and back slashes still name the folder.
  auto key = (t.w / "A").string() + "/";
  for (auto& c : key)
    if (c == '/') c = '\\';
  t.accept({key});
  EXPECT_EQ(t.claude(t.w / "a"), T::Trusted);
  // A configuration folder elsewhere keeps its own main file.
  auto other = t.dir.path() / "other";
  fs::create_directories(other);
  EXPECT_EQ(folder_trust("claude", other, t.codex, t.w / "a", t.home), T::NotTrusted);
  t.accept({(t.w / "a").string()}, other / ".claude.json");
  EXPECT_EQ(folder_trust("claude", other, t.codex, t.w / "a", t.home), T::Trusted);
  EXPECT_EQ(folder_trust("powershell", t.config, t.codex, t.w / "a", t.home), T::Unknown);
}

TEST(FolderTrust, ClaudeRepositoriesAndInheritedAcceptance) {
  Trees t;
  auto repo = t.w / "repo", plain = t.w / "plain";
  t.repo(repo);
  t.allow_rules(repo / "sub");
  t.allow_rules(plain / "granting");
  fs::create_directories(plain / "bare");
  t.accept({repo.string(), plain.string(), (plain / "granted").string()});
  t.allow_rules(plain / "granted");
  struct Case {
    const char* what;
    fs::path folder;
    T want;
  } cases[] = {
      {"the accepted repository root", repo, T::Trusted},
      {"inside it, own allow rules and all", repo / "sub", T::Trusted},
      {"below an accepted folder", plain / "bare", T::Trusted},
      {"below it, granting itself permissions", plain / "granting", T::NotTrusted},
      {"accepted itself despite its allow rules", plain / "granted", T::Trusted},
      {"the profile folder", t.home, T::NotTrusted},
  };
  for (const auto& c : cases) EXPECT_EQ(t.claude(c.folder), c.want) << c.what;

  // A repository whose parent outside it is accepted: the walk stops at
  // its root; without the repository the same parent decides.
  auto inner = plain / "inner";
  t.repo(inner);
  fs::create_directories(inner / "x");
  EXPECT_EQ(t.claude(inner / "x"), T::NotTrusted);
  fs::remove_all(inner / ".git");
  EXPECT_EQ(t.claude(inner / "x"), T::Trusted);
}

TEST(FolderTrust, ClaudeWorktreesAndUnclearRepositories) {
  Trees t;
  auto main = t.w / "main", tree = t.w / "tree";
  t.repo(main);
  write_file(main / ".git" / "worktrees" / "tree" / "commondir", "../..\n");
  write_file(tree / ".git", "gitdir: " + (main / ".git" / "worktrees" / "tree").string() + "\n");
  t.accept({main.string()});
  EXPECT_EQ(t.claude(tree), T::Trusted) << "the main checkout is accepted";
  t.allow_rules(tree);
  EXPECT_EQ(t.claude(tree), T::NotTrusted) << "its own settings grant permissions";

  // A ".git" file naming no folder: any accepted ancestor decides.
  auto lost = t.w / "lost" / "x";
  write_file(t.w / "lost" / ".git", "gitdir: " + (t.w / "nowhere").string());
  fs::create_directories(lost);
  EXPECT_EQ(t.claude(lost), T::NotTrusted);
  t.accept({t.w.string()});
  EXPECT_EQ(t.claude(lost), T::Trusted);
}

TEST(FolderTrust, CodexProjectsTable) {
  Trees t;
  auto folder = t.w / "repo" / "sub";
  auto codex = [&] { return folder_trust("codex", t.config, t.codex, folder, t.home); };
  EXPECT_EQ(codex(), T::NotTrusted) << "no config.toml";
  write_file(t.codex / "config.toml", "model = \"x\"\n");
  EXPECT_EQ(codex(), T::NotTrusted) << "no projects";
  write_file(t.codex / "config.toml", "[projects\n");
  EXPECT_EQ(codex(), T::Unknown);
  write_file(t.codex / "config.toml", "[projects.\"" + (t.w / "repo").string() + "\"]\ntrust_level = \"untrusted\"\n");
  EXPECT_EQ(codex(), T::Trusted) << "only the entry's presence counts";
}

TEST(FolderTrust, GitFileLinesAndLexicalPaths) {
  EXPECT_EQ(git_file_first_line("gitdir: x  \r\nmore"), std::optional<std::string>("gitdir: x"));
  EXPECT_EQ(git_file_first_line("  lead\n"), std::optional<std::string>("  lead"));
  EXPECT_EQ(git_file_first_line(""), std::optional<std::string>(""));
  EXPECT_EQ(git_file_first_line("\xff\n"), std::nullopt);
  EXPECT_EQ(normalize_lexically("/a/./b/../c"), fs::path("/a/c"));
  EXPECT_EQ(normalize_lexically("/../a"), fs::path("/a"));
  EXPECT_EQ(normalize_lexically("a/../../b"), fs::path("b"));
}

}  // namespace
}  // namespace brisel::runner::monitor
