#pragma once
// Drives the real window's page from a test: scripts run in the page's top
// frame while the test turns the GTK main loop itself.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "desktop/gtk_shell.hpp"

namespace brisel::testkit {

// Points GTK at the test's own display (never a desktop's Wayland one).
inline bool use_display(const std::string& display) {
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  return gtk_init_check(nullptr, nullptr);
}

// Runs the main loop until `done` holds or the limit passes.
inline bool spin_until(const std::function<bool()>& done, int seconds = 60) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The script's result as JSON ("timeout" when the page never answered).
inline std::string eval(desktop::GtkShell& shell, const std::string& script) {
  std::optional<std::string> out;
  shell.evaluate(script, [&](std::string r) { out = std::move(r); });
  if (!spin_until([&] { return out.has_value(); })) return "timeout";
  return *out;
}

// Waits until the page's expression is true.
inline bool wait_for(desktop::GtkShell& shell, const std::string& expr, int seconds = 60) {
  return spin_until([&] { return eval(shell, "!!(" + expr + ")") == "true"; }, seconds);
}

// Starts a page-side promise and waits for what it settled with.
inline std::string settle(desktop::GtkShell& shell, const std::string& promise) {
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

// Takes the screen's top-left corner (saved as a PNG when `png` is given) and
// answers how many colours a sparse grid of its pixels has: one flat colour
// means nothing was drawn.
inline std::size_t screenshot_colours(const std::filesystem::path& png = {}, int width = 1200, int height = 800) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, width, height);
  if (!shot) return 0;
  if (!png.empty()) gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr);
  std::set<std::uint32_t> colours;
  int stride = gdk_pixbuf_get_rowstride(shot), n = gdk_pixbuf_get_n_channels(shot);
  const guint8* px = gdk_pixbuf_get_pixels(shot);
  for (int y = 0; y < gdk_pixbuf_get_height(shot); y += 3) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot); x += 3) {
      const guint8* p = px + y * stride + x * n;
      colours.insert((p[0] << 16) | (p[1] << 8) | p[2]);
    }
  }
  g_object_unref(shot);
  return colours.size();
}

// Waits for the page's next two frames and for the screen to stop changing
// (the window paints a while after the page has drawn), then takes it as
// screenshot_colours does.
inline std::size_t settled_screenshot(desktop::GtkShell& shell, const std::filesystem::path& png, int width = 1280,
                                      int height = 900) {
  eval(shell, "window.__painted = false; requestAnimationFrame(() => requestAnimationFrame(() => { window.__painted = true; })); 0");
  spin_until([&] { return eval(shell, "window.__painted") == "true"; });
  auto pixels = [&] {
    std::string out;
    if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, width, height)) {
      out.assign(reinterpret_cast<const char*>(gdk_pixbuf_get_pixels(shot)),
                 static_cast<std::size_t>(gdk_pixbuf_get_rowstride(shot)) * gdk_pixbuf_get_height(shot));
      g_object_unref(shot);
    }
    return out;
  };
  std::string last = pixels();
  spin_until(
      [&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        spin_until([&] { return std::chrono::steady_clock::now() > until; });
        auto now = pixels();
        bool still = now == last;
        last = std::move(now);
        return still;
      },
      20);
  return screenshot_colours(png, width, height);
}

}  // namespace brisel::testkit
