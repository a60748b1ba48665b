#include "runner/requests/restorable_names.hpp"

#include <functional>
#include <utility>
#include <vector>

#include "agent_state/conversations.hpp"
#include "config_common/unicode_text.hpp"

namespace brisel::runner::requests {

namespace fs = std::filesystem;
using config_common::text::has_alphanumeric;

namespace {

// The Claude Code folder to read for an entry: its own when it carries an
// absolute one, the runner's for a "claude" session without one; none
// otherwise (a relative folder is not asked for at all).
std::optional<fs::path> folder_of(const PersistedSession& r, const std::optional<fs::path>& runner_claude) {
  if (r.claude_dir) {
    fs::path own(*r.claude_dir);
    if (own.is_absolute()) return own;
    return std::nullopt;
  }
  if (r.session_type == "claude") return runner_claude;
  return std::nullopt;
}

bool wants_name(const RestorableEntry& e) {
  return !e.record.prior.empty() && !e.found_name && !has_alphanumeric(e.record.name) && e.record.user_name.empty();
}

}  // namespace

boost::asio::awaitable<void> find_restorable_names(RestorableList& store, std::optional<fs::path> runner_claude,
                                                   runtime::BlockingPool& pool) {
  std::vector<std::pair<std::string, fs::path>> asks;
  store.with_lock([&](std::vector<RestorableEntry>& list) {
    for (const auto& e : list)
      if (wants_name(e))
        if (auto folder = folder_of(e.record, runner_claude)) asks.emplace_back(e.record.prior, *folder);
    return 0;
  });
  if (asks.empty()) co_return;
  using Names = std::vector<std::pair<std::string, std::optional<std::string>>>;
  std::function<Names()> job = [asks = std::move(asks)] { return agent_state::restorable_names(asks); };
  Names names;
  try {
    names = co_await pool.run(std::move(job));
  } catch (...) {
    co_return;
  }
  store.with_lock([&](std::vector<RestorableEntry>& list) {
    for (const auto& [id, name] : names) {
      if (!name) continue;
      for (auto& e : list)
        if (e.record.prior == id && folder_of(e.record, runner_claude)) e.found_name = name;
    }
    return 0;
  });
}

std::string shown_name(const RestorableEntry& e) {
  if (has_alphanumeric(e.record.name)) return e.record.name;
  if (!e.record.user_name.empty()) return e.record.user_name;
  return e.found_name.value_or(std::string());
}

}  // namespace brisel::runner::requests
