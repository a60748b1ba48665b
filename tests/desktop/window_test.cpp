// The real window under an Xvfb display the test starts itself.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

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
using testkit::settle;
using testkit::spin_until;

TEST(Window, OpensOnThePageAndTheBridgeNeedsTheToken) {
  testkit::Xvfb xvfb;
  if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  testkit::TempHome home;
  ASSERT_TRUE(testkit::use_display(xvfb.display()));
  auto ctx = app::app_context(app::WebAssetTable::embedded());
  ASSERT_TRUE(ctx.ok());

  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread worker([&] { io.run(); });
  // The in-process hub and runner, as the program starts them.
  auto core = ondo::start_edition(io.get_executor());
  {
    desktop::ShellOptions opts;
    opts.data_home = home.home();
    opts.ex = io.get_executor();
    opts.tray = false;
    opts.hub = core->hub();
    opts.shutdown = [&core] { core->shutdown(); };
    desktop::GtkShell shell(*ctx, std::move(opts));

    ASSERT_TRUE(spin_until([&] { return eval(shell, "document.readyState === 'complete' && !!window.__BRISEL_SHELL__") == "true"; }));
    EXPECT_EQ(eval(shell, "location.href"), "\"brisel://localhost/index.html\"");
    EXPECT_EQ(eval(shell, "document.title"), "\"Brisel Tamo\"");
    EXPECT_EQ(eval(shell, "JSON.stringify(window.__BRISEL__)"), "\"{\\\"edition\\\":\\\"ondo\\\",\\\"transport\\\":\\\"ipc\\\"}\"");

    // The page's control leg goes through the hub: its snapshot's name is shown.
    ASSERT_TRUE(spin_until([&] { return eval(shell, "document.documentElement.dataset.ready === 'true'") == "true"; }));
    EXPECT_EQ(eval(shell, "(() => { const s = document.getElementById('hub-name-slot');"
                          " return !!s && !s.hidden && s.textContent.trim().length > 0; })()"),
              "true");

    // With the token: a command answers.
    auto ok = settle(shell, "window.__BRISEL_SHELL__.invoke('html_page_register', {text: '<p>x</p>'})");
    EXPECT_NE(ok.find("hpage://localhost/"), std::string::npos) << ok;
    auto bad = settle(shell, "window.__BRISEL_SHELL__.invoke('brisel_close', {conn: -1})");
    EXPECT_NE(bad.find("invalid args `conn`"), std::string::npos) << bad;
    // Without it, or with another: refused natively before any command runs.
    for (const char* token : {"''", "'0123456789abcdef0123456789abcdef'"}) {
      auto refused = settle(shell, std::string("window.webkit.messageHandlers.brisel.postMessage(JSON.stringify({token: ") +
                                       token + ", cmd: 'brisel_close', args: '{\"conn\":1}'}))");
      EXPECT_NE(refused.find("refused"), std::string::npos) << refused;
    }
    auto raw = settle(shell, "window.webkit.messageHandlers.brisel.postMessage(JSON.stringify({token: '" + shell.token() +
                                 "', cmd: 'brisel_close', args: '{\"conn\":1}'}))");
    // The raw answer is the bridge's envelope of a null answer.
    EXPECT_NE(raw.find("null"), std::string::npos) << raw;
    EXPECT_EQ(raw.find("err"), std::string::npos) << raw;

    // A screenshot of the window has drawn content, not one flat colour.
    ASSERT_TRUE(spin_until([] { return testkit::screenshot_colours() > 8; }));
    // Quitting ends the hub's legs with it.
    shell.quit(0);
    EXPECT_EQ(shell.run(), 0);
    EXPECT_EQ(core->hub()->open_control_leg().error(), "the hub is not running");
  }
  core.reset();
  work.reset();
  io.stop();
  worker.join();
}
