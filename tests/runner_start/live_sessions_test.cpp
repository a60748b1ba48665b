// The runner's list of live sessions: start order, look-up by id, and a
// removal that never drops a session whose program still runs.
#include <gtest/gtest.h>

#include "runner/start/live_session.hpp"
#include "runtime/clock.hpp"
#include "start_rig.hpp"

using namespace brisel;
using namespace brisel::runner;

namespace {

// A handle without a task: its cells are set by the test.
struct Entry {
  std::shared_ptr<session::SessionCells> cells;
  LiveRef live;
};

Entry entry(std::uint8_t n) {
  auto cells = std::make_shared<session::SessionCells>(runtime::system_clock());
  auto sender = std::make_shared<session::CommandSender>(session::CommandQueue(4));
  session::SessionHandle h(test::session_id(n), cells, sender);
  return {cells, std::make_shared<LiveSession>(std::move(h), StartStore{})};
}

std::vector<std::string> ids(const LiveSessions& list) {
  std::vector<std::string> out;
  for (auto& s : list.list()) out.push_back(s->id());
  return out;
}

}  // namespace

TEST(LiveSessions, KeepStartOrderFindByIdAndRemoveOnlyWhatHasEnded) {
  LiveSessions list;
  auto a = entry(1), b = entry(2), b2 = entry(2), c = entry(3);
  for (auto* e : {&a, &b, &c, &b2}) list.add(e->live);
  EXPECT_EQ(ids(list), (std::vector<std::string>{test::id_text(1), test::id_text(2), test::id_text(3), test::id_text(2)}));
  EXPECT_EQ(list.find(test::id_text(3)), c.live);
  EXPECT_EQ(list.find(test::id_text(2)), b2.live);  // the latest of the same id
  EXPECT_EQ(list.find(test::id_text(9)), nullptr);

  // Still running: both entries of id 2 stay reachable.
  EXPECT_EQ(list.remove(test::id_text(2)), 2u);
  EXPECT_EQ(list.list().size(), 4u);

  // One ended: only it leaves; the running one stays, the others keep order.
  b.cells->ended.store(true);
  EXPECT_EQ(list.remove(test::id_text(2)), 1u);
  EXPECT_EQ(ids(list), (std::vector<std::string>{test::id_text(1), test::id_text(3), test::id_text(2)}));
  EXPECT_EQ(list.find(test::id_text(2)), b2.live);

  b2.cells->ended.store(true);
  EXPECT_EQ(list.remove(test::id_text(2)), 0u);
  EXPECT_EQ(ids(list), (std::vector<std::string>{test::id_text(1), test::id_text(3)}));
  EXPECT_EQ(list.remove(test::id_text(9)), 0u);
  EXPECT_EQ(list.list().size(), 2u);
}

TEST(LiveSessions, AStartLeaseStaysBusyUntilTheSessionEndsOrGoes) {
  auto lease = std::make_shared<FolderLease>();
  auto cells = std::make_shared<session::SessionCells>(runtime::system_clock());
  {
    StartStore st;
    st.lease = lease;
    session::SessionHandle h(test::session_id(4), cells,
                             std::make_shared<session::CommandSender>(session::CommandQueue(4)));
    auto live = std::make_shared<LiveSession>(std::move(h), std::move(st));
    EXPECT_TRUE(lease->filled());
    EXPECT_TRUE(lease->busy());
    cells->ended.store(true);
    EXPECT_FALSE(lease->busy());
    cells->ended.store(false);
    EXPECT_TRUE(lease->busy());
  }
  // Every copy of the session gone: the lease no longer holds the folder,
  // and it never kept the session's command queue open.
  EXPECT_FALSE(lease->busy());
}

// After the agent monitor followed the session to another conversation, the
// session shows that one, and its record in the list of open sessions (by
// which a later life takes it up) names it too.
TEST(LiveSessions, AFollowedConversationReplacesTheOneItStartedWith) {
  StartStore st;
  st.origin.prior = "c1";
  session::SessionHandle h(test::session_id(5), std::make_shared<session::SessionCells>(runtime::system_clock()),
                           std::make_shared<session::CommandSender>(session::CommandQueue(4)));
  LiveSession live(std::move(h), std::move(st));
  EXPECT_EQ(live.prior(), std::optional<std::string>("c1"));
  EXPECT_EQ(live.facts().record.prior, "c1");
  live.follow_conversation("c2");
  EXPECT_EQ(live.prior(), std::optional<std::string>("c2"));
  EXPECT_EQ(live.facts().record.prior, "c2");
  EXPECT_TRUE(live.facts().has_prior);
  EXPECT_EQ(live.stored().origin.prior, std::optional<std::string>("c1")) << "what the start resolved stays";
}
