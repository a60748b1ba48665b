#include "runner/monitor/ancestry.hpp"

#include "platform/proc_info.hpp"

namespace brisel::runner::monitor {

ProcessSource system_processes() {
  ProcessSource s;
  s.table = [] {
    ParentTable t;
    for (pid_t pid : platform::list_process_ids())
      if (auto st = platform::read_proc_stat(pid))
        t[static_cast<std::uint32_t>(pid)] = static_cast<std::uint32_t>(st->ppid);
    return t;
  };
  s.start = [](std::uint32_t pid) { return platform::process_start_unix_ms(static_cast<pid_t>(pid)); };
  return s;
}

namespace {
// The walk from b up towards a; `step_ok(child, parent)` may refuse a step.
template <class StepOk>
bool walk_up(const ParentTable& table, std::uint32_t a, std::uint32_t b, StepOk step_ok) {
  if (table.empty()) return a == b;
  std::uint32_t cur = b;
  for (int step = 0;; ++step) {
    if (cur == a) return true;
    if (step == kAncestorSteps) return false;
    auto it = table.find(cur);
    if (it == table.end()) return false;
    std::uint32_t parent = it->second;
    if (parent == 0 || parent == cur || !step_ok(cur, parent)) return false;
    cur = parent;
  }
}
}  // namespace

bool is_under(const ParentTable& table, std::uint32_t a, std::uint32_t b) {
  return walk_up(table, a, b, [](std::uint32_t, std::uint32_t) { return true; });
}

const ParentTable& ProcessAncestry::table() {
  if (!table_) {
    table_ = source_.table ? source_.table() : ParentTable{};
    ++tables_taken_;
  }
  return *table_;
}

std::optional<std::uint64_t> ProcessAncestry::start_of(std::uint32_t pid) {
  auto it = starts_.find(pid);
  if (it != starts_.end()) return it->second;
  auto s = source_.start ? source_.start(pid) : std::nullopt;
  starts_.emplace(pid, s);
  return s;
}

bool ProcessAncestry::is_under_plain(std::uint32_t a, std::uint32_t b) { return monitor::is_under(table(), a, b); }

bool ProcessAncestry::walk(std::uint32_t a, std::optional<std::uint64_t> a_start, std::uint32_t b) {
  const auto& t = table();
  if (!t.empty() && a_start && start_of(a) != a_start) return false;
  return walk_up(t, a, b, [&](std::uint32_t child, std::uint32_t parent) {
    // A parent that started after its child holds a reused id.
    auto child_start = start_of(child);
    auto parent_start = start_of(parent);
    return child_start && parent_start && *parent_start <= *child_start;
  });
}

bool ProcessAncestry::is_under(std::uint32_t a, std::optional<std::uint64_t> a_start, std::uint32_t b) {
  auto sa = start_of(a);
  auto sb = start_of(b);
  // The session's process ended: its id may belong to another process now.
  if (a_start && sa != a_start) return false;
  if (!sa || !sb) return walk(a, a_start, b);
  AncestryKey key{a, *sa, b, *sb};
  if (auto it = current_.find(key); it != current_.end()) return it->second;
  if (auto it = previous_.find(key); it != previous_.end()) {
    current_.emplace(key, it->second);
    return it->second;
  }
  bool r = walk(a, a_start, b);
  current_.emplace(key, r);
  return r;
}

}  // namespace brisel::runner::monitor
