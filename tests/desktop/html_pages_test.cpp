#include "desktop/html_pages.hpp"

#include <gtest/gtest.h>

using namespace brisel::desktop;
using namespace std::chrono_literals;

namespace {
constexpr std::string_view kOrigins = "brisel://localhost http://brisel.localhost";
}

TEST(HtmlPages, ServedOnceToTheMainWebviewOnly) {
  Pages pages;
  auto t0 = MonoTime{} + 1000s;
  auto key = pages.register_page("<p>hi</p>", t0);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->size(), 32u);
  EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);

  auto web = respond_hpage("web-1", "GET", "/" + *key, pages, t0, kOrigins);
  EXPECT_EQ(web.status, 403);
  auto post = respond_hpage("main", "POST", "/" + *key, pages, t0, kOrigins);
  EXPECT_EQ(post.status, 405);
  for (auto* r : {&web, &post}) {
    ASSERT_EQ(r->headers.size(), 4u);
    EXPECT_EQ(r->body, "");
  }
  auto ok = respond_hpage("main", "GET", "///" + *key, pages, t0 + 29900ms, kOrigins);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "<p>hi</p>");
  EXPECT_EQ(ok.headers[0].second, "text/html; charset=utf-8");
  EXPECT_EQ(ok.headers[1].second,
            "sandbox allow-scripts; default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
            "img-src data:; font-src data:; media-src data:; base-uri 'none'; form-action 'none'; "
            "frame-ancestors brisel://localhost http://brisel.localhost");
  EXPECT_EQ(ok.headers[2].second, "no-store");
  EXPECT_EQ(ok.headers[3].second, "nosniff");
  EXPECT_EQ(respond_hpage("main", "GET", "/" + *key, pages, t0, kOrigins).status, 404);
  EXPECT_EQ(respond_hpage("main", "GET", "/", pages, t0, kOrigins).status, 404);
}

TEST(HtmlPages, ExpiryAndBounds) {
  Pages pages;
  auto t0 = MonoTime{} + 1000s;
  auto stale = pages.register_page("old", t0);
  EXPECT_FALSE(pages.take(*stale, t0 + 30s));

  std::vector<std::string> keys;
  for (int i = 0; i < 17; ++i) keys.push_back(*pages.register_page("p" + std::to_string(i), t0 + i * 1ms));
  EXPECT_EQ(pages.size(), 16u);
  EXPECT_FALSE(pages.take(keys[0], t0 + 20ms));  // the oldest made room
  EXPECT_EQ(pages.take(keys[16], t0 + 20ms), "p16");

  auto big = pages.register_page(std::string(kMaxPageBytes + 1, 'x'), t0);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "page too large (16777217 bytes)");
  EXPECT_TRUE(pages.register_page(std::string(kMaxPageBytes, 'x'), t0).ok());
}

TEST(HtmlPages, AViewKeepsOnlyItsLatestPage) {
  Pages pages;
  auto t0 = MonoTime{} + 1000s;
  auto first = pages.register_page("v1", t0, "pane-1");
  std::string last;
  for (int i = 0; i < 100; ++i) last = *pages.register_page("v" + std::to_string(i), t0, "pane-1");
  auto other = pages.register_page("w", t0, "pane-2");
  EXPECT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages.take(*first, t0));
  EXPECT_EQ(pages.take(last, t0), "v99");
  EXPECT_EQ(pages.take(*other, t0), "w");
}
