#include "app/app_context.hpp"

#include <gtest/gtest.h>

using namespace brisel::app;

TEST(AppContext, BuildsFromConstants) {
  auto ctx = app_context(WebAssetTable::embedded());
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->config.product_name, "Brisel Tamo");
  EXPECT_EQ(ctx->config.version, "1.7.0");
  EXPECT_EQ(ctx->config.identifier.size(), 18u);
  EXPECT_EQ(ctx->config.csp.size(), 317u);
  EXPECT_EQ(ctx->config.permissions.size(), 13u);
  EXPECT_EQ(ctx->package.version.major, 1u);
  EXPECT_EQ(ctx->package.version.minor, 7u);
  EXPECT_EQ(ctx->package.version.patch, 0u);
  EXPECT_EQ(ctx->package.authors.size(), 25u);
  EXPECT_NE(ctx->config.update_endpoints.at(0).find("/prod/{{target}}-{{arch}}/latest.json"), std::string::npos);
  ASSERT_TRUE(ctx->assets);
  EXPECT_TRUE(ctx->assets->get("/index.html"));
}

TEST(AppContext, VersionTexts) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (Case c : {Case{"1.7.0", true}, Case{"0.0.1", true}, Case{"1.7", false}, Case{"1.7.0-rc1", false},
                 Case{"01.7.0", false}, Case{"1..0", false}, Case{"1.7.0.0", false}, Case{"", false}}) {
    EXPECT_EQ(parse_version(c.text).ok(), c.ok) << c.text;
  }
}
