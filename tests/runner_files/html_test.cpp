#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config_common/digest.hpp"
#include "runner/files/asset.hpp"
#include "runner/files/html.hpp"
#include "runner/files/watch.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::runner::html;
namespace fs = std::filesystem;

namespace {

std::optional<std::string> clean(std::string_view text) {
  std::optional<PictureContext> none;
  return sanitize_document(text, none);
}

std::string nested(std::size_t n, std::string_view tag = "div") {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "<" + std::string(tag) + ">";
  s += "x";
  for (std::size_t i = 0; i < n; ++i) s += "</" + std::string(tag) + ">";
  return s;
}

const std::string kPng("\x89PNG\r\n\x1A\n0123456789", 18);

}  // namespace

TEST(HtmlSanitise, Goldens) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"<p>Hello <b>world</b></p>", "<p>Hello <b>world</b></p>"},
      {"<script>alert(1)</script><p>a</p><style>p{}</style>", "<p>a</p>"},
      {"<form><input value=x>text</form><font color=red>red</font>", "textred"},
      {"<a href=\"#sec\">in page</a>", "<a href=\"#sec\">in page</a>"},
      {"<a href=\"  #sec \">spaces</a>", "<a href=\"#sec\">spaces</a>"},
      {"<a href=\"other.html\">rel</a><a href=\"https://x.org/\">abs</a><a href=\"javascript:alert(1)\">js</a>",
       "<a>rel</a><a>abs</a><a>js</a>"},
      {"<p onclick=\"x()\" id=a class=\"b c\" title=t>p</p>", "<p id=\"a\" class=\"b c\" title=\"t\">p</p>"},
      {"<span style=\"color: red\">a</span><span style=\"background:URL(x.png)\">b</span>"
       "<span style=\"color:\\72 ed\">c</span>",
       "<span style=\"color: red\">a</span><span>b</span><span>c</span>"},
      {"a<!-- note -->b", "ab"},
      {"<svg><a href=\"#x\">in svg</a></svg><math><mi>x</mi></math>after", "after"},
      {"<iframe src=x></iframe><object>o</object><template><p>t</p></template><textarea>ta</textarea>", ""},
      {"<img src=\"data:IMAGE/PNG;BASE64,iVBORw0KGgo=\" alt=\"pic\">",
       "<img src=\"data:IMAGE/PNG;BASE64,iVBORw0KGgo=\" alt=\"pic\">"},
      {"<img src=\"data:text/html,<script>x</script>\" alt=a><img src=\"data:image/png\" alt=b>",
       "<img alt=\"a\"><img alt=\"b\">"},
      {"<img src=\"http://x/a.png\" alt=a><img src=\"C:\\\\pic.png\" alt=b><img src=\"pic.png\" alt=c>",
       "<img alt=\"a\"><img alt=\"b\"><img alt=\"c\">"},
      {"<table border=1><tr><td colspan=2 onmouseover=x>c</td></tr></table>",
       "<table border=\"1\"><tbody><tr><td colspan=\"2\">c</td></tr></tbody></table>"},
      {"<p title='a\"b &amp; c'>1 &lt; 2 &amp;&nbsp;3</p>", "<p title=\"a&quot;b &amp; c\">1 &lt; 2 &amp;&nbsp;3</p>"},
      {"<xmp><script>alert(1)</script></xmp>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<div><custom-el data-x=1>kept text</custom-el></div>", "<div>kept text</div>"},
      {"<br/><hr><wbr>", "<br><hr><wbr>"},
  };
  for (const auto& c : cases) {
    auto got = clean(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
  }
}

TEST(HtmlSanitise, StyleRule) {
  EXPECT_TRUE(style_is_safe(""));
  EXPECT_TRUE(style_is_safe("color: #fff; margin: 0 auto"));
  for (const char* bad : {"a\\b", "@IMPORT x", "background: Url(x)", "width: expression(1)", "-moz-binding: x",
                          "behavior: x", "image-set(a)", "@font-face", "src(x)"})
    EXPECT_FALSE(style_is_safe(bad)) << bad;
  EXPECT_EQ(trim_url_spaces(std::string_view("\x01 #a\x20", 5)), "#a");
}

TEST(HtmlDepth, LimitsAndDeepDocumentsRefusedCleanly) {
  EXPECT_EQ(measure_depth(""), 0u);
  EXPECT_EQ(measure_depth("just text"), 0u);
  EXPECT_EQ(measure_depth("<p>a</p>"), 1u);
  EXPECT_EQ(measure_depth("<div><p>a</p></div>"), 2u);
  EXPECT_EQ(measure_depth(nested(512)), 512u);
  EXPECT_EQ(measure_depth(nested(513)), 513u);
  std::string open600;
  for (int i = 0; i < 600; ++i) open600 += "<div>";
  EXPECT_EQ(measure_depth(open600), 513u);
  EXPECT_EQ(measure_depth("<template>" + nested(600) + "</template>"), 513u);
  EXPECT_EQ(measure_depth("<!--" + nested(600) + "-->"), 0u);
  EXPECT_TRUE(clean(nested(512)));
  EXPECT_FALSE(clean(nested(513)));
  // 4 MiB of nested elements: refused without a deep walk, free or recursion.
  std::string huge;
  while (huge.size() < 4u << 20) huge += "<div><span>";
  EXPECT_FALSE(clean(huge));
  EXPECT_EQ(measure_depth(huge), 513u);
  // Many siblings are not deep.
  std::string wide;
  for (int i = 0; i < 20000; ++i) wide += "<p>x</p>";
  EXPECT_EQ(measure_depth(wide), 1u);
}

TEST(HtmlSanitise, OutputCap) {
  // A long document still renders; past the cap it gives nothing.
  std::string under(kOutputCap - 100, 'a');
  EXPECT_EQ(clean(under)->size(), under.size());
  std::string over(kOutputCap / 4, '&');  // grows fivefold when escaped
  EXPECT_FALSE(clean(over));
}

TEST(HtmlPictures, FilePicturesInlinedWithinTheBudgetAndCached) {
  testkit::TempDir tmp;
  auto dir = fs::canonical(tmp.path());
  fs::create_directories(dir / "img");
  std::ofstream(dir / "img" / "a b.png", std::ios::binary) << kPng;
  std::ofstream(dir / "fake.png", std::ios::binary) << "not a png";
  std::ofstream(dir / "doc.html") << "x";
  testkit::TempDir elsewhere;
  auto outside = fs::canonical(elsewhere.path());
  std::ofstream(outside / "o.png", std::ios::binary) << kPng;
  fs::create_symlink(outside / "o.png", dir / "link.png");
  std::optional<PictureContext> ctx(PictureContext{(dir / "doc.html").string(), [] {
                                                     return std::optional<std::vector<std::string>>();
                                                   },
                                                   {}});
  auto uri = "data:image/png;base64," + config_common::digest::base64(kPng);
  auto out = sanitize_document(
      "<img src=\"img/a%20b.png?v=1\"><img src=\" img/a%20b.png#x \"><img src=fake.png alt=f>"
      "<img src=link.png alt=l><img src=\"/etc/passwd\" alt=s><img src=\"../x.png\" alt=u><img src=\"?q\" alt=q>",
      ctx);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "<img src=\"" + uri + "\"><img src=\"" + uri +
                      "\"><img alt=\"f\"><img alt=\"l\"><img alt=\"s\"><img alt=\"u\"><img alt=\"q\">");
  ASSERT_TRUE(ctx);
  ASSERT_EQ(ctx->cache.size(), 1u);
  auto cached = ctx->cache.begin()->second.uri;
  // Unchanged: taken from the cache (the same shared text).
  sanitize_document("<img src=\"img/a b.png\">", ctx);
  EXPECT_EQ(ctx->cache.begin()->second.uri, cached);
  // No longer referenced: pruned.
  sanitize_document("<p>no pictures</p>", ctx);
  EXPECT_TRUE(ctx->cache.empty());
}

TEST(HtmlPictures, SixtyFifthPictureAndSizeRules) {
  std::string doc;
  for (int i = 0; i < 65; ++i) doc += "<img src=\"data:image/gif;base64,R0lGOD==\" alt=i>";
  auto out = clean(doc);
  ASSERT_TRUE(out);
  std::size_t kept = 0;
  for (auto at = out->find("src="); at != std::string::npos; at = out->find("src=", at + 1)) ++kept;
  EXPECT_EQ(kept, 64u);
  EXPECT_TRUE(out->ends_with("\"><img alt=\"i\">"));
  std::string big_raw = "data:image/png," + std::string(asset::kLargestPicture + 1, 'a');
  EXPECT_EQ(*clean("<img src=\"" + big_raw + "\" alt=r>"), "<img alt=\"r\">");
  std::string b64 = "data:image/png;charset=x;base64," + std::string((asset::kLargestPicture / 3) * 4, 'A');
  EXPECT_NE(clean("<img src=\"" + b64 + "\">")->find("base64"), std::string::npos);
}

TEST(Assets, ReferencesTypesAndSvg) {
  EXPECT_EQ(asset::split_reference("./img/./a.png"), (std::vector<std::string>{"img", "a.png"}));
  for (const char* bad : {"", "a//b", "/a", "a/", "../a", "a/ ../b", "c:x", "a/. ./b"})
    EXPECT_FALSE(asset::split_reference(bad)) << bad;
  EXPECT_EQ(asset::percent_decode("a%20b%2x%"), "a b%2x%");
  EXPECT_EQ(asset::picture_type("/p/a.PNG", kPng), "image/png");
  EXPECT_FALSE(asset::picture_type("/p/a.jpg", kPng));
  EXPECT_EQ(asset::picture_type("/p/a.jpeg", "\xFF\xD8\xFFxx"), "image/jpeg");
  EXPECT_EQ(asset::picture_type("/p/a.gif", "GIF89a.."), "image/gif");
  EXPECT_EQ(asset::picture_type("/p/a.webp", "RIFF0000WEBPVP8"), "image/webp");
  EXPECT_FALSE(asset::picture_type("/p/.png", kPng));
  EXPECT_TRUE(asset::looks_like_svg("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c --><!DOCTYPE svg><svg xmlns=\"x\">"));
  EXPECT_FALSE(asset::looks_like_svg("<!DOCTYPE svg [<!ENTITY x \"y\">]><svg>"));
  EXPECT_FALSE(asset::looks_like_svg("<svgx>"));
  EXPECT_FALSE(asset::looks_like_svg("<html><svg>"));
}

TEST(Assets, DecodedFormsOfADocument) {
  struct Case {
    const char* text;
    std::vector<std::string> forms;
  } cases[] = {
      {"plain.png", {}},
      {"my%20pic.png", {"my pic.png"}},
      {"a\\_b.png and a\\b", {"a_b.png and a\\b"}},
      {"Tom&amp;Jerry.png", {"Tom&Jerry.png"}},
      {"&#x41;&#66;&#0;&#xD800;&#1234567890;", {"AB&#0;&#xD800;&#1234567890;"}},
      {"&notx; &unknownname; &Tab;", {"&notx; &unknownname; \t"}},
      {"a%20&amp;.png", {"a &amp;.png", "a &.png", "a%20&.png"}},
      {"x&amp;%41.png", {"x&amp;A.png", "x&A.png", "x&%41.png"}},
  };
  for (const auto& c : cases) EXPECT_EQ(asset::reference_variants(c.text), c.forms) << c.text;
}

namespace {

// A Watch of a Markdown document in a temporary folder, and its pictures.
struct Gallery {
  testkit::TempDir tmp;
  fs::path dir;
  std::shared_ptr<file_view::SharedFileView> view;
  explicit Gallery(std::string markdown, protocol::FileMode mode = protocol::FileMode::watch) {
    dir = fs::canonical(tmp.path());
    std::ofstream(dir / "doc.md") << markdown;
    view = std::make_shared<file_view::SharedFileView>((dir / "doc.md").string(), mode, false);
    view->replace({1, markdown.size(), watch::text_document(markdown, protocol::TextFormat::markdown),
                   protocol::FileState::ok});
    asset::forget_cached_pictures();
  }
  asset::AssetResult read(std::string_view rel, std::uint32_t from = 0, std::uint64_t budget = 1000,
                          std::chrono::seconds ahead = std::chrono::seconds(0)) {
    auto roots = std::optional<std::vector<std::string>>(std::vector<std::string>{dir.string()});
    return asset::read_asset(*view, roots, rel, from, budget,
                             [ahead] { return std::chrono::system_clock::now() + ahead; });
  }
};

std::optional<asset::AssetFailure> failure(const asset::AssetResult& r) {
  if (auto* f = std::get_if<asset::AssetFailure>(&r)) return *f;
  return std::nullopt;
}

}  // namespace

TEST(Assets, OnlyPicturesTheDocumentNamesInsideItsFolder) {
  Gallery g("![a](img/my%20pic.png) ![b](fake.png) ![c](up.png) ![d](big.png) ![e](max.png) other.png");
  fs::create_directories(g.dir / "img");
  std::ofstream(g.dir / "img" / "my pic.png", std::ios::binary) << kPng;
  std::ofstream(g.dir / "fake.png", std::ios::binary) << "\xFF\xD8\xFF jpeg bytes";
  std::ofstream(g.dir / "other.png", std::ios::binary) << kPng;
  std::ofstream(g.dir / "unnamed.png", std::ios::binary) << kPng;
  std::ofstream(g.dir / "big.png", std::ios::binary) << kPng << std::string(asset::kLargestPicture + 1 - kPng.size(), 'x');
  std::ofstream(g.dir / "max.png", std::ios::binary) << kPng << std::string(asset::kLargestPicture - kPng.size(), 'x');
  fs::create_directories(g.dir / "sub");
  fs::create_symlink(g.dir / "other.png", g.dir / "sub" / "up.png");  // inside the roots, outside "sub"

  auto ok = g.read("img/my pic.png");  // named through its percent escape
  ASSERT_TRUE(std::holds_alternative<asset::AssetChunk>(ok));
  const auto& c = std::get<asset::AssetChunk>(ok);
  EXPECT_EQ(c.mime, "image/png");
  EXPECT_EQ(c.data, config_common::digest::base64(kPng));
  EXPECT_EQ(c.digest, watch::short_hash(kPng));
  EXPECT_EQ(c.total, kPng.size());
  EXPECT_FALSE(c.more);
  using F = browse::RootCheckFailure;
  EXPECT_EQ(failure(g.read("unnamed.png")), asset::AssetFailure{F::Refused});  // not in the document
  EXPECT_EQ(failure(g.read("fake.png")), asset::AssetFailure{asset::AssetRefusal::NotAPicture});
  EXPECT_EQ(failure(g.read("big.png")), asset::AssetFailure{asset::AssetRefusal::TooLarge});
  EXPECT_TRUE(std::holds_alternative<asset::AssetChunk>(g.read("max.png")));
  EXPECT_EQ(failure(g.read("../doc.png")), asset::AssetFailure{F::Refused});

  // A link that leaves the document's folder is refused, though its target
  // lies inside the roots.
  Gallery inner("![c](up.png)");
  auto sub = fs::canonical(g.dir / "sub");
  inner.view = std::make_shared<file_view::SharedFileView>((sub / "doc.md").string(), protocol::FileMode::watch, false);
  std::ofstream(sub / "doc.md") << "![c](up.png)";
  inner.view->replace({1, 12, watch::text_document("![c](up.png)", protocol::TextFormat::markdown),
                       protocol::FileState::ok});
  inner.dir = g.dir;
  EXPECT_EQ(failure(inner.read("up.png")), asset::AssetFailure{F::Refused});

  Gallery tail("x.png", protocol::FileMode::tail);
  EXPECT_EQ(failure(tail.read("x.png")), asset::AssetFailure{asset::AssetRefusal::NoMarkdown});
}

TEST(Assets, PiecesAndTheCacheOfSettledPictures) {
  Gallery g("![p](p.png)");
  std::string bytes = kPng + std::string(2000, 'z');
  std::ofstream(g.dir / "p.png", std::ios::binary) << bytes;
  // A picture written a moment ago is read whole and not cached.
  auto first = g.read("p.png", 0, 1000);
  ASSERT_TRUE(std::holds_alternative<asset::AssetChunk>(first));
  EXPECT_EQ(std::get<asset::AssetChunk>(first).data, config_common::digest::base64(bytes.substr(0, 750)));
  EXPECT_EQ(std::get<asset::AssetChunk>(first).next, 750u);
  EXPECT_TRUE(std::get<asset::AssetChunk>(first).more);
  auto stamp_of = [&] {
    int fd = ::open((g.dir / "p.png").c_str(), O_RDONLY);
    auto s = asset::picture_stamp(fd);
    ::close(fd);
    return *s;
  };
  EXPECT_FALSE(asset::cached_picture((g.dir / "p.png").string(), stamp_of()));
  // Settled for more than 3 s: cached, and the last piece is read at its offset.
  auto second = g.read("p.png", 1500, 1000, std::chrono::seconds(10));
  ASSERT_TRUE(asset::cached_picture((g.dir / "p.png").string(), stamp_of()));
  auto third = g.read("p.png", 1500, 1000, std::chrono::seconds(10));
  for (const auto* r : {&second, &third}) {
    ASSERT_TRUE(std::holds_alternative<asset::AssetChunk>(*r));
    const auto& c = std::get<asset::AssetChunk>(*r);
    EXPECT_EQ(c.data, config_common::digest::base64(bytes.substr(1500)));
    EXPECT_FALSE(c.more);
    EXPECT_EQ(c.digest, watch::short_hash(bytes));
  }
  auto past = std::get<asset::AssetChunk>(g.read("p.png", 5000, 1000));
  EXPECT_EQ(past.data, "");
  EXPECT_FALSE(past.more);
  EXPECT_EQ(past.total, bytes.size());
  // The 33rd distinct picture pushes out the oldest.
  for (int i = 0; i < 33; ++i)
    asset::remember_picture({"/p/" + std::to_string(i) + ".png", asset::PictureStamp{1, 2, 3, 4}, "d", "image/png"});
  EXPECT_FALSE(asset::cached_picture("/p/0.png", asset::PictureStamp{1, 2, 3, 4}));
  EXPECT_TRUE(asset::cached_picture("/p/1.png", asset::PictureStamp{1, 2, 3, 4}));
  EXPECT_TRUE(asset::cached_picture("/p/32.png", asset::PictureStamp{1, 2, 3, 4}));
}
