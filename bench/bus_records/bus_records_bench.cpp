// Writing the bus snapshot, which the bus does after every change, and the
// "bus" answer that carries the snapshot and the history of messages.
#include <benchmark/benchmark.h>

// The records below are written with designated initializers that leave
// members at their defaults on purpose; g++ 12 flags each of them.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <string>

#include "protocol/bus_records.hpp"

namespace {

using namespace brisel::protocol;

BusState snapshot(std::size_t mailboxes) {
  BusState s;
  s.queue_max = 50;
  for (std::size_t i = 0; i < mailboxes; ++i) {
    BusMailbox m;
    m.id = "mb-" + std::to_string(1000 + i);
    m.name = "session \"" + std::to_string(i) + "\"";
    m.kind = "claude";
    m.session_id = *brisel::wire::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
    m.online = i % 3 != 0;
    if (!m.online) {
      m.offline_since_ms = 1'700'000'000'000 + i;
      m.expires_at_ms = 1'700'086'400'000 + i;
    }
    m.queued = static_cast<std::uint32_t>(i % 5);
    m.stones.push_back(BusStone{"pv-mail", "allow", std::nullopt});
    s.mailboxes.push_back(std::move(m));
  }
  for (int i = 0; i < 3; ++i) {
    BusAsk a;
    a.ask_id = "ask-" + std::to_string(i);
    a.from = "mb-1001";
    a.from_name = "session 1";
    a.at_ms = 1'700'000'000'000;
    a.expires_at_ms = 1'700'000'300'000;
    a.kind = bus_ask_kind::Message{.to = "mb-1002", .to_name = "session 2", .text = "please look at the build"};
    s.asks.push_back(std::move(a));
  }
  s.providers.push_back(BusProvider{.id = "pv-mail", .name = "mail", .max_per_hour = 60, .connected = true});
  s.programs.push_back(BusProgram{.name = "mail",
                                  .providers = {"pv-mail"},
                                  .state = BusProgramState::running,
                                  .since_ms = 1'700'000'000'000,
                                  .stone_id = "acme/mail",
                                  .version = "1.2.0",
                                  .channel = StoneChannel::prod});
  return s;
}

std::vector<BusMessage> history(std::size_t n) {
  std::vector<BusMessage> out;
  for (std::size_t i = 0; i < n; ++i) {
    BusMessage m;
    m.msg_id = "msg-" + std::to_string(i);
    m.at_ms = 1'700'000'000'000 + i;
    m.from = "mb-1001";
    m.from_name = "session 1";
    m.to = "mb-1002";
    m.to_name = "session 2";
    m.text = "the tests pass now; line " + std::to_string(i) + "\nnext step?";
    m.status = bus_message_status::Delivered{};
    out.push_back(std::move(m));
  }
  return out;
}

void BM_WriteSnapshot(benchmark::State& st) {
  const auto s = snapshot(20);
  std::string out;
  for (auto _ : st) {
    out.clear();
    brisel::wire::Writer w(out);
    brisel::wire::write(w, s);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * out.size()));
}
BENCHMARK(BM_WriteSnapshot);

// The snapshot with 200 messages of history, as the "bus" answer holds them.
void BM_WriteSnapshotWithHistory(benchmark::State& st) {
  const auto s = snapshot(20);
  const auto h = history(200);
  std::string out;
  for (auto _ : st) {
    out.clear();
    brisel::wire::Writer w(out);
    w.begin_object();
    w.key("state");
    brisel::wire::write(w, s);
    w.key("history");
    brisel::wire::write(w, h);
    w.end_object();
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * out.size()));
}
BENCHMARK(BM_WriteSnapshotWithHistory);

void BM_ReadSnapshot(benchmark::State& st) {
  const auto text = brisel::wire::to_json(snapshot(20));
  for (auto _ : st) {
    auto r = brisel::wire::read_json<BusState>(text);
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_ReadSnapshot);

}  // namespace
