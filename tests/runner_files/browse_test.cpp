#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runner/files/browse.hpp"
#include "runner/files/listing.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner::browse;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p, std::string_view text = "x") {
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> names(const std::vector<protocol::DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}
std::vector<std::string> names(const protocol::DirListing& l) { return names(l.entries); }

// Two roots, a folder outside them, links inside pointing in and out, a
// broken link.
struct Tree {
  testkit::TempDir tmp;
  fs::path base = fs::canonical(tmp.path());
  fs::path a = base / "a", b = base / "b", out = base / "out";
  Tree() {
    fs::create_directories(a / "sub" / "deep");
    fs::create_directories(b);
    fs::create_directories(out);
    touch(a / "notes.txt");
    touch(out / "secret.txt");
    fs::create_directory_symlink(out, a / "to_out");
    fs::create_directory_symlink(a / "sub", a / "to_sub");
    fs::create_symlink(out / "secret.txt", a / "secret_link");
    fs::create_symlink(base / "nowhere", a / "broken");
  }
  std::vector<std::string> roots() const { return {a.string(), b.string()}; }
};

}  // namespace

TEST(Browse, PathWithinComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* root;
    bool within;
  } cases[] = {
      {"/w/proj", "/w", true},         {"/w/proj/", "/w/", true},      {"/w", "/w", true},
      {"/work", "/w", false},          {"/w/../etc", "/w", false},     {"/w/a/../b", "/w", false},
      {"/anything", "", true},         {"relative", "", false},        {"/w//x", "/w", true},
  };
  for (const auto& c : cases) EXPECT_EQ(path_within(c.path, c.root), c.within) << c.path << " in " << c.root;
  EXPECT_TRUE(is_local_path_under("/opt/tools/bin/x", {"/usr", "/opt/tools"}));
  EXPECT_FALSE(is_local_path_under("/opt/toolsx/bin", {"/opt/tools"}));
  EXPECT_FALSE(is_local_path_under("//server/share/x", {"/"}));
  EXPECT_FALSE(is_local_path_under("", {"/"}));
}

TEST(Browse, NetworkAndDevicePathsByText) {
  for (const char* p : {"//server/share", "\\\\server\\share", "//", "\\\\", "\\??\\C:\\x", "/dev", "/dev/sda",
                        "/proc/1/root", "/sys/kernel"})
    EXPECT_TRUE(is_network_or_device_path(p)) << p;
  for (const char* p : {"", "/", "\\", "/home/u", "/devices", "/process", "/system", "relative"})
    EXPECT_FALSE(is_network_or_device_path(p)) << p;
  EXPECT_TRUE(is_on_network_or_device_fs("/proc/self"));
  EXPECT_FALSE(is_on_network_or_device_fs(testkit::TempDir().path().string()));
}

TEST(Browse, SafeFileNames) {
  std::string n255(255, 'a'), n256(256, 'a');
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {
      {n255, true},      {n256, false},       {"", false},         {".", false},        {"..", false},
      {"dot.", false},   {"space ", false},   {"tab\tx", false},   {"a/b", false},      {"a\\b", false},
      {"q\"", false},    {"star*", false},    {"c\xC2\x85x", false}, {"caf\xC3\xA9", true}, {"CON", false},
      {"con.txt", false}, {"Lpt1", false},     {"com\xC2\xB9", false}, {"com10", true},     {"console", true},
      {".hidden", true}, {"conin$", false},   {"nul.tar.gz", false}, {"del\x7F", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_file_name(c.name), c.safe) << c.name;
}

TEST(Browse, EntryNameDropsControlsAndDisplayReplacesBadBytes) {
  EXPECT_EQ(entry_name("a\x01" "b\x7F" "c\xC2\x85" "d\xC3\xA9"), "abcd\xC3\xA9");
  EXPECT_EQ(path_to_utf8("/x/\xFF" "y"), "/x/\xEF\xBF\xBDy");
}

TEST(Browse, EffectiveRootsSetsAsideWhatIsNotUsable) {
  Tree t;
  touch(t.base / "file");
  fs::create_directory_symlink(t.b, t.base / "link_b");
  std::vector<std::string> configured{t.a.string(), (t.base / "gone").string(), (t.base / "file").string(),
                                      (t.base / "link_b").string(), (t.base / "dead").string() + "/"};
  auto r = effective_roots(configured, (t.base / "gone" / "x").string(), {(t.base / "dead").string()});
  EXPECT_EQ(r.roots, (std::vector<std::string>{t.a.string(), t.b.string()}));
  ASSERT_EQ(r.missing.size(), 3u);
  EXPECT_EQ(r.missing[0], (MissingRoot{1, configured[1]}));
  EXPECT_EQ(r.missing[1], (MissingRoot{2, configured[2]}));
  EXPECT_EQ(r.missing[2], (MissingRoot{4, configured[4]}));
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "allowed_root ignored (not a directory): " + configured[1],
                            "allowed_root ignored (not a directory): " + configured[2],
                            "allowed_root ignored (not available now): " + configured[4],
                            "default_cwd kept, its root is not available now: " + (t.base / "gone" / "x").string(),
                        }));
  EXPECT_FALSE(r.default_cwd);
  EXPECT_EQ(r.default_cwd_kept, (t.base / "gone" / "x").string());
  auto [shown, dflt] = display_roots(r);
  EXPECT_EQ(shown, (std::vector<std::string>{t.a.string(), configured[1], configured[2], t.b.string(),
                                             configured[4]}));
  EXPECT_EQ(roots_copy(r), (std::vector<std::string>{configured[1], configured[2], configured[4]}));

  // Default folders: inside a root, outside, missing; without roots any folder.
  EXPECT_EQ(effective_roots({t.a.string()}, (t.a / "sub").string(), {}).default_cwd, (t.a / "sub").string());
  auto outside = effective_roots({t.a.string()}, t.out.string(), {});
  EXPECT_FALSE(outside.default_cwd);
  EXPECT_EQ(outside.warnings.back(), "default_cwd ignored (outside allowed_roots): " + t.out.string());
  EXPECT_EQ(effective_roots({}, (t.base / "nope").string(), {}).warnings.back(),
            "default_cwd ignored (not found): " + (t.base / "nope").string());
  EXPECT_EQ(effective_roots({}, t.out.string(), {}).default_cwd, t.out.string());
  // No roots configured: nothing is allowed, never everything.
  EXPECT_TRUE(effective_roots({}, std::nullopt, {}).roots.empty());
}

TEST(Browse, UnreadableRootStaysWithAWarning) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder; needs a non-root user";
  Tree t;
  ::chmod(t.b.c_str(), 0);
  auto r = effective_roots({t.b.string()}, std::nullopt, {});
  ::chmod(t.b.c_str(), 0755);
  EXPECT_EQ(r.roots, std::vector<std::string>{t.b.string()});
  EXPECT_EQ(r.warnings, std::vector<std::string>{"allowed_root is not readable — the operating system refused access "
                                                 "to this folder: " + t.b.string()});
}

TEST(Browse, FilesInsideTheRoots) {
  Tree t;
  std::optional<std::vector<std::string>> roots = t.roots();
  EXPECT_EQ(resolve_in_roots((t.a / "notes.txt").string(), roots).value(), (t.a / "notes.txt").string());
  EXPECT_EQ(resolve_in_roots((t.a / "sub" / ".." / "notes.txt").string(), roots).value(), (t.a / "notes.txt").string());
  struct Case {
    fs::path path;
    RootCheckFailure failure;
  } cases[] = {
      {t.a / "missing.txt", RootCheckFailure::NotFound},
      // Outside the roots: refused whether it exists or not.
      {t.out / "missing.txt", RootCheckFailure::Refused},
      {t.out / "secret.txt", RootCheckFailure::Refused},
      {t.a / "secret_link", RootCheckFailure::Refused},
      {t.a / "to_out" / "secret.txt", RootCheckFailure::Refused},
      {t.a / "sub", RootCheckFailure::NotAFile},
      {"relative.txt", RootCheckFailure::Invalid},
      {"//server/share/x.txt", RootCheckFailure::Invalid},
      {t.a / "broken", RootCheckFailure::Refused},  // a dangling link never says where it leads
  };
  for (const auto& c : cases) {
    auto r = resolve_in_roots(c.path.string(), roots);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.failure) << c.path;
  }
  // The whole machine: no roots.
  EXPECT_TRUE(resolve_in_roots((t.out / "secret.txt").string(), std::nullopt));
  EXPECT_EQ(resolve_in_roots((t.out / "missing").string(), std::nullopt).error(), RootCheckFailure::NotFound);
}

TEST(Browse, OpenChecksWhatTheDescriptorReallyIs) {
  Tree t;
  std::optional<std::vector<std::string>> roots = t.roots();
  auto f = check_in_roots((t.a / "notes.txt").string(), roots);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->final_path(), (t.a / "notes.txt").string());
  char c = 0;
  EXPECT_EQ(::read(f->fd(), &c, 1), 1);
  // A last component swapped for a link after the check is not followed.
  EXPECT_EQ(open_in_roots((t.a / "secret_link").string(), roots).error(), RootCheckFailure::Refused);
  // Outside the roots through the descriptor's own path.
  EXPECT_EQ(open_in_roots((t.out / "secret.txt").string(), roots).error(), RootCheckFailure::Refused);
  EXPECT_EQ(open_in_roots((t.a / "gone.txt").string(), roots).error(), RootCheckFailure::NotFound);
  // A FIFO neither hangs the open nor passes as a file.
  ASSERT_EQ(::mkfifo((t.a / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(open_in_roots((t.a / "pipe").string(), roots).error(), RootCheckFailure::Refused);
  EXPECT_EQ(open_in_roots("/proc/self/status", std::nullopt).error(), RootCheckFailure::Refused);
}

TEST(Browse, FoldersInsideTheRoots) {
  Tree t;
  auto roots = t.roots();
  EXPECT_EQ(resolve_dir_in_roots((t.a / "to_sub").string(), roots).value(), (t.a / "sub").string());
  struct Case {
    std::string path;
    std::vector<std::string> roots;
    BrowseError e;
  } cases[] = {
      {t.a.string(), {}, BrowseError::NotEnabled},
      {"//srv/share", roots, BrowseError::OutsideRoots},
      {"/proc", roots, BrowseError::OutsideRoots},
      {"rel/dir", roots, BrowseError::NotAbsolute},
      {(t.a / "nope").string(), roots, BrowseError::NotFound},
      {(t.a / "notes.txt").string(), roots, BrowseError::NotADirectory},
      {(t.a / "to_out").string(), roots, BrowseError::OutsideRoots},
      {(t.a / ".." / "out").string(), roots, BrowseError::OutsideRoots},
      {t.out.string(), roots, BrowseError::OutsideRoots},
  };
  for (const auto& c : cases) {
    auto r = resolve_dir_in_roots(c.path, c.roots);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.e) << c.path;
  }
}

TEST(Listing, RootsFoldersParentsAndLinks) {
  Tree t;
  auto roots = t.roots();
  auto top = list_in_roots(std::nullopt, false, roots).value();
  EXPECT_EQ(top.path, "");
  EXPECT_FALSE(top.parent);
  EXPECT_EQ(names(top), (std::vector<std::string>{t.a.string(), t.b.string()}));
  EXPECT_EQ(list_in_roots(std::string("  "), false, roots)->entries.size(), 2u);

  auto a = list_in_roots(" " + t.a.string() + " ", true, roots).value();
  EXPECT_EQ(a.path, t.a.string());
  EXPECT_EQ(a.parent, std::string());  // several roots: back to their list
  // Links judged by their targets, the broken one left out; folders first.
  EXPECT_EQ(names(a), (std::vector<std::string>{"sub", "to_out", "to_sub", "notes.txt", "secret_link"}));
  for (const auto& e : a.entries) EXPECT_FALSE(e.executable);
  EXPECT_FALSE(list_in_roots(t.a.string(), false, {t.a.string()})->parent);  // a single root: no way up
  EXPECT_EQ(list_in_roots((t.a / "sub" / "deep").string(), false, roots)->parent, (t.a / "sub").string());
  EXPECT_EQ(list_in_roots(std::nullopt, false, {}).error(), BrowseError::NotEnabled);
  EXPECT_EQ(list_in_roots(t.out.string(), false, roots).error(), BrowseError::OutsideRoots);
}

TEST(Listing, SortsAfterTheCutOfAThousand) {
  testkit::TempDir tmp;
  auto d = fs::canonical(tmp.path());
  for (const char* n : {"Gamma", "alpha", "Beta"}) touch(d / n);
  fs::create_directory(d / "zeta");
  fs::create_directory(d / "\xC3\x89lan");  // É sorts by its lower case é
  auto l = list_folder(d.string(), true, nullptr).value();
  EXPECT_EQ(names(l.entries), (std::vector<std::string>{"zeta", "\xC3\x89lan", "alpha", "Beta", "Gamma"}));
  EXPECT_FALSE(l.truncated);
  EXPECT_EQ(list_folder(d.string(), false, nullptr)->entries.size(), 2u);

  testkit::TempDir many;
  for (int i = 0; i < 1001; ++i) fs::create_directory(many.path() / ("d" + std::to_string(i)));
  auto big = list_folder(many.path().string(), false, nullptr).value();
  EXPECT_EQ(big.entries.size(), 1000u);
  EXPECT_TRUE(big.truncated);
  EXPECT_TRUE(std::is_sorted(big.entries.begin(), big.entries.end(),
                             [](const auto& x, const auto& y) { return x.name < y.name; }));
  fs::remove(many.path() / "d1000");
  fs::remove(many.path() / "d999");
  fs::create_directory(many.path() / "d999");
  EXPECT_TRUE(list_folder(many.path().string(), false, nullptr)->truncated);  // exactly 1,000 kept
}

TEST(Listing, SystemBrowseMarksExecutables) {
  Tree t;
  touch(t.out / "setup.sh");
  ::chmod((t.out / "setup.sh").c_str(), 0755);
  auto top = list_system(std::nullopt, false).value();
  EXPECT_TRUE(top.fs_root);
  EXPECT_EQ(names(top), std::vector<std::string>{"/"});
  auto l = list_system(t.out.string(), true).value();
  EXPECT_EQ(l.parent, t.base.string());
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].name, "secret.txt");
  EXPECT_FALSE(l.entries[0].executable);
  EXPECT_TRUE(l.entries[1].executable);
  EXPECT_EQ(list_system(std::string("/"), false)->parent, std::string());
  EXPECT_EQ(list_system(std::string("//srv/x"), false).error(), BrowseError::OutsideRoots);
}

TEST(Listing, MakeDir) {
  Tree t;
  auto roots = t.roots();
  EXPECT_EQ(make_dir(t.a.string() + "/", "  new one  ", roots).value(), (t.a / "new one").string());
  EXPECT_TRUE(fs::is_directory(t.a / "new one"));
  struct Case {
    std::string parent, name;
    std::vector<std::string> roots;
    BrowseError e;
  } cases[] = {
      {"rel", "con", roots, BrowseError::InvalidName},  // the name first, whatever the parent
      {t.a.string(), "dot.", roots, BrowseError::InvalidName},
      {t.a.string(), "a/b", roots, BrowseError::InvalidName},
      {t.a.string(), "..", roots, BrowseError::InvalidName},
      {t.a.string(), "   ", roots, BrowseError::InvalidName},
      {"rel", "x", roots, BrowseError::NotAbsolute},
      {(t.a / "notes.txt").string(), "x", roots, BrowseError::NotADirectory},
      {(t.a / "nope").string(), "x", roots, BrowseError::NotFound},
      {"//srv/share", "x", roots, BrowseError::OutsideRoots},
      {t.a.string(), "x", {}, BrowseError::NotEnabled},
      {t.a.string(), "sub", roots, BrowseError::AlreadyExists},
      {t.a.string(), "notes.txt", roots, BrowseError::AlreadyExists},
      {t.out.string(), "x", roots, BrowseError::OutsideRoots},
  };
  for (const auto& c : cases) {
    auto r = make_dir(c.parent, c.name, c.roots);
    ASSERT_FALSE(r) << c.parent << " " << c.name;
    EXPECT_EQ(r.error(), c.e) << c.parent << " " << c.name;
  }
  EXPECT_FALSE(fs::exists(t.out / "x"));
}
