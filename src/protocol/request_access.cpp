#include <algorithm>
#include <array>

#include "protocol/request_ops.hpp"

namespace brisel::protocol {

namespace {
// What a watching leg may ask: nothing that starts, stops or changes anything.
constexpr std::array<std::string_view, 17> kViewOnly{
    "list",        "list_session_types", "list_recent",      "list_dirs",     "check_dirs", "browse_dir",
    "read_file",   "read_file_asset",    "file_locate",      "search_dirs",   "bus_list",   "bus_program_icon",
    "bus_talk",    "attach",             "detach",           "list_restorable", "get_runner_settings"};
}  // namespace

bool allowed_view_only(const Request& r) {
  const auto op = request_op(r).op;
  if (std::find(kViewOnly.begin(), kViewOnly.end(), op) == kViewOnly.end()) return false;
  if (const auto* a = std::get_if<request::Attach>(&r)) return a->access == ViewAccess::ro;
  return true;
}

}  // namespace brisel::protocol
