#include "runner/requests/kill.hpp"

#include <boost/asio/this_coro.hpp>

#include "runner/link/replies.hpp"
#include "runtime/log.hpp"
#include "runtime/supervised.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;

asio::awaitable<std::optional<std::string>> kill_session(SessionTable& table, std::string id, KillHooks hooks,
                                                         runtime::Clock& clock) {
  bool restarting = false;
  SessionRef s = table.with_lock([&](const auto& map) -> SessionRef {
    auto it = map.find(id);
    if (it == map.end()) return nullptr;
    restarting = hooks.restarting && hooks.restarting(*it->second);
    return restarting ? nullptr : it->second;
  });
  if (s) table.erase(id);  // out of the table before it is stopped
  if (restarting) co_return std::string(link::kBeingRestarted);
  if (s) {
    if (hooks.ending_add) hooks.ending_add(s);
    co_await s->stop();
    runtime::spawn_supervised(co_await asio::this_coro::executor, "kill clean-up", kill_cleanup(s, hooks, clock));
  }
  if (hooks.remove_transfer_folders) hooks.remove_transfer_folders(id);
  co_return std::nullopt;
}

asio::awaitable<void> kill_cleanup(SessionRef s, KillHooks hooks, runtime::Clock& clock) {
  auto deadline = clock.now() + kKillCleanup;
  while (!s->exited() && clock.now() < deadline) co_await clock.sleep_for(kKillPoll);
  if (!s->exited()) {
    log::warn("brisel_runner::ws::conn", "a killed session did not end in time; its process is ended",
              {log::text("session", s->id())});
    s->end_process();
  }
  if (hooks.save_ended) hooks.save_ended();
  if (hooks.ending_remove) hooks.ending_remove(s->id());
}

}  // namespace brisel::runner::requests
