#include <gtest/gtest.h>

#include "pty_handlers.hpp"

using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;
using brisel::testkit::wait_until;

// bash in a pty behind the in-memory link and the runner's connection:
// typing reaches bash and the echo comes back as output frames, a resize
// reaches the pty, and a closed link leaves bash running for the next one.
TEST(LinkWithBash, TypeResizeLeaveAndComeBack) {
  PtyRunner runner;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);

  runner(hub->request(req_json("spawn", 1)));
  auto spawned = runner(hub->reply(1));
  ASSERT_TRUE(spawned);
  ASSERT_EQ(spawned->name, "spawned");
  auto sid_text = member_of(spawned->json, "session_id");
  ASSERT_TRUE(sid_text);
  Uuid sid = *parse_uuid(*sid_text);

  // input for a session this connection has no view of goes nowhere
  runner(hub->input(sid, "echo un''seen\r"));
  runner(hub->request(req_json("attach", 2, sid_member(sid))));
  auto attached = runner(hub->reply(2));
  ASSERT_TRUE(attached);
  EXPECT_EQ(attached->name, "attached");

  runner(hub->input(sid, "echo he''llo\r"));
  auto out = runner(hub->output_until(sid, "hello"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->find("unseen"), std::string::npos);

  runner(hub->resize("{\"session_id\":\"" + *sid_text + "\",\"cols\":100,\"rows\":30}"));
  runner(hub->input(sid, "stty size\r"));
  EXPECT_TRUE(runner(hub->output_until(sid, "30 100")));

  hub->close();
  ASSERT_TRUE(wait_until([&] { return ended->load(); }));
  auto view = runner.handlers->view(sid);
  // The detach travels through the session's own order lane, which may
  // finish after the connection itself has ended.
  EXPECT_TRUE(wait_until([&] { return view->detaches.load() == 1; }));
  EXPECT_FALSE(view->ended());

  auto ended2 = std::make_shared<std::atomic<bool>>(false);
  auto hub2 = runner.connect(ended2);
  runner(hub2->request(req_json("attach", 1, sid_member(sid))));
  ASSERT_TRUE(runner(hub2->reply(1)));
  runner(hub2->input(sid, "echo ag''ain\r"));
  EXPECT_TRUE(runner(hub2->output_until(sid, "again")));
  hub2->drop();
  ASSERT_TRUE(wait_until([&] { return ended2->load(); }));
}
