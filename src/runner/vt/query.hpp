#pragma once
// Terminal queries found in a program's output: the runner answers most of
// them itself and leaves device-attributes queries to a read-write view.
//
// Bytes held back at the end of a block (the start of a possible query) are
// released once they have waited kHoldTime: the session loop arms its output
// timer for the earlier of the framer's and the scanner's deadlines and, when
// it fires, passes release_held_queries' bytes down the output path before it
// ticks the framer, so a trailing ESC never waits for more output for ever.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::runner::query {

using Instant = std::chrono::steady_clock::time_point;
inline constexpr std::chrono::milliseconds kHoldTime{12};
inline constexpr std::size_t kRunLimit = 16;

enum class QueryKind { Output, Answer, CursorReport, ViewerQuery };

struct QueryItem {
  QueryKind kind;
  std::string bytes;          // Output: the bytes; Answer: the reply; ViewerQuery: the query
  bool private_form = false;  // CursorReport: "\033[?6n" rather than "\033[6n"
  friend bool operator==(const QueryItem&, const QueryItem&) = default;
};

struct QueryScanner {
  explicit QueryScanner(bool run_open = true) : run_open(run_open) {}
  std::string held;
  bool run_open;
  std::size_t run_length = 0;
  std::optional<Instant> held_since;

  std::optional<Instant> deadline() const {
    if (held.empty() || !held_since) return std::nullopt;
    return *held_since + kHoldTime;
  }
};

// Output bytes and findings in stream order. Output is a view into the
// block (or into the held bytes joined with it), valid during the call only.
using QuerySink = std::function<void(QueryKind kind, std::string_view bytes, bool private_form)>;
void scan_terminal_queries(QueryScanner& s, std::string_view block, Instant now, const QuerySink& sink);
// The same findings, collected.
std::vector<QueryItem> answer_terminal_queries(QueryScanner& s, std::string_view block, Instant now);
// The held bytes once they have waited kHoldTime (they are ordinary output
// then); none otherwise.
std::optional<std::string> release_held_queries(QueryScanner& s, Instant now);

}  // namespace brisel::runner::query
