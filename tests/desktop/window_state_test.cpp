#include "desktop/window_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testkit/testkit.hpp"

using namespace brisel::desktop::window_state;

TEST(WindowState, FileFormat) {
  WinState s{100, 80, 1200, 820, false};
  EXPECT_EQ(render(s), "{\n  \"x\": 100,\n  \"y\": 80,\n  \"w\": 1200,\n  \"h\": 820,\n  \"maximized\": false\n}");
  auto back = read(render(s));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
}

TEST(WindowState, Reading) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {" \n{\"x\":-5,\"y\":2,\"w\":3,\"h\":4,\"maximized\":true}\t", true},
      {"{\"x\":1,\"y\":2,\"w\":3,\"h\":4,\"maximized\":true,\"extra\":[1]}", true},
      {"[1,2,3,4,false]", true},
      {"{\"x\":1,\"y\":2,\"w\":3,\"h\":4}", false},
      {"{\"x\":1,\"x\":1,\"y\":2,\"w\":3,\"h\":4,\"maximized\":true}", false},
      {"{\"x\":1,\"y\":2,\"w\":-3,\"h\":4,\"maximized\":true}", false},
      {"{\"x\":1.5,\"y\":2,\"w\":3,\"h\":4,\"maximized\":true}", false},
      {"{\"x\":1,\"y\":2,\"w\":4294967296,\"h\":4,\"maximized\":true}", false},
      {"{\"x\":2147483648,\"y\":2,\"w\":3,\"h\":4,\"maximized\":true}", false},
      {"{\"x\":1,\"y\":2,\"w\":3,\"h\":4,\"maximized\":1}", false},
      {"{\"x\":1,\"y\":2,\"w\":3,\"h\":4,\"maximized\":true} x", false},
      {"[1,2,3,4]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text).ok(), c.ok) << c.text;
}

TEST(WindowState, Placing) {
  std::vector<Rect> two = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
  EXPECT_EQ(fit({2400, 900, 1200, 820}, two, 0), (Rect{2400, 620, 1200, 820}));
  EXPECT_EQ(fit({10, 10, 300, 5000}, two, 0), (Rect{10, 0, 640, 1080}));
  // Off every monitor: the fall-back monitor, at its corner.
  EXPECT_EQ(fit({-32000, -32000, 800, 600}, two, 1), (Rect{1920, 0, 800, 600}));
  EXPECT_EQ(fit({-32000, -32000, 800, 600}, two, 9), (Rect{1920, 0, 800, 600}));
  // Touching both equally: the first listed.
  EXPECT_EQ(fit({1820, 0, 200, 500}, two, 1), (Rect{1280, 0, 640, 500}));
  EXPECT_EQ(fit({5, 6, 100, 100}, {}, 0), (Rect{5, 6, 640, 480}));
}

TEST(WindowState, WriteThenLoadThroughTheHomeFolder) {
  brisel::testkit::TempHome home;
  auto p = path();
  ASSERT_TRUE(p);
  write(p, WinState{1, 2, 700, 500, true});
  auto s = load();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (WinState{1, 2, 700, 500, true}));
  EXPECT_FALSE(std::filesystem::exists(p->string() + ".tmp"));
  std::ofstream(*p) << "{\"x\":1}";
  EXPECT_FALSE(load());
}
