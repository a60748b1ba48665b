#include "app/web_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <string>

#include "app/app_context.hpp"

using brisel::app::serve_asset;
using brisel::app::WebAssetTable;

namespace {

std::string sha256_hash(const std::string& raw) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), d);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, d, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

}  // namespace

TEST(WebAssets, LookupRules) {
  auto table = WebAssetTable::embedded();
  auto index = table.get("/index.html");
  ASSERT_TRUE(index);
  ASSERT_NE(index->find("<html"), std::string::npos);
  auto boot = table.get("/js/boot.js");
  ASSERT_TRUE(boot);
  struct Case {
    const char* asked;
    const char* served;
    bool fell_back;
  };
  const Case cases[] = {
      {"", "/index.html", false},
      {"/", "/index.html", false},
      {"/index.html", "/index.html", false},
      {"///index.html", "/index.html", false},
      {"/js/boot.js", "/js/boot.js", false},
      {"/js/boot.js/", "/js/boot.js", false},
      {"js/boot.js", "/js/boot.js", false},
      {"/no/such/file.js", "/index.html", true},
      {"/JS/BOOT.JS", "/index.html", true},
      {"/js/", "/index.html", true},
  };
  for (const Case& c : cases) {
    auto s = serve_asset(table, c.asked, brisel::app::kContentSecurityPolicy);
    EXPECT_EQ(s.path, c.served) << c.asked;
    EXPECT_EQ(s.fell_back, c.fell_back) << c.asked;
    EXPECT_EQ(s.body, *table.get(c.served)) << c.asked;
  }
  auto config = serve_asset(table, "/config.js", brisel::app::kContentSecurityPolicy);
  EXPECT_EQ(config.body, "");
  EXPECT_EQ(config.content_type, "text/javascript");
  EXPECT_EQ(config.csp, "");
  EXPECT_FALSE(table.get("/package.json"));
  EXPECT_FALSE(table.get("/vendor-files.txt"));
  // the build's time in milliseconds, polled by the page's live reload
  auto stamp = table.get("/devreload.stamp");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size(), 13u);
  EXPECT_TRUE(std::all_of(stamp->begin(), stamp->end(), [](char c) { return c >= '0' && c <= '9'; })) << *stamp;
}

TEST(WebAssets, PageLibrariesFromNpm) {
  auto table = WebAssetTable::embedded();
  if (!table.get("/vendor/xterm.js")) GTEST_SKIP() << "built without the page's npm packages (scripts/setup.sh)";
  for (const char* p : {"/vendor/xterm.css", "/vendor/addon-fit.js", "/vendor/markdown-it.min.js",
                        "/vendor/markdown-it-footnote.min.js", "/vendor/VENDOR.md"}) {
    EXPECT_TRUE(table.get(p)) << p;
  }
}

TEST(WebAssets, EveryScriptHashIsTheSha256OfItsServedBytesAndTheyAreSorted) {
  auto table = WebAssetTable::embedded();
  auto hashes = table.script_hashes();
  std::size_t scripts = 0;
  for (const auto& e : table.entries()) {
    if (!e.path.ends_with(".js")) continue;
    ++scripts;
    auto body = table.get(e.path);
    ASSERT_TRUE(body) << e.path;
    auto h = sha256_hash(*body);
    EXPECT_EQ(h.size(), 53u);
    EXPECT_TRUE(std::binary_search(hashes.begin(), hashes.end(), h)) << e.path;
  }
  EXPECT_GT(scripts, 3u);
  EXPECT_EQ(hashes.size(), scripts);
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  for (std::size_t i = 1; i < table.entries().size(); ++i) {
    EXPECT_LT(table.entries()[i - 1].path, table.entries()[i].path);
  }
}

TEST(WebAssets, HtmlGetsThePolicyWithTheScriptHashes) {
  auto table = WebAssetTable::embedded();
  auto s = serve_asset(table, "/", brisel::app::kContentSecurityPolicy);
  EXPECT_EQ(s.content_type, "text/html; charset=utf-8");
  auto script_src = s.csp.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-");
  ASSERT_NE(script_src, std::string::npos) << s.csp;
  auto rule_end = s.csp.find(';', script_src);
  std::string rule = s.csp.substr(script_src, rule_end - script_src);
  for (auto h : table.script_hashes()) EXPECT_NE(rule.find(h), std::string::npos) << h;
  EXPECT_NE(s.csp.find("; style-src 'self' 'unsafe-inline';"), std::string::npos);
  EXPECT_TRUE(s.csp.starts_with("default-src 'self'; "));
  EXPECT_TRUE(s.csp.ends_with("frame-src hpage://localhost http://hpage.localhost"));
}

TEST(WebAssets, CorruptStreamIsNotServed) {
  static const unsigned char blob[] = {0xff, 0xff, 0xff, 0xff};
  static const brisel::app::AssetEntry entries[] = {{"/x.js", 0, 4, 10}};
  WebAssetTable t(entries, blob, {});
  EXPECT_FALSE(t.get("/x.js"));
  EXPECT_FALSE(t.get("/y.js"));
}

TEST(WebAssets, ContentTypes) {
  using brisel::app::content_type_for;
  EXPECT_EQ(content_type_for("/a/b.css"), "text/css");
  EXPECT_EQ(content_type_for("/vendor/brisel-ui/fonts/x.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/sounds/a.ogg"), "audio/ogg");
  EXPECT_EQ(content_type_for("/devreload.stamp"), "text/plain");
  EXPECT_EQ(content_type_for("/vendor/three/LICENSE"), "text/plain");
  EXPECT_EQ(content_type_for("/x.bin"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/.js"), "application/octet-stream");
}
