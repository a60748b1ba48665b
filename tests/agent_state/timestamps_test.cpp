#include "agent_state/timestamps.hpp"

#include <gtest/gtest.h>

#include "agent_state/claude/transcript.hpp"

namespace brisel::agent_state {
namespace {

TEST(Timestamps, FixedLayoutReadAsUtc) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01.5Z", 1000},
      {"2025-03-14T09:26:53.589Z", 1'741'944'413'589},
      {"2025-03-14T09:26:53.589+02:00", 1'741'944'413'589},
      {"2025-03-14T09:26:53.58912Z", 1'741'944'413'589},
      {"2024-02-31T00:00:00Z", *parse_timestamp_ms("2024-03-02T00:00:00Z")},
      {"1969-12-31T23:59:59Z", -1000},
      {"2025-01-01T00:00:60Z", *parse_timestamp_ms("2025-01-01T00:01:00Z")},
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-03-14 09:26:53Z", std::nullopt},
      {"2025-03-14T09:26:5", std::nullopt},
      {"2025-00-14T09:26:53Z", std::nullopt},
      {"2025-03-32T09:26:53Z", std::nullopt},
      {"2025-03-14T24:00:00Z", std::nullopt},
      {"2025-03-14T09:60:00Z", std::nullopt},
      {"2025-03-14T09:26:61Z", std::nullopt},
      {"20x5-03-14T09:26:53Z", std::nullopt},
      {"2025-+3-14T09:26:53Z", *parse_timestamp_ms("2025-03-14T09:26:53Z")},
      {"2025-03-14T09:26:53.xyzZ", *parse_timestamp_ms("2025-03-14T09:26:53Z")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp_ms(c.text), c.ms) << c.text;
}

TEST(TurnState, KindAndQuietTime) {
  using transcript::TurnState;
  EXPECT_EQ(transcript::turn_state("", 0), TurnState::NoKind);
  EXPECT_EQ(transcript::turn_state("", 5000), TurnState::NoKind);
  EXPECT_EQ(transcript::turn_state("user", 899.9), TurnState::InTurn);
  EXPECT_EQ(transcript::turn_state("user", 900), TurnState::TurnOver);
  EXPECT_EQ(transcript::turn_state("text", std::nan("")), TurnState::TurnOver);
  EXPECT_EQ(transcript::turn_state("rate_limit_answer", 0), TurnState::TurnOver);
  EXPECT_EQ(transcript::turn_state("turn_duration", 0), TurnState::TurnOver);
}

}  // namespace
}  // namespace brisel::agent_state
