#include "agent_state/timestamps.hpp"

namespace brisel::agent_state {

namespace {

// A signed decimal field: one optional sign, then digits only.
std::optional<std::int64_t> field(std::string_view t, std::size_t from, std::size_t to) {
  if (to > t.size() || from >= to) return std::nullopt;
  std::string_view f = t.substr(from, to - from);
  bool neg = false;
  if (f[0] == '+' || f[0] == '-') {
    neg = f[0] == '-';
    f.remove_prefix(1);
  }
  if (f.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return neg ? -v : v;
}

// Days since 1970-01-01 of a proleptic Gregorian date; days past a month's
// end carry into the next month.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<std::int64_t> parse_timestamp_ms(std::string_view t) {
  if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  auto year = field(t, 0, 4), month = field(t, 5, 7), day = field(t, 8, 10);
  auto hour = field(t, 11, 13), minute = field(t, 14, 16), second = field(t, 17, 19);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour >= 24 ||
      *minute >= 60 || *second > 60)
    return std::nullopt;
  std::int64_t ms = 0;
  if (t.size() > 20 && t[19] == '.') {
    if (auto f = field(t, 20, 23)) ms = *f;
  }
  std::int64_t days = days_from_civil(*year, *month, *day);
  return (days * 86400 + *hour * 3600 + *minute * 60 + *second) * 1000 + ms;
}

}  // namespace brisel::agent_state
