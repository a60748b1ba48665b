#include <gtest/gtest.h>

#include "runner/link/held_requests.hpp"
#include "runner/link/request_ops.hpp"

using namespace brisel::runner::link;

namespace {

const std::string kA = "0190f1e2-aaaa-7bbb-8ccc-000000000001";
const std::string kB = "0190f1e2-aaaa-7bbb-8ccc-000000000002";
Uuid id_of(const std::string& t) { return *parse_uuid(t); }

RawRequest req(std::string_view op, std::uint64_t id, std::string extra = "") {
  std::string body = "{\"op\":\"" + std::string(op) + "\",\"id\":" + std::to_string(id) + extra + "}";
  return *read_request_envelope(body);
}
RawRequest for_session(std::string_view op, std::uint64_t id, const std::string& sid) {
  return req(op, id, ",\"session_id\":\"" + sid + "\"");
}

}  // namespace

TEST(HeldRequests, ClaimsFollowTheStartRequest) {
  EXPECT_EQ(claimed_ids(for_session("resume_session", 1, kA)), std::vector<Uuid>{id_of(kA)});
  EXPECT_EQ(claimed_ids(for_session("restore_session", 1, kA)), std::vector<Uuid>{id_of(kA)});
  EXPECT_EQ(claimed_ids(req("restore_sessions", 1, ",\"session_ids\":[\"" + kA + "\",\"" + kB + "\"]")),
            (std::vector<Uuid>{id_of(kA), id_of(kB)}));
  EXPECT_TRUE(claimed_ids(for_session("spawn", 1, kA)).empty());
  EXPECT_TRUE(claimed_ids(for_session("grab", 1, kA)).empty());
}

TEST(HeldRequests, HeldUntilTheLastClaimingStartIsDoneInArrivalOrder) {
  auto starting = StartingSessions::create();
  HeldRequests held;
  // nothing claimed: requests pass at once, even ones naming a session
  EXPECT_TRUE(hold_back(held, *starting, for_session("kill", 1, kA)));

  auto s1 = std::make_optional<QueuedStart>(starting, for_session("resume_session", 10, kA));
  auto s2 = std::make_optional<QueuedStart>(starting, for_session("restore_session", 11, kA));
  EXPECT_TRUE(starting->contains(id_of(kA)));
  EXPECT_FALSE(hold_back(held, *starting, for_session("attach", 2, kA)));
  EXPECT_FALSE(hold_back(held, *starting, for_session("kill", 3, kA)));
  EXPECT_TRUE(hold_back(held, *starting, for_session("kill", 4, kB)));  // another session passes
  EXPECT_TRUE(hold_back(held, *starting, req("list", 5)));              // no session_id: never held
  EXPECT_EQ(held.total, 2u);

  s1.reset();  // first start done: the other still claims the session
  auto released = starting->released().try_recv();
  ASSERT_TRUE(released);
  EXPECT_FALSE(release_held(held, *released, *starting));
  EXPECT_EQ(held.total, 2u);
  // held requests keep their order: a newcomer for that session waits too
  EXPECT_FALSE(hold_back(held, *starting, for_session("detach", 6, kA)));

  s2.reset();
  released = starting->released().try_recv();
  ASSERT_TRUE(released);
  EXPECT_FALSE(starting->contains(id_of(kA)));
  // released, but not yet handed back: still held behind the others
  EXPECT_FALSE(hold_back(held, *starting, for_session("seen", 7, kA)));
  auto list = release_held(held, *released, *starting);
  ASSERT_TRUE(list);
  std::vector<std::uint64_t> ids;
  for (const auto& r : *list) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 3, 6, 7}));
  EXPECT_EQ(held.total, 0u);
  EXPECT_TRUE(hold_back(held, *starting, for_session("kill", 8, kA)));
}

TEST(HeldRequests, MovedStartReleasesOnce) {
  auto starting = StartingSessions::create();
  {
    QueuedStart a(starting, for_session("resume_session", 1, kA));
    QueuedStart b(std::move(a));
    EXPECT_TRUE(starting->contains(id_of(kA)));
  }
  EXPECT_FALSE(starting->contains(id_of(kA)));
  EXPECT_TRUE(starting->released().try_recv());
  EXPECT_FALSE(starting->released().try_recv());
}
