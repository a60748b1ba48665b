#include "runner/fscall/bounded.hpp"

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <system_error>

#include "runtime/channel.hpp"
#include "runtime/thread.hpp"

namespace brisel::runner::fscall {

CallLimit& process_limit() {
  static CallLimit* limit = new CallLimit(kProcessMaxCalls);  // outlives detached workers
  return *limit;
}

namespace detail {

namespace {
bool take_one(CallLimit& l) {
  if (l.in_flight.fetch_add(1) >= l.max) {
    l.in_flight.fetch_sub(1);
    return false;
  }
  return true;
}
}  // namespace

std::optional<Slots> Slots::take(CallLimit& process, CallLimit* own) {
  if (!take_one(process)) return std::nullopt;
  if (own && !take_one(*own)) {
    process.in_flight.fetch_sub(1);
    return std::nullopt;
  }
  Slots s;
  s.a_ = &process;
  s.b_ = own;
  return s;
}

void Slots::give_back() {
  if (auto a = std::exchange(a_, nullptr)) a->in_flight.fetch_sub(1);
  if (auto b = std::exchange(b_, nullptr)) b->in_flight.fetch_sub(1);
}

bool start_worker(std::function<void()> body) {
  try {
    auto t = runtime::spawn_named_thread(kWorkerThread, std::move(body));
    t.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace detail

bool is_folder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

namespace asio = boost::asio;

asio::awaitable<void> probe_one(runtime::Clock& clock, std::string path, std::chrono::nanoseconds timeout,
                                CallLimit* limit, std::vector<FolderProbe>& out, std::size_t slot,
                                runtime::Channel<int>& finished) {
  // g++ 12 mishandles temporaries (braced lists, lambdas) inside a co_await
  // expression: name them first.
  std::vector<std::string> paths(1, path);
  std::function<bool()> work = [p = path] { return is_folder(p); };
  auto r = co_await run(clock, paths, timeout, limit, std::move(work));
  if (r.done()) out[slot] = *r.value ? FolderProbe::Yes : FolderProbe::No;
  finished.try_send(1);
}

}  // namespace

asio::awaitable<std::vector<FolderProbe>> run_many(runtime::Clock& clock, ProbeBatch req) {
  auto ex = co_await asio::this_coro::executor;
  auto deadline = clock.now() + req.budget;
  std::vector<FolderProbe> out(req.paths.size(), FolderProbe::NoAnswer);
  auto batch = req.batch == 0 ? std::size_t{1} : req.batch;
  std::size_t found = 0;
  for (std::size_t start = 0; start < req.paths.size(); start += batch) {
    auto now = clock.now();
    if (now >= deadline || found >= req.max_found) break;
    auto remaining = deadline - now;
    auto timeout = std::min<std::chrono::nanoseconds>(req.per_call, remaining);
    auto end = std::min(start + batch, req.paths.size());
    // The probes of one batch share `out` and report on `finished`; the path
    // may repeat inside a batch, and its key then queues the second probe.
    runtime::Channel<int> finished(end - start);
    std::size_t launched = 0;
    for (auto i = start; i < end; ++i) {
      const auto& p = req.paths[i];
      if (p.empty()) {
        out[i] = FolderProbe::No;
        continue;
      }
      if (!req.allow_remote && req.is_remote && req.is_remote(p)) continue;
      asio::co_spawn(ex, probe_one(clock, p, timeout, req.limit, out, i, finished), asio::detached);
      ++launched;
    }
    for (std::size_t k = 0; k < launched; ++k) co_await finished.recv();
    for (auto i = start; i < end; ++i) found += out[i] == FolderProbe::Yes;
  }
  co_return out;
}

}  // namespace brisel::runner::fscall
