#include <gtest/gtest.h>

#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "runner/requests/views.hpp"

using namespace brisel::runner;
using namespace brisel::runner::requests;

namespace {

// Writes an attached reply padded to an exact frame length: the tag byte
// plus `len - 1` bytes of JSON text (the padding stands for the snapshot).
struct SizedWriters {
  std::size_t full_len = 0;     // frame length with every view
  std::size_t reduced_len = 0;  // frame length with the few
  std::size_t all_views = 0;
  std::vector<std::size_t> asked;  // how many views each try listed
  AttachWriters get() {
    AttachWriters w;
    w.attached = [this](const AttachedFields&, const std::vector<session::ViewInfo>& v) -> std::optional<std::string> {
      asked.push_back(v.size());
      std::size_t len = v.size() == all_views ? full_len : reduced_len;
      return std::string(len - 1, ' ');
    };
    w.presence = [](const session::PresenceEvent& p) -> std::optional<std::string> {
      return "{\"ev\":\"presence\",\"n\":" + std::to_string(p.views.size()) + "}";
    };
    return w;
  }
};

session::AttachOutcome outcome_with(int views) {
  session::AttachOutcome o;
  o.view_id = session::ViewId{1};
  for (int k = 0; k < views; ++k) {
    session::ViewInfo v;
    v.view_id = session::wire_id(session::ViewId{static_cast<std::uint8_t>(k + 1)});
    v.is_size_owner = k == 2;
    o.present.push_back(v);
  }
  return o;
}

}  // namespace

TEST(AttachFit, TheIdCountsAtItsLongest) {
  struct Case {
    std::uint64_t id;
    std::size_t len;
    bool whole;
  };
  // id 7: slack 19, so 65,500 fits and 65,501 does not; id 123: 65,502 is the last.
  for (auto c : std::vector<Case>{{7, 65500, true}, {7, 65501, false}, {123, 65502, true}, {123, 65503, false}}) {
    SizedWriters w{c.len, 100, 4, {}};
    auto out = fit_attach_reply(c.id, link::Uuid{9}, outcome_with(4), w.get());
    EXPECT_FALSE(out.refused) << c.len;
    EXPECT_EQ(out.frames.size(), c.whole ? 1u : 2u) << c.id << " " << c.len;
  }
}

TEST(AttachFit, ViewsMoveIntoAPresenceThenTheReplyIsRefused) {
  SizedWriters w{70000, 200, 4, {}};
  auto out = fit_attach_reply(5, link::Uuid{9}, outcome_with(4), w.get());
  ASSERT_EQ(out.frames.size(), 2u);
  // second try: the attaching view and the size owner, then every view in a presence
  EXPECT_EQ(w.asked, (std::vector<std::size_t>{4, 2}));
  EXPECT_EQ(out.frames[0].size(), 200u);
  EXPECT_EQ(out.frames[1], std::string("\x02{\"ev\":\"presence\",\"n\":4}"));

  SizedWriters big{70000, 70000, 4, {}};
  auto refused = fit_attach_reply(5, link::Uuid{9}, outcome_with(4), big.get());
  EXPECT_TRUE(refused.refused);
  ASSERT_EQ(refused.frames.size(), 1u);
  EXPECT_EQ(refused.frames[0], link::too_large_reply(5));
}

TEST(AttachFit, LabelsAreCutOnCharacterBoundaries) {
  std::string two_byte = "\xc3\xa9";  // é
  std::string at127 = std::string(127, 'a') + two_byte;  // 129 bytes, the last character from byte 127
  EXPECT_EQ(cut_label(at127), std::string(127, 'a'));
  EXPECT_EQ(cut_label(std::string(128, 'b')), std::string(128, 'b'));
  EXPECT_EQ(cut_label(std::string(200, 'c')).size(), 128u);
}
