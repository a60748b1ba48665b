#include "app/permissions.hpp"

#include <gtest/gtest.h>

#include <string>

using brisel::app::CommandCall;
using brisel::app::PermissionAuthority;

TEST(Permissions, AllowAndDenyTable) {
  PermissionAuthority auth;
  struct Case {
    const char* key;
    const char* webview;
    bool app_origin;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|start_dragging", "main", true, true},
      // A web pane in the same window gets nothing: only the webview "main" is named.
      {"plugin:window|start_dragging", "web-3", true, false},
      {"plugin:opener|open_path", "main", true, false},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:opener|reveal_item_in_dir", "main", true, true},
      {"plugin:notification|notify", "main", true, false},
      {"plugin:notification|request_permission", "main", true, false},
      {"plugin:notification|is_permission_granted", "main", true, true},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:window|hide", "main", true, false},
      {"plugin:window|close", "main", true, true},
      {"plugin:window|set_focus", "main", true, true},
      {"plugin:window|is_maximized", "main", true, true},
      {"plugin:decorum|show_snap_overlay", "main", true, true},
      // A page from a remote address gets no plug-in command at all.
      {"plugin:window|close", "main", false, false},
      {"plugin:app|version", "main", false, false},
      // Exact keys only.
      {"plugin:window|Close", "main", true, false},
      {"plugin:window|close ", "main", true, false},
      {"plugin:window|clos", "main", true, false},
      {"brisel_open", "main", true, false},
  };
  for (const Case& c : cases) {
    CommandCall call{c.key, c.webview, "main", c.app_origin};
    EXPECT_EQ(auth.allows(call), c.allowed) << c.key << " from " << c.webview;
  }
}

TEST(Permissions, ResolvedTableShape) {
  PermissionAuthority auth;
  auto table = auth.allowed();
  ASSERT_EQ(table.size(), 103u);
  int twice = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i) {
      EXPECT_LT(table[i - 1].key, table[i].key);
    }
    if (table[i].grants.size() == 2) ++twice;
    for (const auto& g : table[i].grants) {
      EXPECT_TRUE(g.local);
      EXPECT_EQ(g.webview, "main");
    }
  }
  EXPECT_EQ(twice, 2);
  EXPECT_EQ(auth.capability_permissions().size(), 13u);
}

TEST(Permissions, OpenerScope) {
  PermissionAuthority auth;
  for (const char* ok : {"mailto:a@b.c", "tel:+420123", "http://example.org/x", "https://example.org"}) {
    EXPECT_TRUE(auth.url_in_opener_scope(ok)) << ok;
  }
  for (const char* no : {"file:///etc/passwd", "ftp://x", "javascript:alert(1)", "HTTPS://x", "httpx://y",
                         "smb://host/share", ""}) {
    EXPECT_FALSE(auth.url_in_opener_scope(no)) << no;
  }
}

TEST(Permissions, PermissionIdentifiers) {
  using brisel::app::valid_permission_id;
  for (const char* ok : {"core:default", "core:window:allow-start-dragging", "decorum:allow-show-snap-overlay",
                         "opener:default", "notification:deny-notify"}) {
    EXPECT_TRUE(valid_permission_id(ok)) << ok;
  }
  for (const char* no : {"core", "core:windows:default", "opener:allow-", "opener:permit-x", "Opener:default",
                         ":default", "opener:allow-open_url"}) {
    EXPECT_FALSE(valid_permission_id(no)) << no;
  }
}

TEST(Permissions, GlobMatch) {
  using brisel::app::glob_match;
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("web-*", "web-12"));
  EXPECT_TRUE(glob_match("a*b*c", "axxbyyc"));
  EXPECT_FALSE(glob_match("a*b*c", "axxbyy"));
  EXPECT_TRUE(glob_match("?ain", "main"));
}
