#pragma once
// Whether one process is another or runs below it. Process ids are reused,
// so the checking form compares start times: a process whose id was handed
// on after the session's program ended is never taken for one of its
// children, and a parent that started after its child is a reused id.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace brisel::runner::monitor {

// Where processes are looked up; tests give their own.
struct ProcessSource {
  // Process id to parent id, one snapshot.
  std::function<std::unordered_map<std::uint32_t, std::uint32_t>()> table;
  // A running process's start time (Unix ms); none when it is gone.
  std::function<std::optional<std::uint64_t>(std::uint32_t)> start;
};
ProcessSource system_processes();

inline constexpr int kAncestorSteps = 63;

using ParentTable = std::unordered_map<std::uint32_t, std::uint32_t>;
// Plain form: `b` is `a` or one of its first 63 descendants in the table; an
// empty table knows only a == b.
bool is_under(const ParentTable& table, std::uint32_t a, std::uint32_t b);

// Answers of the checking form, keyed with both start times, so that they
// never apply to a process that reuses an id.
using AncestryKey = std::tuple<std::uint32_t, std::uint64_t, std::uint32_t, std::uint64_t>;
using AncestryMemo = std::map<AncestryKey, bool>;

// One round's checking form: the table is taken on first use; answers of
// the previous round are reused, and the ones asked again live on.
class ProcessAncestry {
 public:
  ProcessAncestry(ProcessSource source, AncestryMemo previous)
      : source_(std::move(source)), previous_(std::move(previous)) {}
  // `b` is `a` or runs below it; with `a_start`, `a` must still be the
  // process that started then.
  bool is_under(std::uint32_t a, std::optional<std::uint64_t> a_start, std::uint32_t b);
  // The plain form on this round's table.
  bool is_under_plain(std::uint32_t a, std::uint32_t b);
  // This round's answers, to hand to the next round.
  AncestryMemo take_answers() { return std::move(current_); }
  // Process table snapshots taken (for tests).
  int tables_taken() const { return tables_taken_; }

 private:
  const ParentTable& table();
  std::optional<std::uint64_t> start_of(std::uint32_t pid);
  bool walk(std::uint32_t a, std::optional<std::uint64_t> a_start, std::uint32_t b);

  ProcessSource source_;
  AncestryMemo previous_;
  AncestryMemo current_;
  std::optional<ParentTable> table_;
  std::unordered_map<std::uint32_t, std::optional<std::uint64_t>> starts_;
  int tables_taken_ = 0;
};

}  // namespace brisel::runner::monitor
