#include "hub/engine/upstream.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "hub/engine/version.hpp"
#include "runtime/log.hpp"
#include "runtime/supervised.hpp"

namespace brisel::hub {

namespace asio = boost::asio;

namespace {
constexpr std::string_view kPoolTarget = "brisel_hub_engine::upstream::pool";
constexpr std::string_view kConnTarget = "brisel_hub_engine::upstream::conn";

// What the writer and the reader of one link share.
struct LinkShared {
  std::shared_ptr<runner::link::FrameLink> frames;
  std::shared_ptr<runtime::Watch<bool>> close;
  std::mutex mu;
  std::optional<std::string> writer_end;  // the writer's reason, once it ended
};

asio::awaitable<void> writer_task(std::shared_ptr<LinkShared> sh, std::shared_ptr<FrameQueue> queue) {
  std::string reason = "write half closed";
  for (;;) {
    // The hub's close also closes the queue, so this wait ends either way.
    auto frame = co_await queue->recv();
    if (sh->close->get()) {
      reason = "closed by the hub";
      break;
    }
    if (!frame) break;
    auto msg = runner::link::Message::binary(std::move(*frame));
    bool sent = co_await sh->frames->send(std::move(msg));
    if (!sent) {
      reason = "write failed";
      break;
    }
  }
  queue->close();
  {
    std::lock_guard lk(sh->mu);
    sh->writer_end = reason;
  }
  // Ends the reader's wait for the next message.
  sh->frames->abort();
}

struct LinkGuard {
  std::string runner;
  std::shared_ptr<std::atomic<bool>> alive;
  std::shared_ptr<RunnerLink> link;
  std::uint64_t generation = 0;
  std::shared_ptr<runtime::Watch<bool>> close;
  LinkContext ctx;

  ~LinkGuard() {
    alive->store(false);
    replies::fail_link_pending(*link);
    if (ctx.fanout->end_runner_link(runner, generation) && ctx.on_runner_gone)
      ctx.on_runner_gone(runner, ctx.known && ctx.known->contains(runner));
    log::info(kConnTarget, "upstream connection closed", {log::text("runner", runner)});
    // Stops the link's expiry timer; nothing is written on a dead link.
    close->set(true);
  }
};

asio::awaitable<void> reader_task(std::shared_ptr<LinkShared> sh, std::shared_ptr<RunnerLink> link,
                                  std::shared_ptr<LinkGuard> guard) {
  for (;;) {
    if (sh->close->get()) break;
    auto msg = co_await sh->frames->receive();
    if (!msg) break;
    if (msg->kind == runner::link::MessageKind::Binary)
      replies::on_runner_frame(*link, msg->bytes);
    else
      replies::expire_pending(*link);
  }
  std::optional<std::string> writer_end;
  {
    std::lock_guard lk(sh->mu);
    writer_end = sh->writer_end;
  }
  if (sh->close->get())
    log::info(kConnTarget, "upstream closed by the hub", {log::text("runner", link->runner_id)});
  else if (writer_end)
    log::info(kConnTarget, "upstream writer ended — closing the connection so clients learn",
              {log::text("runner", link->runner_id), log::text("reason", *writer_end)});
  sh->frames->abort();
  guard.reset();  // the teardown runs here, once
}

// Sweeps the link's waiting requests on its own, so that the answer limit
// holds on a link that carries no traffic.
asio::awaitable<void> expiry_timer(std::shared_ptr<RunnerLink> link, std::shared_ptr<std::atomic<bool>> alive,
                                   std::shared_ptr<runtime::Watch<bool>> stop) {
  using namespace asio::experimental::awaitable_operators;
  auto seen = stop->version();
  while (alive->load() && !stop->get()) {
    auto sleep = link->clock.sleep_for(link->sweep_every);
    auto changed = stop->changed(seen);
    auto which = co_await (std::move(sleep) || std::move(changed));
    if (which.index() == 1) {
      seen = std::get<1>(which);
      continue;
    }
    if (!alive->load()) break;
    replies::expire_pending(*link);
  }
}

}  // namespace

void RunnerConn::close_link() const {
  close->set(true);
  outbound->queue().close();
}

std::optional<RunnerConn> UpstreamPool::get_or_dial(const std::string& runner_id) {
  std::lock_guard lk(mu_);
  auto it = conns_.find(runner_id);
  if (it == conns_.end() || !it->second.alive->load()) return std::nullopt;
  return it->second;
}

bool UpstreamPool::is_online(const std::string& runner_id) { return get_or_dial(runner_id).has_value(); }

std::vector<RunnerConn> UpstreamPool::runners() {
  std::vector<RunnerConn> out;
  std::lock_guard lk(mu_);
  for (auto& [id, c] : conns_)
    if (c.alive->load()) out.push_back(c);
  return out;
}

std::uint64_t UpstreamPool::admit(RunnerConn conn, Fanout& fanout) {
  std::optional<RunnerConn> old;
  std::uint64_t gen;
  {
    std::lock_guard lk(mu_);
    gen = fanout.next_generation(conn.runner_id);
    log::info(kPoolTarget, "dial-in runner connected", {log::text("runner", conn.runner_id)});
    auto id = conn.runner_id;
    auto it = conns_.find(id);
    if (it != conns_.end()) old = std::move(it->second);
    conns_[id] = std::move(conn);
  }
  if (old) old->close_link();
  return gen;
}

void UpstreamPool::close_all() {
  std::map<std::string, RunnerConn, std::less<>> all;
  {
    std::lock_guard lk(mu_);
    all.swap(conns_);
  }
  for (auto& [id, c] : all) c.close_link();
}

RunnerConn link_in_process_runner(const LinkContext& ctx, std::shared_ptr<runner::link::FrameLink> frames,
                                  std::string runner_id, std::string name) {
  auto queue = std::make_shared<FrameQueue>(kLegQueueLen);
  auto sh = std::make_shared<LinkShared>();
  sh->frames = std::move(frames);
  sh->close = std::make_shared<runtime::Watch<bool>>(false);

  RunnerConn conn;
  conn.runner_id = runner_id;
  conn.version = std::string(kLocalRunnerVersion);
  conn.name = std::make_shared<RunnerNameCell>(std::move(name));
  conn.outbound = std::make_shared<OutboundShare>(queue);
  conn.alive = std::make_shared<std::atomic<bool>>(true);
  conn.close = sh->close;
  conn.in_process = true;
  runtime::spawn_supervised(ctx.ex, "hub upstream writer", writer_task(sh, queue));
  conn.link = std::make_shared<RunnerLink>(runner_id, ctx.fanout, *ctx.clock, ctx.ex, conn.outbound);
  conn.link->set_name_hook([cell = conn.name](const std::string& n) { cell->set(n); });

  auto gen = ctx.pool->admit(conn, *ctx.fanout);
  if (ctx.known) ctx.known->record(KnownRunner{runner_id, {}, conn.version, conn.name->current_name()});

  auto guard = std::make_shared<LinkGuard>();
  guard->runner = runner_id;
  guard->alive = conn.alive;
  guard->link = conn.link;
  guard->generation = gen;
  guard->close = sh->close;
  guard->ctx = ctx;
  runtime::spawn_supervised(ctx.ex, "hub upstream reader", reader_task(sh, conn.link, std::move(guard)));
  runtime::spawn_supervised(ctx.ex, "hub upstream expiry", expiry_timer(conn.link, conn.alive, sh->close));
  return conn;
}

}  // namespace brisel::hub
