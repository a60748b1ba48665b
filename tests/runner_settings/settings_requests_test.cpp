#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "config_common/paths.hpp"
#include "runner/requests/browse_roots.hpp"
#include "runner/requests/program_types.hpp"
#include "runner/requests/runner_settings.hpp"
#include "runner/state/settings_file.hpp"
#include "runner_settings/runner_rig.hpp"
#include "testkit/testkit.hpp"

// The tables below name only the fields each case sets; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;
using brisel::runner::requests::testing::bash_type;
using brisel::runner::requests::testing::read_text;
using brisel::runner::requests::testing::RunnerRig;

namespace {

std::filesystem::path settings_path() { return *config_common::paths::config_dir() / "runner-settings.json"; }

std::string change(std::string_view op, std::uint64_t id, std::uint64_t base, const std::string& rest) {
  return req_json(op, id, ",\"base_version\":" + std::to_string(base) + rest);
}

bool has(const std::optional<FrameView>& f, std::string_view text) {
  return f && f->json.find(text) != std::string::npos;
}

// The next push of the settings (id 0) on that connection.
std::optional<FrameView> settings_push(RunnerRig& r, HubDriver& hub) {
  for (int k = 0; k < 20; ++k) {
    auto f = r(hub.reply(0));
    if (!f) return std::nullopt;
    if (f->name == "runner_settings") return f;
  }
  return std::nullopt;
}

// A runner with the owner's connection, a second one set up to hear the
// settings pushes, and a network client's (no rights).
struct SettingsRig {
  testkit::TempHome home;
  std::shared_ptr<runtime::BlockingPool> pool = std::make_shared<runtime::BlockingPool>(2);
  RunnerRig r{pool};
  std::unique_ptr<HubDriver> owner = r.connect(), other = r.connect(), remote = r.connect(true);
  SettingsRig() { EXPECT_TRUE(r.ask(*other, req_json("get_runner_settings", 1), 1)); }
};

}  // namespace

// What the page asks for on open: the settings snapshot and the session
// types, answered instead of refused.
TEST(SettingsRequests, PageOpenGetsSettingsAndSessionTypes) {
  testkit::TempHome home;
  auto pool = std::make_shared<runtime::BlockingPool>(2);
  auto missing = bash_type("zsh-missing");
  missing.program = "zsh-that-is-not-installed";
  RunnerRig r(pool, {bash_type(), missing});
  auto owner = r.connect();
  auto remote = r.connect(true);

  auto s = r.ask(*owner, req_json("get_runner_settings", 1), 1);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->name, "runner_settings") << s->json;
  EXPECT_EQ(member_of(s->json, "version"), "0");
  EXPECT_TRUE(has(s, "\"program\":\"/bin/bash\"")) << s->json;
  EXPECT_TRUE(has(s, "\"can_manage_types\":true"));
  EXPECT_TRUE(has(s, "\"config_writable\":true"));
  // The updater is offered only where a client draws what it does.
  EXPECT_TRUE(has(s, "\"plugins_if_drawn\":[{\"name\":\"updater\",\"enabled\":false,\"draws\":\"restart_planned\"}]"));
  EXPECT_FALSE(has(s, "maintainer"));

  // Without the right to manage types the programs are hidden.
  auto hidden = r.ask(*remote, req_json("get_runner_settings", 2), 2);
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(has(hidden, "\"program\":\"\",\"args\":[]")) << hidden->json;
  EXPECT_TRUE(has(hidden, "\"can_manage_types\":false"));
  EXPECT_TRUE(has(hidden, "\"can_add_custom_program\":false"));

  auto t = r.ask(*owner, req_json("list_session_types", 3), 3);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->name, "session_types") << t->json;
  EXPECT_TRUE(has(t, "\"id\":\"bash\""));
  EXPECT_TRUE(has(t, "\"id\":\"zsh-missing\""));  // not a known shell's name: kept
  auto tail = t->json.find("\"id\":\"tail\"");
  auto watch = t->json.find("\"id\":\"watch\"");
  EXPECT_TRUE(tail != std::string::npos && watch != std::string::npos && tail < watch);
  // Compaction thresholds travel over plug-in links, which this runner has none of.
  EXPECT_FALSE(has(t, "\"takes_compact_at\":true"));
}

// A change saved through the guarded frame: the asker gets the new snapshot
// under its id, the other connection a push with id 0, the file the next
// version; refusals leave the file's bytes alone.
TEST(SettingsRequests, ChangesAreSavedAnsweredAndAnnounced) {
  SettingsRig rig;
  auto& [home, pool, r, owner, other, remote] = rig;

  auto done = r.ask(*owner, change("set_session_type_enabled", 2, 0, ",\"type_id\":\"bash\",\"enabled\":false"), 2);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->name, "runner_settings") << done->json;
  EXPECT_EQ(member_of(done->json, "version"), "1");
  auto file = read_text(settings_path());
  auto saved = runner_settings::load();
  EXPECT_EQ(saved.record.version, 1u) << file;
  ASSERT_EQ(saved.record.session_types.size(), 1u) << file;
  EXPECT_EQ(saved.record.session_types[0].id, "bash");
  EXPECT_EQ(saved.record.session_types[0].enabled, false);
  auto push = settings_push(r, *other);
  ASSERT_TRUE(push);
  EXPECT_EQ(member_of(push->json, "version"), "1");
  EXPECT_EQ(r.state.session_types->load()->at(0).enabled, false);

  struct Refused {
    std::string request;
    std::string message;
    bool remote;
  };
  const std::vector<Refused> cases = {
      {change("set_session_type_enabled", 10, 1, ",\"type_id\":\"bash\",\"enabled\":true"),
       std::string(requests::kRequiresAdmin), true},
      {change("set_plugin_enabled", 11, 1, ",\"name\":\"linker\",\"enabled\":false"),
       std::string(requests::kRequiresAdmin), true},
      {change("upsert_session_type", 12, 1, ",\"def\":{\"id\":\"bash\",\"enabled\":true}"),
       std::string(requests::kRequiresAdmin), true},
      {change("set_session_type_enabled", 13, 0, ",\"type_id\":\"bash\",\"enabled\":true"),
       "settings changed (version 1); refetch and retry", false},
      {change("set_session_type_enabled", 14, 1, ",\"type_id\":\"nope\",\"enabled\":true"),
       "unknown session type 'nope'", false},
      {change("upsert_session_type", 15, 1, ",\"def\":{\"id\":\"watch\",\"enabled\":true,\"program\":\"x\"}"),
       "'watch' is a built-in file type", false},
      {change("upsert_session_type", 16, 1, ",\"def\":{\"id\":\"bash\",\"enabled\":true,\"program\":\"x\"}"),
       "changing a program is not allowed over the wire (custom binaries are configured locally)", false},
      {change("remove_session_type", 17, 1, ",\"type_id\":\"bash\""),
       "'bash' is a built-in / config type — disable it instead of removing", false},
      {change("set_plugin_enabled", 18, 1, ",\"name\":\"updater\",\"enabled\":true"),
       "'updater' can be switched on only from an app that shows what it does — update this app", false},
      {change("set_plugin_enabled", 19, 1, ",\"name\":\"maintainer\",\"enabled\":false"),
       "unknown plugin 'maintainer'", false},
      {change("set_plugin_enabled", 20, 1, ",\"name\":\"connector\",\"enabled\":true"),
       "unknown plugin 'connector'", false},
      {change("set_claude_code_restart", 21, 1, ",\"enabled\":true"),
       "the restart onto a newer Claude Code can be switched on only from an app that shows it coming — update "
       "this app",
       false},
  };
  for (const auto& c : cases) {
    auto id = std::stoull(*member_of(c.request, "id"));
    auto f = r.ask(c.remote ? *remote : *owner, c.request, id);
    ASSERT_TRUE(f) << c.request;
    EXPECT_EQ(f->name, "error") << c.request;
    EXPECT_EQ(member_of(f->json, "message"), c.message) << c.request;
    EXPECT_FALSE(member_of(f->json, "code")) << c.request;
  }
  EXPECT_EQ(read_text(settings_path()), file);

  // A name over 64 characters is refused before the version is looked at.
  auto name = r.ask(*owner, change("set_runner_name", 30, 0, ",\"name\":\"" + std::string(65, 'a') + "\""), 30);
  ASSERT_TRUE(name);
  EXPECT_EQ(member_of(name->json, "code"), "name_too_long");
  EXPECT_TRUE(has(name, "\"params\":{\"max\":\"64\"}")) << name->json;
  auto named = r.ask(*owner, change("set_runner_name", 31, 1, ",\"name\":\"  desk  \""), 31);
  ASSERT_TRUE(named);
  EXPECT_EQ(member_of(named->json, "name"), "desk") << named->json;
  EXPECT_TRUE(has(named, "\"name_custom\":true"));
  auto drawn = r.ask(*owner, change("set_plugin_enabled", 32, 2,
                                    ",\"name\":\"updater\",\"enabled\":true,\"draws\":[\"restart_planned\"]"),
                     32);
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(has(drawn, "\"plugins\":[{\"name\":\"media-support\",\"enabled\":true},{\"name\":\"attachment-marks\""))
      << drawn->json;
  EXPECT_TRUE(has(drawn, "{\"name\":\"updater\",\"enabled\":true}"));
}

// The file moved on outside the runner: the change is refused with both
// versions and nothing is written; the settings watch takes the file in on
// its next pass and tells every connection, after which a change made on
// the file's version goes through.
TEST(SettingsRequests, FileChangedOnDisk) {
  testkit::TempHome home;
  auto pool = std::make_shared<runtime::BlockingPool>(2);
  RunnerRig r(pool);
  auto owner = r.connect();
  auto other = r.connect();
  ASSERT_TRUE(r.ask(*other, req_json("get_runner_settings", 1), 1));
  // The watch has made its first pass and sleeps on the test's clock.
  ASSERT_TRUE(testkit::wait_until([&] { return r.state.watch_ticks->load() >= 1; }));
  auto edit = [](int version, const std::string& label) {
    std::filesystem::create_directories(settings_path().parent_path());
    std::ofstream out(settings_path());
    out << "{\"version\":" << version << ",\"session_types\":[{\"id\":\"bash\",\"label\":\"" << label << "\"}]}";
  };
  edit(7, "Hand");
  auto refused = r.ask(*owner, change("set_runner_name", 2, 0, ",\"name\":\"x\""), 2);
  ASSERT_TRUE(refused);
  EXPECT_EQ(member_of(refused->json, "message"),
            "runner-settings.json changed underneath us (on disk 7, expected 0) — mutation refused; reload and "
            "try again");
  EXPECT_EQ(runner_settings::load().record.version, 7u);
  r.clock.advance(std::chrono::seconds(3));
  auto taken = settings_push(r, *other);
  ASSERT_TRUE(taken);
  EXPECT_EQ(member_of(taken->json, "version"), "7");
  EXPECT_TRUE(has(taken, "\"label\":\"Hand\"")) << taken->json;
  auto again = r.ask(*owner, change("set_runner_name", 3, 7, ",\"name\":\"x\""), 3);
  ASSERT_TRUE(again);
  EXPECT_EQ(member_of(again->json, "version"), "8") << again->json;
  ASSERT_TRUE(settings_push(r, *other));

  ASSERT_TRUE(testkit::wait_until([&] { return r.state.watch_ticks->load() >= 2; }));
  edit(9, "Again");
  r.clock.advance(std::chrono::seconds(3));  // the next pass of the watch
  auto watched = settings_push(r, *other);
  ASSERT_TRUE(watched);
  EXPECT_EQ(member_of(watched->json, "version"), "9");
  EXPECT_TRUE(has(watched, "\"label\":\"Again\"")) << watched->json;
}

// The change steps on a working copy, case by case.
TEST(SettingsRequests, TypeOverlaySteps) {
  std::set<std::string> known = {"bash", "claude"};
  SettingsSidecar f;
  protocol::SessionTypeInput label_only{"bash", std::string("Mine")};
  label_only.enabled = true;
  ASSERT_TRUE(requests::upsert_type_overlay(f, known, label_only));
  ASSERT_EQ(f.session_types.size(), 1u);
  EXPECT_EQ(f.session_types[0].label, "Mine");
  protocol::SessionTypeInput args_only{"bash"};
  args_only.args = std::vector<std::string>{"-l"};
  ASSERT_TRUE(requests::upsert_type_overlay(f, known, args_only));
  EXPECT_EQ(f.session_types[0].label, "Mine");  // kept when not given
  EXPECT_EQ(f.session_types[0].enabled, false);
  auto unknown = requests::upsert_type_overlay(f, known, protocol::SessionTypeInput{"Watch"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            "unknown session type 'Watch' (adding a new type requires a program, configured locally)");

  SettingsSidecar two;
  two.session_types = {SessionTypeOverlay{"custom"}, SessionTypeOverlay{"bash"}, SessionTypeOverlay{"custom"}};
  ASSERT_TRUE(requests::remove_type_overlay(two, {bash_type()}, "custom"));
  EXPECT_EQ(two.session_types.size(), 1u);
  auto gone = requests::remove_type_overlay(two, {bash_type()}, "custom");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "unknown session type 'custom'");
}

// The default folder against new roots: roots that do not answer now are
// judged by their text, the rest on the disk.
TEST(SettingsRequests, DefaultFolderCheckAgainstNewRoots) {
  testkit::TempDir tmp;
  auto base = std::filesystem::canonical(tmp.path());
  auto a = (base / "a").string(), b = (base / "b").string();
  std::filesystem::create_directories(base / "a" / "sub");
  std::filesystem::create_directories(base / "b");
  const std::string gone = "/brisel-root-that-does-not-answer";
  auto outside = [](const std::string& f) { return "default_cwd ignored (outside allowed_roots): " + f; };
  struct Case {
    std::vector<std::string> roots;
    std::vector<std::string> missing;
    std::string folder;
    std::optional<std::string> refusal;  // none: accepted; "default_cwd*": a line starting so
  };
  const std::vector<Case> cases = {
      {{a}, {}, "", std::nullopt},
      {{a}, {}, "//server/share/x", "default_cwd rejected (network or device path): //server/share/x"},
      {{a}, {}, "/proc/self", "default_cwd rejected (network or device path): /proc/self"},
      {{gone}, {gone}, gone + "/work", std::nullopt},  // never looked at
      {{gone}, {gone}, a + "/sub", outside(a + "/sub")},
      {{b}, {gone}, gone + "/work", outside(gone + "/work")},
      {{a}, {}, a + "/sub", std::nullopt},
      {{a}, {}, b, outside(b)},
      {{a}, {}, a + "/none", "default_cwd"},
  };
  for (const auto& c : cases) {
    auto got = requests::check_default_cwd(c.roots, c.missing, c.folder);
    if (!c.refusal) {
      EXPECT_FALSE(got) << c.folder << ": " << got->text;
    } else {
      ASSERT_TRUE(got) << c.folder;
      if (*c.refusal == "default_cwd") EXPECT_TRUE(got->text.starts_with("default_cwd ")) << got->text;
      else EXPECT_EQ(got->text, *c.refusal);
    }
  }
}

TEST(SettingsRequests, BrowseRootsChangeStep) {
  using requests::DefaultCwdKeep, requests::DefaultCwdRefused, requests::DefaultCwdSet;
  struct Case {
    std::optional<std::vector<std::string>> file_roots;
    std::optional<std::string> file_cwd;
    std::vector<std::string> roots;
    requests::DefaultCwdOutcome outcome;
    std::optional<std::string> refusal;
    std::optional<std::string> cwd_after;
  };
  const std::vector<std::string> base = {"//srv/base"};
  const std::vector<Case> cases = {
      {std::nullopt, "/w", {"/x", "/y"}, DefaultCwdSet{"/x/1"}, std::nullopt, "/x/1"},
      {std::nullopt, "/w", {"/x"}, DefaultCwdKeep{"/w"}, std::nullopt, "/w"},
      {std::nullopt, std::nullopt, {"/x"}, DefaultCwdKeep{}, std::nullopt, std::nullopt},
      {std::nullopt, "/other", {"/x"}, DefaultCwdKeep{"/w"}, "settings changed meanwhile; refetch and retry", {}},
      {std::nullopt, "/w", {"/x"}, DefaultCwdRefused{"no"}, "no", {}},
      // A network root stays when configured before (the base while the
      // file names none), is never added, and is refused before the folder.
      {std::nullopt, "/w", {"//srv/base/", "/x"}, DefaultCwdSet{"/x"}, std::nullopt, "/x"},
      {std::vector<std::string>{"/x"}, "/w", {"//srv/base"}, DefaultCwdRefused{"no"},
       "root rejected (UNC/device path): //srv/base", {}},
      {std::nullopt, "/w", {"/x", "//srv/new"}, DefaultCwdSet{"/x"}, "root rejected (UNC/device path): //srv/new", {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SettingsSidecar file;
    file.browse_roots = c.file_roots;
    file.default_cwd = c.file_cwd;
    auto done = requests::apply_browse_roots(file, base, c.roots, c.outcome);
    if (c.refusal) {
      ASSERT_FALSE(done) << i;
      EXPECT_EQ(done.error(), *c.refusal) << i;
      EXPECT_EQ(file.browse_roots, c.file_roots) << i;
    } else {
      ASSERT_TRUE(done) << i << ": " << done.error();
      EXPECT_EQ(file.browse_roots, c.roots) << i;
      EXPECT_EQ(file.default_cwd, c.cwd_after) << i;
    }
  }
}

TEST(SettingsRequests, SetBrowseRootsSavesAnnouncesAndGuardsTheKeptFolder) {
  SettingsRig rig;
  auto& [home, pool, r, owner, other, remote] = rig;
  auto a = home.root() / "a", b = home.root() / "b";
  std::filesystem::create_directories(a / "sub");
  std::filesystem::create_directories(b);
  auto roots = [](const std::filesystem::path& p) { return ",\"roots\":[\"" + p.string() + "\"]"; };

  auto refused = r.ask(*remote, change("set_browse_roots", 2, 0, roots(a)), 2);
  EXPECT_EQ(member_of(refused->json, "message"), requests::kRequiresAdmin);

  auto done = r.ask(*owner, change("set_browse_roots", 3, 0, roots(a) + ",\"default_cwd\":\"" + (a / "sub").string() + "\""), 3);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->name, "runner_settings") << done->json;
  auto saved = runner_settings::load().record;
  EXPECT_EQ(saved.version, 1u);
  EXPECT_EQ(saved.browse_roots, (std::vector<std::string>{a.string()}));
  EXPECT_EQ(saved.default_cwd, (a / "sub").string());
  EXPECT_EQ(r.state.browse->load()->roots, (std::vector<std::string>{std::filesystem::canonical(a).string()}));
  ASSERT_TRUE(settings_push(r, *other));

  // The kept folder is not under the new roots: nothing changes.
  auto moved = r.ask(*owner, change("set_browse_roots", 4, 1, roots(b)), 4);
  ASSERT_TRUE(moved);
  EXPECT_EQ(member_of(moved->json, "message"),
            "the default folder is not under the new roots; set another or clear it: default_cwd ignored (outside "
            "allowed_roots): " + (a / "sub").string());
  EXPECT_EQ(runner_settings::load().record.version, 1u);
  auto cleared = r.ask(*owner, change("set_browse_roots", 5, 1, roots(b) + ",\"default_cwd\":\"\""), 5);
  ASSERT_EQ(cleared->name, "runner_settings") << cleared->json;
  EXPECT_EQ(runner_settings::load().record.default_cwd, "");
}

TEST(SettingsRequests, ProgramChecksAndTypeIds) {
  testkit::TempDir tmp;
  auto base = std::filesystem::canonical(tmp.path());
  auto tool = base / "tool.sh", plain = base / "notes.txt";
  std::ofstream(tool) << "#!/bin/sh\n";
  std::ofstream(plain) << "text\n";
  ::chmod(tool.c_str(), 0755);
  ::chmod(plain.c_str(), 0644);
  std::filesystem::create_directories(base / "links");
  std::filesystem::create_symlink(tool, base / "links" / "via");
  struct Case {
    std::string program;
    std::string answer;  // the canonical path, or the refusal
  };
  const std::vector<Case> cases = {
      {"  " + tool.string() + " ", tool.string()},
      {(base / "links" / "via").string(), tool.string()},
      {"   ", "program path must not be empty"},
      {"//server/share/tool", "program path rejected (UNC/device path)"},
      {(base / "none").string(), "program not found"},
      {base.string(), "program is not a regular file"},
      {plain.string(), "program is not executable"},
  };
  for (const auto& c : cases) {
    auto got = requests::verify_program(c.program);
    EXPECT_EQ(got ? *got : got.error(), c.answer) << c.program;
  }
  EXPECT_EQ(requests::checked_type_id("  my_tool-2 "), "my_tool-2");
  for (std::string bad : {"", "   ", "my tool", "a.b", "t\xC3\xBD"}) EXPECT_EQ(requests::checked_type_id(bad), std::nullopt) << bad;
}

TEST(SettingsRequests, AddProgramTypeAddsOrRepointsAType) {
  SettingsRig rig;
  auto& [home, pool, r, owner, other, remote] = rig;
  auto tool = home.root() / "tool.sh";
  std::ofstream(tool) << "#!/bin/sh\n";
  ::chmod(tool.c_str(), 0755);
  auto add = [&](std::uint64_t id, std::uint64_t base, const std::string& type, const std::string& rest) {
    return change("add_program_type", id, base,
                  ",\"type_id\":\"" + type + "\",\"program\":\"" + tool.string() + "\"" + rest);
  };
  EXPECT_EQ(member_of(r.ask(*remote, add(2, 0, "mine", ""), 2)->json, "message"), requests::kRequiresAdmin);
  EXPECT_EQ(member_of(r.ask(*owner, add(3, 0, "my tool", ""), 3)->json, "message"), requests::kInvalidTypeId);

  auto added = r.ask(*owner, add(4, 0, " mine ", ",\"args\":[\"-x\"],\"label\":\"Mine\""), 4);
  ASSERT_EQ(added->name, "runner_settings") << added->json;
  ASSERT_TRUE(settings_push(r, *other));
  // Pointing an existing type at it keeps that type's label.
  auto repointed = r.ask(*owner, add(5, 1, "bash", ""), 5);
  ASSERT_EQ(repointed->name, "runner_settings") << repointed->json;
  auto saved = runner_settings::load().record;
  ASSERT_EQ(saved.session_types.size(), 2u);
  EXPECT_EQ(saved.session_types[0], (SessionTypeOverlay{"mine", "Mine", tool.string(), std::vector<std::string>{"-x"},
                                                        std::nullopt, true}));
  EXPECT_EQ(saved.session_types[1], (SessionTypeOverlay{"bash", std::nullopt, tool.string(),
                                                        std::vector<std::string>{}, std::nullopt, true}));
  auto types = r.state.session_types->load();
  auto mine = std::find_if(types->begin(), types->end(), [](const SessionType& t) { return t.id == "mine"; });
  ASSERT_NE(mine, types->end());
  EXPECT_EQ(mine->program, tool.string());
  EXPECT_EQ(types->at(0).label, "Bash");
  // A stale version is refused by the frame after the check.
  EXPECT_EQ(member_of(r.ask(*owner, add(6, 1, "mine", ""), 6)->json, "message"),
            "settings changed (version 2); refetch and retry");
}

TEST(SettingsRequests, SpawnWithParamsStartsOrNamesTheRefusedValue) {
  testkit::TempHome home;
  auto pool = std::make_shared<runtime::BlockingPool>(2);
  auto remote_sh = bash_type("remote");
  remote_sh.program = "/bin/sh";
  remote_sh.args = {"-c", "echo \"$@\" > \"$HOME/got\"; exec sleep 1000", "sh"};
  remote_sh.params = {{"host", pty::ParamKind::Host, true}, {"port", pty::ParamKind::Port, false}};
  RunnerRig r(pool, {bash_type(), remote_sh}, [](RunnerConfig& c) { c.clock = nullptr; });
  auto hub = r.connect();
  auto spawn = [](std::uint64_t id, const std::string& type, const std::string& params) {
    return req_json("spawn_with_params", id, ",\"session_type\":\"" + type + "\",\"params\":[" + params + "]");
  };
  auto bad = r.ask(*hub, spawn(1, "remote", "[\"host\",\"devbox\"],[\"port\",\"99999\"]"), 1);
  ASSERT_TRUE(bad);
  EXPECT_EQ(member_of(bad->json, "code"), "params_refused") << bad->json;
  EXPECT_TRUE(has(bad, "\"params\":{\"field\":\"port\"}")) << bad->json;
  auto unknown = r.ask(*hub, spawn(2, "nope", "[\"host\",\"devbox\"]"), 2);
  EXPECT_EQ(member_of(unknown->json, "message"), "unknown session_type: 'nope'");
  EXPECT_FALSE(member_of(unknown->json, "code"));

  auto ok = r.ask(*hub, spawn(3, "remote", "[\"host\",\"devbox\"],[\"port\",\"2222\"]"), 3);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->name, "spawned") << ok->json;
  auto sid = member_of(ok->json, "session_id");
  ASSERT_TRUE(sid);
  auto got = home.home() / "got";
  ASSERT_TRUE(testkit::wait_until([&] { return read_text(got).find("devbox") != std::string::npos; }));
  EXPECT_NE(read_text(got).find("2222"), std::string::npos) << read_text(got);
  auto live = r.state.sessions->handles();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0]->id(), *sid);
  auto* started = dynamic_cast<LiveSession*>(live[0].get());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->stored().origin.session_type, "remote");
  EXPECT_FALSE(started->stored().origin.params.empty());
  r.shut_down();
}

// Starts sent together on one connection come up side by side, yet their
// sessions get strictly rising start times in the order of the requests.
TEST(SettingsRequests, StartsOfOneConnectionGetRisingStartTimes) {
  testkit::TempHome home;
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RunnerRig r(pool, {bash_type()}, [](RunnerConfig& c) { c.clock = nullptr; });
  auto hub = r.connect();
  for (std::uint64_t id = 1; id <= 4; ++id) r(hub->request(req_json("spawn", id, ",\"session_type\":\"bash\"")));
  std::vector<std::uint64_t> times;
  for (std::uint64_t id = 1; id <= 4; ++id) {
    auto f = r(hub->reply(id));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->name, "spawned") << f->json;
    auto live = r.live->find(*member_of(f->json, "session_id"));
    ASSERT_TRUE(live);
    times.push_back(live->started_ms());
  }
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]) << i;
  r.shut_down();
}

// Without a message bus no agent is known; the right and the file's guards
// come first, and nothing is written.
TEST(SettingsRequests, AgentConnectionIsRefusedWithoutABus) {
  SettingsRig rig;
  auto& [home, pool, r, owner, other, remote] = rig;
  auto ask = [](std::uint64_t id, std::uint64_t base) {
    return change("set_agent_connected", id, base,
                  ",\"agent\":\"codex\",\"on\":true,\"scope\":\"0011223344556677\",\"text_version\":\"1\","
                  "\"client\":\"app\",\"draws\":[\"agent_consent\"]");
  };
  struct Case {
    HubDriver* hub;
    std::uint64_t base;
    std::string message;
  };
  const std::vector<Case> cases = {
      {remote.get(), 0, std::string(requests::kRequiresAdmin)},
      {owner.get(), 7, "settings changed (version 0); refetch and retry"},
      {owner.get(), 0, "unknown agent 'codex'"},
  };
  std::uint64_t id = 10;
  for (const auto& c : cases) {
    auto got = r.ask(*c.hub, ask(id, c.base), id);
    ++id;
    ASSERT_TRUE(got);
    EXPECT_EQ(member_of(got->json, "message"), c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
}
