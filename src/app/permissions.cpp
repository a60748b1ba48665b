#include "app/permissions.hpp"

#include <algorithm>
#include <array>

namespace brisel::app {
namespace {

constexpr Grant kMain[] = {Grant{}};
// Granted twice: by the capability and by the window module's default set.
constexpr Grant kMainTwice[] = {Grant{}, Grant{}};

constexpr AllowedCommand one(std::string_view key) { return {key, kMain}; }

// The resolved access list of the capability "ondo-main", sorted by key.
constexpr std::array kAllowed = {
    one("plugin:app|bundle_type"), one("plugin:app|identifier"),
    one("plugin:app|name"), one("plugin:app|register_listener"), one("plugin:app|remove_listener"), one("plugin:app|shell_version"),
    one("plugin:app|supports_multiple_windows"), one("plugin:app|version"),
    one("plugin:decorum|show_snap_overlay"),
    one("plugin:event|emit"), one("plugin:event|emit_to"), one("plugin:event|listen"),
    one("plugin:event|unlisten"),
    one("plugin:image|from_bytes"), one("plugin:image|from_path"), one("plugin:image|new"),
    one("plugin:image|rgba"), one("plugin:image|size"),
    one("plugin:menu|append"), one("plugin:menu|create_default"), one("plugin:menu|get"),
    one("plugin:menu|insert"), one("plugin:menu|is_checked"), one("plugin:menu|is_enabled"),
    one("plugin:menu|items"), one("plugin:menu|new"), one("plugin:menu|popup"),
    one("plugin:menu|prepend"), one("plugin:menu|remove"), one("plugin:menu|remove_at"),
    one("plugin:menu|set_accelerator"), one("plugin:menu|set_as_app_menu"),
    one("plugin:menu|set_as_help_menu_for_nsapp"), one("plugin:menu|set_as_window_menu"),
    one("plugin:menu|set_as_windows_menu_for_nsapp"), one("plugin:menu|set_checked"),
    one("plugin:menu|set_enabled"), one("plugin:menu|set_icon"), one("plugin:menu|set_text"),
    one("plugin:menu|text"),
    one("plugin:notification|is_permission_granted"),
    one("plugin:opener|open_url"), one("plugin:opener|reveal_item_in_dir"),
    one("plugin:path|basename"), one("plugin:path|dirname"), one("plugin:path|extname"),
    one("plugin:path|is_absolute"), one("plugin:path|join"), one("plugin:path|normalize"),
    one("plugin:path|resolve"), one("plugin:path|resolve_directory"),
    one("plugin:resources|close"),
    one("plugin:tray|get_by_id"), one("plugin:tray|new"), one("plugin:tray|remove_by_id"),
    one("plugin:tray|set_icon"), one("plugin:tray|set_icon_as_template"),
    one("plugin:tray|set_icon_with_as_template"), one("plugin:tray|set_menu"),
    one("plugin:tray|set_show_menu_on_left_click"), one("plugin:tray|set_temp_dir_path"),
    one("plugin:tray|set_title"), one("plugin:tray|set_tooltip"), one("plugin:tray|set_visible"),
    one("plugin:webview|get_all_webviews"), one("plugin:webview|internal_toggle_devtools"),
    one("plugin:webview|webview_position"), one("plugin:webview|webview_size"),
    one("plugin:window|activity_name"), one("plugin:window|available_monitors"),
    one("plugin:window|close"), one("plugin:window|current_monitor"),
    one("plugin:window|cursor_position"), one("plugin:window|get_all_windows"),
    one("plugin:window|inner_position"), one("plugin:window|inner_size"),
    one("plugin:window|internal_toggle_maximize"), one("plugin:window|is_always_on_top"),
    one("plugin:window|is_closable"), one("plugin:window|is_decorated"),
    one("plugin:window|is_enabled"), one("plugin:window|is_focused"),
    AllowedCommand{"plugin:window|is_fullscreen", kMainTwice},
    one("plugin:window|is_maximizable"),
    AllowedCommand{"plugin:window|is_maximized", kMainTwice},
    one("plugin:window|is_minimizable"), one("plugin:window|is_minimized"),
    one("plugin:window|is_resizable"), one("plugin:window|is_visible"),
    one("plugin:window|maximize"), one("plugin:window|minimize"),
    one("plugin:window|monitor_from_point"), one("plugin:window|outer_position"),
    one("plugin:window|outer_size"), one("plugin:window|primary_monitor"),
    one("plugin:window|scale_factor"), one("plugin:window|scene_identifier"),
    one("plugin:window|set_focus"), one("plugin:window|start_dragging"),
    one("plugin:window|theme"), one("plugin:window|title"),
    one("plugin:window|toggle_maximize"), one("plugin:window|unmaximize"),
};
static_assert(kAllowed.size() == 103);

constexpr std::array<std::string_view, 13> kCapability = {
    "core:default",
    "core:window:allow-start-dragging",
    "core:window:allow-minimize",
    "core:window:allow-maximize",
    "core:window:allow-unmaximize",
    "core:window:allow-toggle-maximize",
    "core:window:allow-close",
    "core:window:allow-is-maximized",
    "core:window:allow-is-fullscreen",
    "core:window:allow-set-focus",
    "decorum:allow-show-snap-overlay",
    "notification:allow-is-permission-granted",
    "opener:default",
};

constexpr std::array<std::string_view, 4> kOpenerScope = {"mailto:*", "tel:*", "http://*", "https://*"};

constexpr std::array<std::string_view, 9> kCoreModules = {"app",  "event",     "image", "menu",  "path",
                                                           "resources", "tray", "webview", "window"};

bool word_ok(std::string_view w) {
  if (w.empty()) return false;
  return std::all_of(w.begin(), w.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

PermissionAuthority::PermissionAuthority() = default;

std::span<const AllowedCommand> PermissionAuthority::allowed() const { return kAllowed; }
std::span<const std::string_view> PermissionAuthority::capability_permissions() const { return kCapability; }

bool PermissionAuthority::allows(const CommandCall& call) const {
  auto it = std::lower_bound(kAllowed.begin(), kAllowed.end(), call.key,
                             [](const AllowedCommand& a, std::string_view k) { return a.key < k; });
  if (it == kAllowed.end() || it->key != call.key) return false;
  for (const Grant& g : it->grants) {
    if (g.local && !call.from_app_origin) continue;
    if (glob_match(g.webview, call.webview)) return true;
  }
  return false;
}

bool PermissionAuthority::url_in_opener_scope(std::string_view url) const {
  return std::any_of(kOpenerScope.begin(), kOpenerScope.end(),
                     [&](std::string_view p) { return glob_match(p, url); });
}

bool valid_permission_id(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view plugin = text.substr(0, colon);
  std::string_view perm = text.substr(colon + 1);
  if (plugin.starts_with("core:")) {
    auto module = plugin.substr(5);
    if (std::find(kCoreModules.begin(), kCoreModules.end(), module) == kCoreModules.end()) return false;
  } else if (plugin != "core" && !word_ok(plugin)) {
    return false;
  }
  if (perm == "default") return true;
  if (perm.starts_with("allow-")) return word_ok(perm.substr(6));
  if (perm.starts_with("deny-")) return word_ok(perm.substr(5));
  return false;
}

bool glob_match(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace brisel::app
