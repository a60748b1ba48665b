#include "runner/pty/bounded_check.hpp"

#include "runner/fscall/bounded.hpp"
#include "runner/pty/program_search.hpp"

namespace brisel::runner::pty::spawn_resolve {

std::optional<std::string> missing_program(const std::vector<SessionType>& types, const std::string& type_id) {
  for (auto& t : types) {
    if (t.id != type_id || !t.enabled) continue;
    if (find_program_in_dirs(t.program, t.env)) return t.program;
    return std::nullopt;
  }
  return std::nullopt;
}

boost::asio::awaitable<std::optional<std::string>> resolve_bounded(runtime::Clock& clock,
                                                                   std::vector<SessionType> types,
                                                                   std::string type_id) {
  auto r = co_await fscall::run_keys(clock, {}, std::chrono::seconds(10), nullptr,
                                     [types = std::move(types), type_id = std::move(type_id)] {
                                       return missing_program(types, type_id);
                                     });
  if (!r.done() || !r.value) co_return std::nullopt;
  co_return *r.value;
}

}  // namespace brisel::runner::pty::spawn_resolve
