#include "ondo/custom_types.hpp"

#include <algorithm>
#include <functional>

#include "runtime/log.hpp"

namespace brisel::ondo {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Steps 6 to 11 of a change, on the blocking pool with the settings lock held.
Status<> write_and_apply(const runner::RunnerState& state, const std::string& id, const CustomType& type) {
  auto& view = *state.settings;
  if (!view.writable()) return err("runner-settings.json is corrupt \u2014 fix or remove it first");
  auto loaded = runner::runner_settings::load();
  if (!loaded.readable) {
    view.set_writable(false);
    return err("runner-settings.json became unreadable");
  }
  auto rec = std::move(loaded.record);
  auto it = std::find_if(rec.session_types.begin(), rec.session_types.end(),
                         [&](const runner::SessionTypeOverlay& o) { return o.id == id; });
  if (it != rec.session_types.end()) {
    it->program = type.program;
    it->args = type.args;
    if (type.label) it->label = type.label;
    it->enabled = true;
  } else {
    runner::SessionTypeOverlay added;
    added.id = id;
    added.label = type.label;
    added.program = type.program;
    added.args = type.args;
    added.enabled = true;
    rec.session_types.push_back(std::move(added));
  }
  rec.version = view.version() + 1;
  if (auto saved = runner::runner_settings::save(rec); !saved) return err(saved.error());
  const auto& base = view.base();
  auto eff = runner::runner_settings::session_type_list(base.session_types, base.roots, base.default_cwd, rec, {},
                                                        state.roots_check);
  for (const auto& w : eff.roots.warnings) log::warn(runner::runner_state::kLogTarget, w);
  state.session_types->store(std::move(eff.session_types));
  state.browse->store(std::move(eff.roots));
  view.apply(rec);
  return Ok{};
}

}  // namespace

Result<std::string> custom_type_id(std::string_view id) {
  auto t = trimmed(id);
  if (t.empty() || !std::all_of(t.begin(), t.end(), id_char)) {
    return err("invalid session type id (allowed: A-Za-z0-9_-)");
  }
  if (t == "tail" || t == "watch") return err("session type id '" + std::string(t) + "' is a built-in file type");
  return std::string(t);
}

boost::asio::awaitable<Status<>> add_custom_type(runner::RunnerState state, CustomType type) {
  auto id = custom_type_id(type.id);
  if (!id) co_return err(id.error());
  if (trimmed(type.program).empty()) co_return err("program path must not be empty");

  auto& lock = state.settings->write_lock();
  auto locked = lock.lock();
  co_await std::move(locked);
  std::function<Status<>()> job = [state, id = *id, type = std::move(type)] {
    return write_and_apply(state, id, type);
  };
  std::optional<Status<>> out;
  try {
    auto running = state.pool->run(std::move(job));
    out.emplace(co_await std::move(running));
  } catch (...) {
    lock.unlock();
    throw;
  }
  lock.unlock();
  if (*out) state.settings->changed().send(0);
  co_return std::move(*out);
}

}  // namespace brisel::ondo
