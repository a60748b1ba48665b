#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <map>
#include <thread>

#include "runner/link/frames.hpp"
#include "runner/link/hub_driver.hpp"
#include "runner/link/start_queue.hpp"
#include "gates.hpp"
#include "testkit/testkit.hpp"

namespace asio = boost::asio;
using namespace brisel::runner::link;
using brisel::testkit::wait_until;

namespace {

// Each start waits until the test lets it go; spawns then wait their turn.
class GatedRunner : public StartRunner, public brisel::runner::link::testing::Gates {
 public:
  asio::awaitable<void> run(const RawRequest& req, std::optional<StartTicket> ticket) override {
    auto g = gate(req.id);
    note("begin " + std::to_string(req.id));
    co_await g->recv();
    if (ticket) co_await wait_turn(*ticket);
    if (req.id == 99) throw std::runtime_error("boom");
    note("end " + std::to_string(req.id));
  }
};

struct Fixture {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::shared_ptr<StartQueue> queue = std::make_shared<StartQueue>(kStartQueueLen);
  std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<GatedRunner> runner = std::make_shared<GatedRunner>();
  std::shared_ptr<Outbound> out = std::make_shared<Outbound>(256);
  std::shared_ptr<StartingSessions> starting = StartingSessions::create();
  std::atomic<bool> task_done{false};
  std::thread th;

  Fixture() {
    asio::co_spawn(io, queue_task(queue, gone, runner, out), [this](std::exception_ptr) { task_done = true; });
    th = std::thread([this] { io.run(); });
  }
  ~Fixture() {
    queue->close();
    work.reset();
    io.stop();
    th.join();
  }
  void put(std::string_view op, std::uint64_t id) {
    std::string body = "{\"op\":\"" + std::string(op) + "\",\"id\":" + std::to_string(id) + "}";
    ASSERT_FALSE(queue->try_send(QueuedStart(starting, *read_request_envelope(body))));
  }
};

}  // namespace

TEST(StartQueue, FourSpawnsSideBySideRepliesInRequestOrder) {
  Fixture f;
  for (std::uint64_t id = 1; id <= 5; ++id) f.put("spawn", id);
  ASSERT_TRUE(wait_until([&] { return f.runner->has("begin 4"); }));
  EXPECT_FALSE(f.runner->has("begin 5"));
  f.runner->let_go(2);  // the second comes up first, but waits for the first
  f.runner->let_go(3);
  f.runner->let_go(1);
  ASSERT_TRUE(wait_until([&] { return f.runner->has("begin 5"); }));
  f.runner->let_go(5);
  f.runner->let_go(4);
  ASSERT_TRUE(wait_until([&] { return f.runner->has("end 5"); }));
  auto log = f.runner->log();
  std::vector<std::string> ends;
  for (auto& l : log)
    if (l.rfind("end", 0) == 0) ends.push_back(l);
  EXPECT_EQ(ends, (std::vector<std::string>{"end 1", "end 2", "end 3", "end 4", "end 5"}));
}

TEST(StartQueue, OtherStartsRunAloneAfterTheSpawnsBeforeThem) {
  Fixture f;
  f.put("spawn", 1);
  f.put("spawn", 2);
  f.put("resume", 3);
  f.put("spawn", 4);
  ASSERT_TRUE(wait_until([&] { return f.runner->has("begin 2"); }));
  f.runner->let_go(1);
  ASSERT_TRUE(wait_until([&] { return f.runner->has("end 1"); }));
  EXPECT_FALSE(f.runner->has("begin 3"));
  f.runner->let_go(2);
  ASSERT_TRUE(wait_until([&] { return f.runner->has("begin 3"); }));
  EXPECT_FALSE(f.runner->has("begin 4"));
  f.runner->let_go(3);
  ASSERT_TRUE(wait_until([&] { return f.runner->has("begin 4"); }));
  f.runner->let_go(4);
  ASSERT_TRUE(wait_until([&] { return f.runner->has("end 4"); }));
}

TEST(StartQueue, AFailedStartIsAnsweredAndTheNextRuns) {
  Fixture f;
  f.put("resume", 99);
  f.put("resume", 7);
  f.runner->let_go(99);
  f.runner->let_go(7);
  ASSERT_TRUE(wait_until([&] { return f.runner->has("end 7"); }));
  auto m = f.out->try_recv();
  ASSERT_TRUE(m);
  auto v = view_frame(m->bytes);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->id, 99u);
  EXPECT_EQ(member_of(v->json, "message"), "the runner failed while starting this session");
}

TEST(StartQueue, ABrokenOffConnectionDropsWaitingStarts) {
  brisel::testkit::LogCapture logs("info");
  Fixture f;
  f.put("spawn", 1);
  f.put("fork", 2);
  f.put("spawn", 3);
  // The fork is waiting for the spawn once it has left the queue. The task
  // goes on with it in a handler posted after the one that took it, so the
  // break-off is posted twice: it lands after that handler, never between
  // taking the fork and looking at the flag.
  ASSERT_TRUE(wait_until([&] { return f.runner->has("begin 1") && f.queue->size() == 1; }));
  asio::post(f.io, [&f] {
    asio::post(f.io, [&f] {
      f.gone->store(true);
      f.queue->close();
      f.runner->let_go(1);
    });
  });
  ASSERT_TRUE(wait_until([&] { return f.task_done.load(); }));
  EXPECT_TRUE(f.runner->has("end 1"));
  EXPECT_FALSE(f.runner->has("begin 2"));
  EXPECT_FALSE(f.runner->has("begin 3"));
  EXPECT_EQ(logs.count("a start dropped: its connection broke off while it waited for the new sessions before it"), 1u);
  EXPECT_EQ(logs.count("a start dropped: its connection broke off before it began"), 1u);
  EXPECT_FALSE(f.out->try_recv());  // no reply attempted for dropped starts
}

TEST(StartQueue, TicketsFinishInOrderWhateverOrderStartsEnd) {
  auto seq = StartTickets::create();
  auto t0 = std::make_optional(seq->take_ticket());
  auto t1 = std::make_optional(seq->take_ticket());
  auto t2 = std::make_optional(seq->take_ticket());
  EXPECT_EQ(t2->number(), 2u);
  t2.reset();
  EXPECT_EQ(seq->first_unfinished(), 0u);
  t0.reset();
  EXPECT_EQ(seq->first_unfinished(), 1u);
  t1.reset();
  EXPECT_EQ(seq->first_unfinished(), 3u);
}

// Start times in ticket order: strictly increasing, but never more than
// five seconds ahead of a session's own start.
TEST(StartQueue, StartTimesRiseInRequestOrder) {
  struct Step {
    std::int64_t own;
    std::int64_t given;
  };
  auto seq = StartTickets::create();
  const std::vector<Step> steps = {
      {100'000, 100'000},  // the first keeps its own time
      {100'000, 100'001},  // the same millisecond: one more
      {98'000, 100'002},   // two seconds before the last: the last plus one
      {90'000, 95'000},    // ten seconds before: its own plus five seconds
      {100'003, 100'003},  // the last given is still 100'002
      {200'000, 200'000},
  };
  for (const auto& s : steps) EXPECT_EQ(seq->order_start_ms(s.own), s.given) << s.own;
}
