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

namespace {

// The work handed to the worker thread (a named type: g++ 12 mishandles
// lambdas that capture a coroutine's parameters).
struct MissingProgram {
  std::vector<SessionType> types;
  std::string type_id;
  std::optional<std::string> operator()() const { return missing_program(types, type_id); }
};

boost::asio::awaitable<std::optional<std::string>> answer_of(
    boost::asio::awaitable<fscall::Bounded<std::optional<std::string>>> call) {
  auto r = co_await std::move(call);
  if (!r.done() || !r.value) co_return std::nullopt;
  co_return *r.value;
}

}  // namespace

boost::asio::awaitable<std::optional<std::string>> resolve_bounded(runtime::Clock& clock,
                                                                   std::vector<SessionType> types,
                                                                   std::string type_id) {
  return answer_of(fscall::run_keys(clock, {}, std::chrono::seconds(10), nullptr,
                                    MissingProgram{std::move(types), std::move(type_id)}));
}

}  // namespace brisel::runner::pty::spawn_resolve
