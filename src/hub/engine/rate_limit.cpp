#include "hub/engine/rate_limit.hpp"

namespace brisel::hub {

namespace {
std::int64_t monotonic_ms() {
  static const auto base = std::chrono::steady_clock::now();
  auto d = std::chrono::steady_clock::now() - base;
  return d.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}
}  // namespace

void RateLimitedSite::emit(std::string_view target, const std::string& message) {
  auto now = monotonic_ms();
  auto last = last_ms_.load();
  bool due = last < 0 || now - last >= kWindow.count();
  if (!due || !last_ms_.compare_exchange_strong(last, now)) {
    held_.fetch_add(1);
    log::debug(target, message);
    return;
  }
  auto held = held_.exchange(0);
  if (held == 0)
    log::emit(report_, target, message);
  else
    log::emit(report_, target, message + " (" + std::to_string(held) + " more since)");
}

}  // namespace brisel::hub
