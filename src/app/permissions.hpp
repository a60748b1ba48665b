#pragma once
// What the page in the main webview may call of the shell's own window,
// event, menu, tray ... commands, and the opener's address scope. The table
// is resolved when the program is built; at run time it is only looked up.
// The program's own page commands (brisel_open ...) are not in it: the shell
// checks their origin itself.
#include <span>
#include <string>
#include <string_view>

namespace brisel::app {

struct Grant {
  bool local = true;                // the app's own pages only, no remote address
  std::string_view webview = "main";  // glob pattern on the calling webview's label
};

struct AllowedCommand {
  std::string_view key;  // "plugin:<plug-in>|<command>"
  std::span<const Grant> grants;
};

// One call of a shell command by a page.
struct CommandCall {
  std::string_view key;           // "plugin:window|close"
  std::string_view webview;       // label of the calling webview
  std::string_view window;        // label of its window
  bool from_app_origin = false;   // the page is one of the app's own pages
};

class PermissionAuthority {
 public:
  PermissionAuthority();
  // Allowed when the table has the key and one of its grants matches the
  // origin and the webview's label; refused otherwise, before it runs.
  bool allows(const CommandCall& call) const;
  // The opener's scope: "open_url" opens only an address matching one of
  // "mailto:*", "tel:*", "http://*", "https://*".
  bool url_in_opener_scope(std::string_view url) const;

  std::span<const AllowedCommand> allowed() const;
  std::span<const std::string_view> capability_permissions() const;
};

// Whether `text` is a permission identifier: <plug-in>:<permission> where the
// plug-in is "core", "core:<module>" or a plug-in name, and the permission is
// "default", "allow-<command>" or "deny-<command>".
bool valid_permission_id(std::string_view text);

// Shell-style glob match: "*" any run, "?" one byte, everything else literal.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace brisel::app
