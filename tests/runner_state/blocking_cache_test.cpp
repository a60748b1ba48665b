#include <gtest/gtest.h>

#include <future>

#include "runner/state/blocking_cache.hpp"
#include "runner/state/errors.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;

TEST(BlockingCache, OneComputationPerKeyAndNothingKeepsTheOldValue) {
  runtime::BlockingPool pool(2);
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  std::atomic<int> calls{0};
  std::atomic<int> mode{0};  // 0 value, 1 nothing, 2 throws
  auto cache = BlockingCache<AgentVersion>::create(pool, [&](const std::string&) -> std::optional<AgentVersion> {
    ++calls;
    opened.wait();
    if (mode == 1) return std::nullopt;
    if (mode == 2) throw std::runtime_error("abrupt");
    return AgentVersion{1, 2, static_cast<std::uint32_t>(calls.load())};
  });
  EXPECT_TRUE(cache->request("/bin/claude"));
  EXPECT_FALSE(cache->request("/bin/claude"));  // still pending
  gate.set_value();
  ASSERT_TRUE(testkit::wait_until([&] { return !cache->pending("/bin/claude"); }));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(cache->get("/bin/claude"), (AgentVersion{1, 2, 1}));

  for (int m : {1, 2}) {
    mode = m;
    EXPECT_TRUE(cache->request("/bin/claude"));
    ASSERT_TRUE(testkit::wait_until([&] { return !cache->pending("/bin/claude"); }));
    EXPECT_EQ(cache->get("/bin/claude"), (AgentVersion{1, 2, 1}));
  }
  EXPECT_FALSE(cache->get("/bin/codex"));
}
