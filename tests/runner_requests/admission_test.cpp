#include <gtest/gtest.h>

#include "runner/requests/admission.hpp"
#include "runner_state/fakes.hpp"

using namespace brisel;
using namespace brisel::runner::requests;
using brisel::test::FakeSession;

namespace {

struct Gate {
  std::mutex mu;
  std::uint64_t in_flight = 0;
  bool stopping = false;
};

struct World {
  runtime::VirtualClock clock;
  boost::asio::io_context io;
  runner::SessionTable table;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::mutex start_lock;
  bool updating = false;
  Admission<Gate> admission() {
    return Admission<Gate>{table, gate, start_lock, [this] { return updating; }, clock};
  }
};

}  // namespace

TEST(StartGate, CountsStartsAndRefusesOnceStopping) {
  auto gate = std::make_shared<Gate>();
  auto a = begin_start(gate);
  auto b = begin_start(gate);
  EXPECT_EQ(gate->in_flight, 2u);
  a.reset();
  EXPECT_EQ(gate->in_flight, 1u);
  gate->stopping = true;
  EXPECT_FALSE(begin_start(gate));
  EXPECT_EQ(gate->in_flight, 1u);
  b.reset();
  EXPECT_EQ(gate->in_flight, 0u);
}

TEST(Admission, AdmittedSessionsJoinTheTable) {
  World w;
  for (const char* id : {"s1", "s2"}) {
    auto s = std::make_shared<FakeSession>(w.clock, id, "bash", FakeSession::Mode::Polite);
    auto r = test::drive(w.io, w.clock, admit_start(w.admission(), *begin_start(w.gate), s)).first;
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, id);
  }
  EXPECT_EQ(w.table.size(), 2u);
  EXPECT_EQ(w.gate->in_flight, 0u);
}

TEST(Admission, ARefusedStartEndsItsProgramAndLeavesTheTableAlone) {
  struct Case {
    bool stopping, updating;
    FakeSession::Mode mode;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {true, false, FakeSession::Mode::Polite, "the runner is stopping, so the session it was starting was ended"},
           {false, true, FakeSession::Mode::Stubborn, "the runner is being updated right now — try again in a moment"},
           {true, true, FakeSession::Mode::Polite, "the runner is stopping, so the session it was starting was ended"},
       }) {
    World w;
    auto token = begin_start(w.gate);
    ASSERT_TRUE(token);
    w.gate->stopping = c.stopping;
    w.updating = c.updating;
    auto s = std::make_shared<FakeSession>(w.clock, "s1", "bash", c.mode);
    auto r = test::drive(w.io, w.clock, admit_start(w.admission(), std::move(*token), s)).first;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
    EXPECT_EQ(w.table.size(), 0u);
    EXPECT_TRUE(s->exited());  // never left running outside the table
    EXPECT_GE(s->kills, 1);
    EXPECT_EQ(w.gate->in_flight, 0u);
    EXPECT_EQ(runner::link::refusal_code_of(r.error()), c.stopping ? std::optional<std::string_view>("machine_stopping")
                                                             : std::nullopt);
  }
}
