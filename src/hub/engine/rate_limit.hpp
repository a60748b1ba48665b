#pragma once
// A log site that reports a recurring problem at most once per ten minutes:
// the occurrences in between are logged at debug level and counted, and the
// next report ends with " (<n> more since)".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/log.hpp"

namespace brisel::hub {

class RateLimitedSite {
 public:
  static constexpr std::chrono::milliseconds kWindow{600'000};
  explicit RateLimitedSite(log::Level report) : report_(report) {}
  void emit(std::string_view target, const std::string& message);

 private:
  log::Level report_;
  std::atomic<std::int64_t> last_ms_{-1};
  std::atomic<std::uint64_t> held_{0};
};

}  // namespace brisel::hub
