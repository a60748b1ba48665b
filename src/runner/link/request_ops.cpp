#include "runner/link/request_ops.hpp"

#include "protocol/request_ops.hpp"

namespace brisel::runner::link {

std::string_view op_name(std::uint32_t op) {
  auto table = protocol::request_ops();
  return op < table.size() ? table[op].op : std::string_view{};
}

std::optional<std::uint32_t> op_index(std::string_view name) {
  auto k = protocol::find_request_op(name);
  if (!k) return std::nullopt;
  return static_cast<std::uint32_t>(*k);
}

bool in_start_set(std::uint32_t op) {
  auto table = protocol::request_ops();
  if (op >= table.size()) return false;
  switch (table[op].group) {
    case protocol::HandlerGroup::starts:
    case protocol::HandlerGroup::maintainer:
    case protocol::HandlerGroup::grab:
    case protocol::HandlerGroup::resume:
      return true;
    case protocol::HandlerGroup::restore:
      return op != ops::list_restorable;  // the list is answered at once
    default:
      return false;
  }
}

}  // namespace brisel::runner::link
