#pragma once
// Session types the user adds from the page: written into
// runner-settings.json and applied to the running runner at once, under the
// same lock as the runner's own settings changes.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "runner/state/runner_state.hpp"
#include "runtime/result.hpp"

namespace brisel::ondo {

struct CustomType {
  std::string id;
  std::optional<std::string> label;  // none: a new entry has none, an existing one keeps its own
  std::string program;
  std::vector<std::string> args;
};

// The id as stored (trimmed), or the refusal for the page.
Result<std::string> custom_type_id(std::string_view id);

// Adds the type, or changes the entry of the same id, and applies the new
// settings; answers the error text for the page.
boost::asio::awaitable<Status<>> add_custom_type(runner::RunnerState state, CustomType type);

}  // namespace brisel::ondo
