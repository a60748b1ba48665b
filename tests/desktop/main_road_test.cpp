// The main road in the real window under an Xvfb display the test starts
// itself, on the in-process hub and runner and a temporary home: the "local"
// card, a shell started in a folder picked in the composer, typing into it, a
// split with a second session, closing a pane, then the program stopped and
// started again on the same home, where the Restore tab offers the sessions
// and "Resume all" brings them back. Screenshots go to ONDO_SCREENSHOT_DIR
// when it is set (else next to the temporary home).
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_context.hpp"
#include "desktop/gtk_shell.hpp"
#include "desktop/window_driver.hpp"
#include "desktop/xvfb.hpp"
#include "ondo/edition.hpp"
#include <boost/asio.hpp>

#include "testkit/testkit.hpp"

using namespace brisel;
using testkit::eval;
using testkit::wait_for;

namespace {

// One run of the program: its io thread, the edition's hub and runner and the
// window, ended as the program ends them.
class Desktop {
 public:
  Desktop(const app::AppContext& ctx, const std::filesystem::path& data_home)
      : work_(boost::asio::make_work_guard(io_)), worker_([this] { io_.run(); }) {
    core_ = ondo::start_edition(io_.get_executor());
    desktop::ShellOptions opts;
    opts.data_home = data_home;
    opts.ex = io_.get_executor();
    opts.tray = false;
    opts.hub = core_->hub();
    opts.shutdown = [this] { core_->shutdown(); };
    shell_ = std::make_unique<desktop::GtkShell>(ctx, std::move(opts));
  }
  ~Desktop() {
    shell_->quit(0);
    shell_->run();
    shell_.reset();
    core_.reset();
    work_.reset();
    io_.stop();
    worker_.join();
  }
  desktop::GtkShell& shell() { return *shell_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread worker_;
  std::unique_ptr<desktop::EditionCore> core_;
  std::unique_ptr<desktop::GtkShell> shell_;
};

std::string q(const std::string& s) { return "'" + s + "'"; }

// A DOM click on the first element the selector finds; false when none is there.
bool click(desktop::GtkShell& shell, const std::string& sel) {
  return eval(shell, "(() => { const e = document.querySelector(" + q(sel) + "); if (!e) return false; e.click(); return true; })()") ==
         "true";
}

// Waits for the element to be there and enabled (a button is drawn disabled
// until its machine is connected, and a disabled button takes no click).
bool wait_click(desktop::GtkShell& shell, const std::string& sel) {
  return wait_for(shell, "((e) => e && !e.disabled)(document.querySelector(" + q(sel) + "))") && click(shell, sel);
}

// Text typed into a session's terminal view goes the way keys go: xterm's
// data event, the view's input frames, the session's pty.
void type_into(desktop::GtkShell& shell, const std::string& sid, const std::string& text) {
  eval(shell, "(() => { const m = [...window.__brisel_app.workspace().mounts.values()].find((m) => m.sid === " + q(sid) +
                  "); m.tv.focus(); m.tv.term.input(" + q(text) + " + '\\r', true); })()");
}

// True once a row of any mounted terminal matches the pattern.
std::string shows(const std::string& re) {
  return "[...window.__brisel_app.workspace().mounts.values()].some((m) => { const b = m.tv.term.buffer.active;"
         " for (let i = 0; i < b.length; i++) if (new RegExp(" +
         q(re) + ").test(b.getLine(i)?.translateToString(true) ?? '')) return true; return false; })";
}

const std::string kLocal = ".runner-card[data-rid=\"local\"] ";

// Picks `name` under the home in the open folder dialog and uses it.
bool pick_in_dialog(desktop::GtkShell& shell, const std::string& home, const std::string& name) {
  const std::string row = ".bt-ftree__row[data-path=\"" + home + "\"]";
  const std::string child = ".bt-ftree__row[data-path=\"" + home + "/" + name + "\"]";
  if (!wait_for(shell, "document.querySelector(" + q(row) + ")")) return false;
  // A folder opened in an earlier pick opens again by itself, its children
  // still loading: a click on its toggle then would close it.
  if (eval(shell, "document.querySelector(" + q(row) + ").parentElement.getAttribute('aria-expanded') === 'true'") != "true")
    click(shell, row + " .bt-ftree__toggle");
  return wait_click(shell, child) && wait_click(shell, ".bt-fpick__use");
}

// The composer row of `type` shows the folder picked for it; its Start button
// takes the folder of the row it was drawn with.
bool picked(desktop::GtkShell& shell, const std::string& scope, const std::string& type, const std::string& name) {
  return wait_for(shell, "document.querySelector(" + q(scope + ".dash-pick[data-pick=\"" + type + "\"][data-bt-tip$=\"/" + name + "\"]") + ")");
}

std::string string_of(const std::string& json) {
  return json.size() >= 2 && json.front() == '"' ? json.substr(1, json.size() - 2) : json;
}

// Errors the page throws or leaves unhandled from now on.
void watch_errors(desktop::GtkShell& shell) {
  eval(shell, "window.__road_errors = []; addEventListener('error', (e) => window.__road_errors.push(String(e.message)));"
              " addEventListener('unhandledrejection', (e) => window.__road_errors.push(String(e.reason))); 0");
}
std::string errors_of(desktop::GtkShell& shell) { return eval(shell, "JSON.stringify(window.__road_errors)"); }

const std::string kListed =
    "[...window.__brisel_app.store.runners.get('local').sessions.values()]"
    ".filter((s) => s.listed !== false && s.state !== 'dead').map((s) => s.session_id)";

}  // namespace

TEST(MainRoad, InTheRealWindowSessionsOutliveAPaneAndComeBackAfterARestart) {
  testkit::Xvfb xvfb;
  if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  testkit::TempHome home;
  ASSERT_TRUE(testkit::use_display(xvfb.display()));
  auto ctx = app::app_context(app::WebAssetTable::embedded());
  ASSERT_TRUE(ctx.ok());

  // two project folders the machine offers for browsing
  const std::string h = home.home().string();
  for (const char* p : {"proj-a", "proj-b"}) std::filesystem::create_directories(home.home() / p);
  std::filesystem::create_directories(home.home() / ".brisel");
  std::ofstream(home.home() / ".brisel" / "runner-settings.json") << "{\"browse_roots\": [\"" << h << "\"]}";
  const char* dir = std::getenv("ONDO_SCREENSHOT_DIR");
  const std::filesystem::path shots = dir && *dir ? std::filesystem::path(dir) : home.root() / "shots";
  std::filesystem::create_directories(shots);

  std::string first, second;
  {
    Desktop app(*ctx, home.home());
    auto& w = app.shell();
    ASSERT_TRUE(wait_for(w, "window.__brisel_app && window.__brisel_app.store.runners.get('local')?.status === 'open'"
                            " && window.__brisel_app.store.runners.get('local').commands.length > 0"));
    ASSERT_TRUE(wait_for(w, "document.querySelector(" + q(kLocal + ".bt-conncard__name") + ")"));
    watch_errors(w);
    const std::string shell_type = string_of(eval(
        w, "window.__brisel_app.store.runners.get('local').commands.find((c) => !c.needs_params && !c.file && c.resumable === false)?.id"));
    ASSERT_FALSE(shell_type.empty() || shell_type == "null") << "the machine offers no shell";

    // a shell in a folder picked from the composer, opened in the direct view
    ASSERT_TRUE(wait_click(w, kLocal + ".bt-newsession"));
    click(w, kLocal + ".dash-kind[data-kind-tab=\"shell\"]");
    ASSERT_TRUE(wait_click(w, kLocal + ".dash-pick[data-pick=\"" + shell_type + "\"]"));
    ASSERT_TRUE(pick_in_dialog(w, h, "proj-a"));
    ASSERT_TRUE(picked(w, kLocal, shell_type, "proj-a"));
    ASSERT_TRUE(wait_click(w, kLocal + ".bt-newrow[data-type=\"" + shell_type + "\"] .bt-newrow__start"));
    ASSERT_TRUE(wait_for(w, "window.__brisel_app.vs.directSess && window.__brisel_app.workspace().mounts.size === 1"));
    first = string_of(eval(w, "window.__brisel_app.vs.directSess.sid"));
    type_into(w, first, "echo \"road-$((6*7))\"; pwd");
    EXPECT_TRUE(wait_for(w, shows("^road-42$")));
    EXPECT_TRUE(wait_for(w, shows("proj-a$")));

    // a new view: the first session in its pane, a split, a second session beside it
    ASSERT_TRUE(wait_click(w, ".bt-views__add"));
    ASSERT_TRUE(wait_click(w, ".pane .bt-emptypane__tab[data-panel=\"open\"]"));
    ASSERT_TRUE(wait_click(w, ".bt-emptypane__pick[data-sid=\"" + first + "\"]"));
    ASSERT_TRUE(wait_for(w, "document.querySelector('.pane .termhost')"));
    ASSERT_TRUE(wait_click(w, ".pane .bt-sessionbar__menu"));
    ASSERT_TRUE(wait_click(w, "[data-action=\"split-right\"]"));
    ASSERT_TRUE(wait_for(w, "document.querySelector('.bt-emptypane__panel')"));
    click(w, ".bt-emptypane__panel .dash-kind[data-kind-tab=\"shell\"]");
    ASSERT_TRUE(wait_click(w, ".bt-emptypane__panel .dash-pick[data-pick=\"" + shell_type + "\"]"));
    ASSERT_TRUE(pick_in_dialog(w, h, "proj-b"));
    ASSERT_TRUE(picked(w, ".bt-emptypane__panel ", shell_type, "proj-b"));
    ASSERT_TRUE(wait_click(w, ".bt-emptypane__panel .bt-newrow__start"));
    ASSERT_TRUE(wait_for(w, "document.querySelectorAll('.pane .termhost').length === 2"));
    second = string_of(eval(w, kListed + ".find((s) => s !== " + q(first) + ")"));
    ASSERT_FALSE(second.empty() || second == "null");
    type_into(w, second, "echo \"beside-$((7*6))\"");
    EXPECT_TRUE(wait_for(w, shows("^beside-42$")));
    EXPECT_GT(testkit::settled_screenshot(w, shots / "window-split.png"), 8u);

    // closing a pane keeps its session listed
    ASSERT_TRUE(wait_click(w, ".pane:has(.termhost) .bt-sessionbar__menu"));
    ASSERT_TRUE(wait_click(w, "[data-action=\"close-pane\"]"));
    ASSERT_TRUE(wait_for(w, "document.querySelectorAll('.pane').length === 1"));
    EXPECT_TRUE(wait_for(w, "document.querySelector(" + q(kLocal + ".session-row[data-sid=\"" + first + "\"]") + ")"));
    EXPECT_TRUE(wait_for(w, "document.querySelector(" + q(kLocal + ".session-row[data-sid=\"" + second + "\"]") + ")"));
    EXPECT_EQ(errors_of(w), "\"[]\"");
  }

  // the program stops and starts again on the same home
  {
    Desktop app(*ctx, home.home());
    auto& w = app.shell();
    ASSERT_TRUE(wait_for(w, "window.__brisel_app"));
    watch_errors(w);
    ASSERT_TRUE(wait_click(w, kLocal + ".bt-rtabs__tab[data-tab=\"restore\"]"));
    ASSERT_TRUE(wait_for(w, "document.querySelectorAll(" + q(kLocal + ".session-row[data-kind=\"restore\"]") + ").length === 2"));
    EXPECT_EQ(eval(w, "[...document.querySelectorAll(" + q(kLocal + ".session-row[data-kind=\"restore\"]") +
                          ")].map((x) => x.dataset.sid).sort().join(' ')"),
              "\"" + std::min(first, second) + " " + std::max(first, second) + "\"");
    ASSERT_TRUE(wait_click(w, kLocal + ".dash-resume-all"));
    ASSERT_TRUE(wait_for(w, "document.getElementById('status-bar').textContent.includes(': done')"));
    ASSERT_TRUE(wait_for(w, "[...window.__brisel_app.store.runners.get('local').sessions.values()]"
                            ".filter((s) => s.state !== 'dead').length >= 2"));
    ASSERT_TRUE(wait_for(w, "!document.querySelector('.bt-rtabs__tab[data-tab=\"restore\"]')"));
    const std::string back = string_of(eval(w, kListed + "[0]"));
    ASSERT_TRUE(wait_click(w, kLocal + ".session-row[data-sid=\"" + back + "\"]"));
    ASSERT_TRUE(wait_for(w, "[...window.__brisel_app.workspace().mounts.values()].some((m) => m.sid === " + q(back) + ")"));
    type_into(w, back, "echo \"again-$((5*5))\"");
    EXPECT_TRUE(wait_for(w, shows("^again-25$")));
    EXPECT_GT(testkit::settled_screenshot(w, shots / "window-resumed.png"), 8u);
    EXPECT_EQ(errors_of(w), "\"[]\"");
  }
}
