// Messages per second through a bounded channel: one producer thread using
// the blocking send, one consumer coroutine receiving asynchronously.
#include <benchmark/benchmark.h>

#include <boost/asio.hpp>
#include <thread>

#include "runtime/channel.hpp"

namespace asio = boost::asio;
using brisel::runtime::Channel;

static asio::awaitable<void> drain(Channel<std::uint64_t>& ch, std::uint64_t& sum) {
  while (auto v = co_await ch.recv()) sum += *v;
}

static void BM_ChannelThreadToCoroutine(benchmark::State& state) {
  const std::size_t capacity = static_cast<std::size_t>(state.range(0));
  const int messages = 200000;
  for (auto _ : state) {
    asio::io_context io;
    Channel<std::uint64_t> ch(capacity);
    std::thread producer([&] {
      for (int i = 0; i < messages; ++i) ch.send_blocking(static_cast<std::uint64_t>(i));
      ch.close();
    });
    std::uint64_t sum = 0;
    asio::co_spawn(io, drain(ch, sum), asio::detached);
    io.run();
    producer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * messages);
}
BENCHMARK(BM_ChannelThreadToCoroutine)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);
