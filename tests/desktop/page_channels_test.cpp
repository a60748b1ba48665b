#include "desktop/page_channels.hpp"

#include <gtest/gtest.h>

using namespace brisel::desktop;

namespace {
FrameBody raw(std::size_t n, char c = 'a') { return FrameBody{FrameBody::Kind::Raw, std::string(n, c)}; }
FrameBody json(std::size_t n) {
  std::string s = "\"" + std::string(n - 2, 'x') + "\"";
  return FrameBody{FrameBody::Kind::Json, s};
}
bool parked(const std::string& script) { return script.find("brisel_channel_fetch") != std::string::npos; }
}  // namespace

TEST(PageChannels, InlineOrParkedAtTheLimits) {
  struct Case {
    FrameBody body;
    bool parked;
  };
  Case cases[] = {{raw(1023), false}, {raw(1024), true}, {json(8191), false}, {json(8192), true}, {raw(0), false}};
  for (auto& c : cases) {
    Frames frames;
    auto size = c.body.bytes.size();
    auto script = deliver_frame("main", 7, 0, c.body, frames);
    ASSERT_TRUE(script) << size;
    EXPECT_EQ(parked(*script), c.parked) << size;
    EXPECT_EQ(frames.parked_count(), c.parked ? 1u : 0u) << size;
  }
}

TEST(PageChannels, ScriptForms) {
  FrameBody b{FrameBody::Kind::Raw, std::string("\x00\x11\xff", 3)};
  EXPECT_EQ(inline_script(3, 9, b), "window.__BRISEL_SHELL__.__deliver(3, { message: new Uint8Array([0,17,255]).buffer, index: 9 })");
  EXPECT_EQ(inline_script(1, 0, raw(0)),
            "window.__BRISEL_SHELL__.__deliver(1, { message: new Uint8Array([]).buffer, index: 0 })");
  EXPECT_EQ(inline_script(2, 1, FrameBody{FrameBody::Kind::Json, "{\"a\":1}"}),
            "window.__BRISEL_SHELL__.__deliver(2, { message: {\"a\":1}, index: 1 })");
  EXPECT_EQ(fetch_script(4, 5, 6),
            "window.__BRISEL_SHELL__.invoke('brisel_channel_fetch', { id: 6 }).then((response) => "
            "window.__BRISEL_SHELL__.__deliver(4, { message: response, index: 5 })).catch(console.error)");
}

TEST(PageChannels, ChannelsOfGonePagesAndWebPanes) {
  Frames frames;
  EXPECT_FALSE(deliver_frame("main", 1, 3, raw(3), frames));  // first frame never seen
  EXPECT_TRUE(deliver_frame("main", 1, 0, raw(3), frames));
  EXPECT_TRUE(deliver_frame("main", 1, 5, raw(3), frames));
  auto script = deliver_frame("main", 1, 6, raw(2000), frames);
  ASSERT_TRUE(script);
  frames.forget("main");
  EXPECT_FALSE(deliver_frame("main", 1, 7, raw(3), frames));
  EXPECT_FALSE(frames.take("main", 0));
  EXPECT_FALSE(deliver_frame("web-12", 1, 0, raw(3), frames));
  EXPECT_TRUE(deliver_frame("web", 1, 0, raw(3), frames));
}

TEST(PageChannels, ParkedFramesGoOnceAndOnlyToTheirOwner) {
  Frames frames;
  auto id = frames.park("main", raw(5000, 'z'));
  EXPECT_FALSE(frames.take("other", id));
  auto got = frames.take("main", id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, std::string(5000, 'z'));
  EXPECT_FALSE(frames.take("main", id));
  EXPECT_EQ(frames.park("main", raw(1)), id + 1);
}
