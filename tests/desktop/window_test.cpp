// The real window under an Xvfb display the test starts itself.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <set>
#include <thread>

#include "app/app_context.hpp"
#include "desktop/gtk_shell.hpp"
#include "desktop/xvfb.hpp"
#include "ondo/edition.hpp"
#include <boost/asio.hpp>

#include "testkit/testkit.hpp"

using namespace brisel;

namespace {

// Runs the main loop until `done` holds or the limit passes.
bool spin_until(const std::function<bool()>& done, int seconds = 60) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string eval(desktop::GtkShell& shell, const std::string& script) {
  std::optional<std::string> out;
  shell.evaluate(script, [&](std::string r) { out = std::move(r); });
  if (!spin_until([&] { return out.has_value(); })) return "timeout";
  return *out;
}

// Starts a page-side promise and waits for what it settled with.
std::string settle(desktop::GtkShell& shell, const std::string& promise) {
  eval(shell, "window.__t = undefined; (" + promise +
                  ").then(v => { window.__t = JSON.stringify({ok: v}); }, e => { window.__t = JSON.stringify({err: "
                  "String(e && e.message || e)}); }); 0");
  std::string r;
  spin_until([&] {
    r = eval(shell, "window.__t === undefined ? null : window.__t");
    return r != "null";
  });
  return r;
}

}  // namespace

TEST(Window, OpensOnThePageAndTheBridgeNeedsTheToken) {
  testkit::Xvfb xvfb;
  if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  testkit::TempHome home;
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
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
    std::set<std::uint32_t> colours;
    ASSERT_TRUE(spin_until([&] {
      GdkWindow* root = gdk_get_default_root_window();
      GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, 1200, 800);
      if (!shot) return false;
      colours.clear();
      int stride = gdk_pixbuf_get_rowstride(shot), n = gdk_pixbuf_get_n_channels(shot);
      const guint8* px = gdk_pixbuf_get_pixels(shot);
      for (int y = 0; y < gdk_pixbuf_get_height(shot); y += 3) {
        for (int x = 0; x < gdk_pixbuf_get_width(shot); x += 3) {
          const guint8* p = px + y * stride + x * n;
          colours.insert((p[0] << 16) | (p[1] << 8) | p[2]);
        }
      }
      g_object_unref(shot);
      return colours.size() > 8;
    }));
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
