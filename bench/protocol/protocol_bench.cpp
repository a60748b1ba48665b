// Writing the replies and events a runner sends most: the session list a
// page asks for on every change, and the per-session events.
#include <benchmark/benchmark.h>

#include <string>

#include "protocol/events.hpp"
#include "protocol/replies.hpp"

namespace {

using namespace brisel::protocol;

Reply sessions_reply(int n) {
  reply::Sessions r;
  r.id = 42;
  for (int i = 0; i < n; ++i) {
    SessionInfo s;
    s.session_id.bytes[15] = static_cast<std::uint8_t>(i);
    s.cwd = "/home/user/projects/service-" + std::to_string(i);
    s.title = "Refactor the \"parser\" module\tand tests";
    s.session_name = "session " + std::to_string(i);
    s.state = SessionState::waiting;
    s.base_seq = 1000;
    s.next_seq = 250000;
    s.owned = true;
    s.session_type = "claude";
    s.last_prompt = "please look at the failing test in parser_test.cpp and fix the cause";
    s.agent_uuid = "0b7c1f3e-5a1d-4a51-9d7e-2f6c0b0e9a11";
    s.target = "local";
    s.screen.emplace(i);
    s.mail = true;
    s.started_ms = 1700000000000 + i;
    r.sessions.push_back(std::move(s));
  }
  r.host_keys.push_back({"user@host", "SHA256:abcdef", "host", 1700000000000});
  return r;
}

void BM_WriteSessionsReply100(benchmark::State& state) {
  const Reply r = sessions_reply(100);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = write_reply(r);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteSessionsReply100);

void BM_WriteStatusEvent(benchmark::State& state) {
  Event e = event::Status{{}, SessionState::working, std::nullopt, false};
  for (auto _ : state) {
    std::string text = write_event(e);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteStatusEvent);

}  // namespace
