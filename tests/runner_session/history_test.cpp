#include <gtest/gtest.h>

#include "runner/session/history.hpp"
#include "runner/session/pipeline.hpp"

using namespace brisel::runner::session;

namespace {
const SessionId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
std::vector<std::uint64_t> seqs(const OutputHistory& h, std::uint64_t from = 0) {
  std::vector<std::uint64_t> out;
  for (auto& c : h.chunks_since(from)) out.push_back(c.seq);
  return out;
}
}  // namespace

TEST(OutputHistory, BudgetDropsOldestButKeepsNewest) {
  OutputHistory h(10, 0);
  EXPECT_EQ(h.push(kId, "aaaa"), 0u);
  EXPECT_EQ(h.push(kId, "bbbb"), 1u);
  EXPECT_EQ(h.push(kId, "cccc"), 2u);
  EXPECT_EQ(seqs(h), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(h.total_bytes(), 8u);

  OutputHistory big(10, 0);
  big.push(kId, std::string(20, 'x'));
  EXPECT_EQ(big.chunk_count(), 1u);
  big.push(kId, "y");
  EXPECT_EQ(seqs(big), (std::vector<std::uint64_t>{1}));

  OutputHistory exact(10, 0);
  exact.push(kId, "12345");
  exact.push(kId, "12345");
  EXPECT_EQ(exact.chunk_count(), 2u);
}

TEST(OutputHistory, ReadsForAttach) {
  OutputHistory h;
  EXPECT_EQ(h.base_seq(), 1u);
  EXPECT_EQ(h.next_seq(), 1u);
  for (int i = 0; i < 5; ++i) h.push(kId, "abc");
  EXPECT_EQ(seqs(h, 3), (std::vector<std::uint64_t>{3, 4, 5}));
  EXPECT_EQ(seqs(h, 0), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));  // older than kept: all
  EXPECT_TRUE(seqs(h, 6).empty());
  EXPECT_EQ(h.chunks_since(5)[0].bytes(), "abc");
}

TEST(OutputHistory, LargePieceAtTheLimitStaysAlone) {
  OutputHistory h;
  for (int i = 0; i < 4; ++i) h.push(kId, std::string(65536, 'a'));
  h.push(kId, std::string(300000, 'b'));
  EXPECT_EQ(h.chunk_count(), 1u);
  EXPECT_EQ(h.total_bytes(), 300000u);
}

TEST(OutputFrame, HeaderLayout) {
  auto f = output_frame(kId, 0x0102030405060708ull, "hi");
  ASSERT_EQ(f.size(), 27u);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(std::string(f.begin() + 1, f.begin() + 17), std::string(kId.begin(), kId.end()));
  EXPECT_EQ(f.substr(17, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  EXPECT_EQ(f.substr(25), "hi");
}

TEST(PublishOutput, SplitsLargePiecesIntoConsecutiveFrames) {
  OutputHistory h;
  ViewTable views;
  ViewId vid{};
  views.emplace(vid, View{std::nullopt, "v", std::nullopt, ViewQueue(16), {80, 24}, ViewKind::cli, ViewAccess::rw});
  publish_output(h, views, kId, std::string(70000, 'z'));
  publish_output(h, views, kId, "");
  auto& q = views.begin()->second.queue;
  ASSERT_EQ(q.size(), 2u);
  auto a = std::get<Bytes>(*q.try_recv());
  auto b = std::get<Bytes>(*q.try_recv());
  EXPECT_EQ(a->size(), kFrameHeader + 65494);
  EXPECT_EQ(b->size(), kFrameHeader + 4506);
  EXPECT_EQ(a->at(24), 1);
  EXPECT_EQ(b->at(24), 2);
  EXPECT_EQ(h.next_seq(), 3u);
}
