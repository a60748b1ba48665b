#include <gtest/gtest.h>
#include <unistd.h>

#include "runtime/clock.hpp"
#include "session_rig.hpp"

using namespace brisel::runner::session;
using namespace brisel::runner::session::testing;
using namespace std::chrono_literals;

namespace {

struct FakeUpload : UploadRecord {
  bool answer = true;
  int asked = 0;
  bool cancel() override {
    ++asked;
    return answer;
  }
};

}  // namespace

TEST(SessionHandle, AttentionDetailOnlyWhileItsStampIsTheUnreadMark) {
  struct Case {
    std::uint64_t stamp, unread_since;
    bool shown;
  };
  for (auto c : {Case{500, 500, true}, Case{500, 600, false}, Case{0, 0, false}, Case{500, 0, false}}) {
    Rig r;
    r.h->set_attention_detail(AttentionDetail{c.stamp, "question", "2", "which file?"});
    r.h->cells().unread_since.store(c.unread_since);
    auto d = r.h->attention_detail();
    EXPECT_EQ(d.has_value(), c.shown) << c.stamp << " " << c.unread_since;
    if (d) {
      EXPECT_EQ(d->text, "which file?");
    }
  }
  Rig r;
  EXPECT_FALSE(r.h->attention_detail());  // none stored
}

TEST(SessionHandle, UploadsAreKeptWeaklyAndCancelledOnce) {
  Rig r;
  auto live = std::make_shared<FakeUpload>();
  auto refusing = std::make_shared<FakeUpload>();
  refusing->answer = false;
  {
    auto finished = std::make_shared<FakeUpload>();
    EXPECT_TRUE(r.h->register_upload(finished));
  }
  EXPECT_TRUE(r.h->register_upload(live));
  r.h->cells().input_refused.store(true);
  EXPECT_FALSE(r.h->register_upload(refusing));  // kept all the same
  EXPECT_EQ(r.h->cancel_uploads(), 1u);
  EXPECT_EQ(live->asked, 1);
  EXPECT_EQ(refusing->asked, 1);
  EXPECT_EQ(r.h->cancel_uploads(), 0u);  // the list was emptied
  EXPECT_EQ(live->asked, 1);
}

TEST(SessionHandle, AnnouncedRestartAndItsTimeLeft) {
  Rig r;
  auto st = r.h->status_record();
  EXPECT_FALSE(st.pending());
  r.advance(4s);  // the user last typed at the start
  EXPECT_FALSE(st.announce_restart("plugins", "newer plug-ins", 3s, 10s));
  EXPECT_FALSE(st.pending());
  r.advance(6s);
  EXPECT_TRUE(st.announce_restart("plugins", "newer plug-ins", 3s, 10s));
  r.advance(1s);
  auto p = st.pending();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->reason, "plugins");
  EXPECT_EQ(p->detail, "newer plug-ins");
  EXPECT_EQ(p->left, 2s);
  r.advance(4s);
  EXPECT_EQ(st.pending()->left, 0s);
  EXPECT_TRUE(st.take_pending());
  EXPECT_FALSE(st.take_pending());
  // Typing restarts the quiet time.
  r.send(cmd::WriteInput{"ls\r"});
  r.advance(4s);
  EXPECT_FALSE(st.announce_restart(std::nullopt, "x", 1s, 10s));
}

TEST(SessionHandle, PutOffRestartLeavesItsTextForTheRestartWatch) {
  Rig r;
  auto st = r.h->status_record();
  r.advance(20s);
  ASSERT_TRUE(st.announce_restart(std::nullopt, "claude 2.1 -> 2.2", 5s, 1s));
  st.put_off_pending(false);
  EXPECT_FALSE(st.pending());
  EXPECT_TRUE(st.pending_matches(std::string("claude 2.1 -> 2.2"), {}));
  EXPECT_FALSE(st.pending_matches(std::string("claude 2.1 -> 2.3"), {}));

  // Nothing announced: the agent's own information only when asked to keep it.
  Rig own;
  auto s2 = own.h->status_record();
  own.h->set_agent_info("claude 2.2");
  s2.put_off_pending(false);
  EXPECT_FALSE(s2.pending_matches(std::string("claude 2.2"), {}));
  s2.put_off_pending(true);
  EXPECT_TRUE(s2.pending_matches(std::string("claude 2.2"), {}));

  // Lists compare element by element, in order.
  own.h->cells().locked([](SessionCells& c) {
    c.record.attention_texts = std::vector<std::string>{"a", "b"};
    return 0;
  });
  EXPECT_TRUE(s2.pending_matches(std::nullopt, {"a", "b"}));
  EXPECT_FALSE(s2.pending_matches(std::nullopt, {"b", "a"}));
  EXPECT_FALSE(s2.pending_matches(std::nullopt, {"a"}));
}

TEST(SessionHandle, NoteAndItsDetail) {
  Rig r;
  auto st = r.h->status_record();
  st.set_note_detail("ignored");  // no note yet
  EXPECT_FALSE(st.note());
  st.set_note({std::nullopt, "second"});
  st.set_note_detail("ignored too");  // a note without its first text
  EXPECT_EQ(st.note()->second.second, "second");
  st.set_note({"first", "second"});
  st.set_note_detail("changed");
  auto n = st.note();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->first, brisel::runtime::now_ms(r.clock));
  EXPECT_EQ(n->second.first, "first");
  EXPECT_EQ(n->second.second, "changed");
}

TEST(SessionHandle, AgesOfTypingWaitingAndOutput) {
  Rig r;
  auto st = r.h->status_record();
  EXPECT_FALSE(st.since_optional());
  EXPECT_FALSE(st.output_idle_for());
  r.advance(3s);
  EXPECT_EQ(st.since(), 3s);
  r.output("x");
  r.advance(2s);
  EXPECT_EQ(st.output_idle_for(), 2s);
  r.send(cmd::WriteInput{"y"});
  EXPECT_EQ(st.since(), 0s);
  r.advance(1s);
  r.output("\a");  // a bell long after the typing: waiting from now
  r.advance(1s);
  EXPECT_EQ(st.since_optional(), 1s);
}

TEST(SessionHandle, SshSessionsListsOnlySshTargetsWithTheirState) {
  Rig ended, plain, alive;
  ended.h->ssh_target = "me@old";
  alive.h->ssh_target = "me@new";
  ended.exit(255, false);
  alive.h->cells().locked([](SessionCells& c) {
    c.host_key_problem = HostKeyProblem{"SHA256:abc", "new"};
    return 0;
  });
  auto list = ssh_sessions({*ended.h, *plain.h, *alive.h});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].target, "me@old");
  EXPECT_FALSE(list[0].alive);
  EXPECT_EQ(list[0].created_at, ended.h->created_at);
  EXPECT_EQ(list[1].target, "me@new");
  EXPECT_TRUE(list[1].alive);
  EXPECT_EQ(list[1].problem, (HostKeyProblem{"SHA256:abc", "new"}));
  EXPECT_TRUE(ssh_sessions({}).empty());
}

TEST(SessionStart, ProcessStartTimeIsReadFromTheProgramsProcess) {
  auto before = brisel::runtime::now_ms(brisel::runtime::system_clock());
  Rig own({}, std::nullopt, {}, static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(own.h->process_started_at);
  EXPECT_LE(*own.h->process_started_at, before + 1000);  // the test program started before this test
  EXPECT_GT(*own.h->process_started_at, 1'000'000'000'000u);
  Rig none({}, std::nullopt, {}, std::nullopt);
  EXPECT_FALSE(none.h->process_started_at);
  EXPECT_FALSE(none.h->process_id);
}
