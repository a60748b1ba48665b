#include <gtest/gtest.h>

#include "runner/link/frames.hpp"
#include "runner/link/request_ops.hpp"

using namespace brisel::runner::link;

namespace {

const Uuid kSid = *parse_uuid("0190f1e2-aaaa-7bbb-8ccc-ddddeeeeffff");

std::string json_frame(char op, std::string_view body) {
  std::string f(1, op);
  f.append(body);
  return f;
}

}  // namespace

TEST(DecodeFrame, BinaryFramesNeedTheirHeader) {
  EXPECT_TRUE(std::holds_alternative<inbound::Ignored>(decode_frame("")));
  for (char op : {1, 5, 8, 9}) {
    EXPECT_TRUE(std::holds_alternative<inbound::Ignored>(decode_frame(std::string(1, op)))) << int(op);
    EXPECT_TRUE(std::holds_alternative<inbound::Ignored>(decode_frame(std::string(24, op)))) << int(op);
  }
  auto in = decode_frame(binary_frame(Opcode::Stdin, kSid, 0, ""));
  ASSERT_TRUE(std::holds_alternative<inbound::Input>(in));
  EXPECT_EQ(std::get<inbound::Input>(in).session, kSid);
  EXPECT_TRUE(std::get<inbound::Input>(in).data.empty());
  // the number of an input frame means nothing to the runner
  auto in2 = decode_frame(binary_frame(Opcode::Stdin, kSid, 0xFFFFFFFFFFFFFFFFull, "ls\r"));
  EXPECT_EQ(std::get<inbound::Input>(in2).data, "ls\r");

  auto up = decode_frame(binary_frame(Opcode::UploadChunk, kSid, 0x0102030405060708ull, "abc"));
  ASSERT_TRUE(std::holds_alternative<inbound::UploadChunk>(up));
  EXPECT_EQ(std::get<inbound::UploadChunk>(up).number, 0x0102030405060708ull);
  EXPECT_EQ(std::get<inbound::UploadChunk>(up).data, "abc");
  EXPECT_TRUE(std::holds_alternative<inbound::MovePiece>(decode_frame(binary_frame(Opcode::MoveChunk, kSid, 1, ""))));
  EXPECT_TRUE(std::holds_alternative<inbound::DepotPiece>(decode_frame(binary_frame(Opcode::DepotChunk, kSid, 1, ""))));
}

TEST(DecodeFrame, OpcodesNeverActedUponAreIgnored) {
  for (int op : {0, 2, 6, 10, 15, 16, 17, 255}) {
    auto f = decode_frame(json_frame(static_cast<char>(op), R"({"op":"list","id":1})"));
    ASSERT_TRUE(std::holds_alternative<inbound::Ignored>(f)) << op;
    EXPECT_EQ(std::get<inbound::Ignored>(f).op, op);
  }
  auto six = decode_frame(std::string(1, 6));
  EXPECT_EQ(std::get<inbound::Ignored>(six).len, 1u);
}

TEST(DecodeFrame, RequestsOrdersAndUnreadableRequests) {
  auto r = decode_frame(json_frame(3, R"({"op":"list","id":4})"));
  ASSERT_TRUE(std::holds_alternative<inbound::Request>(r));
  EXPECT_EQ(std::get<inbound::Request>(r).req.op, ops::list);
  EXPECT_EQ(std::get<inbound::Request>(r).req.id, 4u);
  auto o = decode_frame(json_frame(7, R"({"op":"depot_pull","id":9})"));
  ASSERT_TRUE(std::holds_alternative<inbound::HubOrder>(o));
  EXPECT_EQ(std::get<inbound::HubOrder>(o).req.op, 81u);

  // a reader that refuses the members: the envelope still answers
  RequestReader strict = [](std::string_view) { return std::optional<RawRequest>{}; };
  auto u = decode_frame(json_frame(3, R"({"op":"spawn","id":7,"cwd":12})"), strict);
  ASSERT_TRUE(std::holds_alternative<inbound::Unreadable>(u));
  EXPECT_EQ(std::get<inbound::Unreadable>(u).op, "spawn");
  EXPECT_EQ(std::get<inbound::Unreadable>(u).id, 7u);
  auto unknown = decode_frame(json_frame(3, R"({"op":"frobnicate","id":3})"));
  ASSERT_TRUE(std::holds_alternative<inbound::Unreadable>(unknown));
  EXPECT_EQ(std::get<inbound::Unreadable>(unknown).op, "frobnicate");
  // an array whose first element is a known op and second an unsigned id
  auto arr = decode_frame(json_frame(3, R"(["spawn",8,{"bad":1}])"), strict);
  ASSERT_TRUE(std::holds_alternative<inbound::Unreadable>(arr));
  EXPECT_EQ(std::get<inbound::Unreadable>(arr).id, 8u);

  // a repeated op is answered alike by the link and the request reader
  auto twice = decode_frame(json_frame(3, R"({"op":"spawn","id":4,"op":"spawn"})"), strict);
  ASSERT_TRUE(std::holds_alternative<inbound::Unreadable>(twice));
  EXPECT_EQ(std::get<inbound::Unreadable>(twice).id, 4u);

  for (std::string_view body : {R"({"op":"spawn","cwd":"/"})", R"({"op":"frobnicate","id":4,"id":5})", R"({"op":"spawn","id":-7})",
                                R"({"op":"spawn","id":"7"})", R"({"op":5,"id":7})", R"({"op":"list","id":1.5})",
                                R"(["frobnicate",8])", "not json", R"({"op":"list","id":1} x)"}) {
    EXPECT_TRUE(std::holds_alternative<inbound::Ignored>(decode_frame(json_frame(3, body)))) << body;
  }
}

TEST(DecodeFrame, ResizeRecords) {
  struct Case {
    std::string body;
    bool ok;
  };
  std::string sid = "\"0190f1e2-aaaa-7bbb-8ccc-ddddeeeeffff\"";
  std::vector<Case> cases = {
      {"{\"session_id\":" + sid + ",\"cols\":120,\"rows\":40}", true},
      {" [" + sid + ",120,40] ", true},
      {"[" + sid + ",120,40,null]", true},
      {"{\"rows\":40,\"cols\":120,\"session_id\":" + sid + ",\"extra\":[1,{}]}", true},
      {"{\"cols\":120,\"rows\":40}", false},
      {"{\"session_id\":" + sid + ",\"cols\":70000,\"rows\":40}", false},
      {"{\"session_id\":" + sid + ",\"cols\":120,\"cols\":121,\"rows\":40}", false},
      {"{\"session_id\":" + sid + ",\"cols\":\"120\",\"rows\":40}", false},
      {"{\"session_id\":" + sid + ",\"cols\":-1,\"rows\":40}", false},
      {"[" + sid + ",120,40,null,1]", false},
      {"[" + sid + ",120]", false},
      {"{\"session_id\":" + sid + ",\"cols\":120,\"rows\":40}x", false},
      {"{\"session_id\":\"nope\",\"cols\":120,\"rows\":40}", false},
  };
  for (const auto& c : cases) {
    auto f = decode_frame(json_frame(4, c.body));
    EXPECT_EQ(std::holds_alternative<inbound::Resize>(f), c.ok) << c.body;
    if (c.ok) {
      const auto& r = std::get<inbound::Resize>(f);
      EXPECT_EQ(r.session, kSid);
      EXPECT_EQ(r.cols, 120);
      EXPECT_EQ(r.rows, 40);
      EXPECT_FALSE(r.view);
    }
  }
  auto v = read_resize("{\"session_id\":" + sid + ",\"cols\":1,\"rows\":2,\"view_id\":" + sid + "}");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->view, kSid);
}

TEST(SenderRule, WhoMaySendWhat) {
  struct Case {
    bool order;
    std::uint32_t op;
    bool accepts;
    std::optional<HubOrderRefusal> want;
  };
  const std::uint32_t depot_stage = *op_index("depot_stage");
  for (const auto& c : std::vector<Case>{
           {false, ops::list, false, std::nullopt},
           {false, depot_stage, true, HubOrderRefusal::OnlyTheHub},
           {true, ops::list, true, HubOrderRefusal::NotAnOrder},
           {true, depot_stage, false, HubOrderRefusal::NotOnTheLeg},
           {true, depot_stage, true, std::nullopt},
           {true, 102, true, std::nullopt},
           {false, 78, false, std::nullopt},
       }) {
    EXPECT_EQ(sender_rule(c.order, c.op, c.accepts), c.want) << c.op;
  }
  EXPECT_EQ(hub_only_refusal_text(HubOrderRefusal::OnlyTheHub), "only the hub sends this request");
  EXPECT_EQ(hub_only_refusal_text(HubOrderRefusal::NotAnOrder), "not an order of the hub");
  EXPECT_EQ(hub_only_refusal_text(HubOrderRefusal::NotOnTheLeg),
            "an order of the hub, but not on the leg to the hub");
}

TEST(RequestOps, TableAndStartSet) {
  EXPECT_EQ(op_name(0), "list");
  EXPECT_EQ(op_name(78), "depot_restore");
  EXPECT_EQ(op_name(79), "depot_stage");
  EXPECT_EQ(op_name(102), "bus_directory");
  EXPECT_EQ(op_index("attach"), ops::attach);
  EXPECT_EQ(op_index("restore_session"), ops::restore_session);
  std::vector<std::uint32_t> starts;
  for (std::uint32_t k = 0; k < kOpCount; ++k)
    if (in_start_set(k)) starts.push_back(k);
  EXPECT_EQ(starts, (std::vector<std::uint32_t>{4, 5, 6, 7, 8, 9, 19, 20, 21, 62, 63}));
}

TEST(Uuid, FourTextForms) {
  for (std::string_view t : {"0190f1e2-aaaa-7bbb-8ccc-ddddeeeeffff", "0190F1E2AAAA7BBB8CCCDDDDEEEEFFFF",
                             "{0190f1e2-aaaa-7bbb-8ccc-ddddeeeeffff}",
                             "urn:uuid:0190f1e2-AAAA-7bbb-8ccc-ddddeeeeffff"}) {
    EXPECT_EQ(parse_uuid(t), kSid) << t;
  }
  for (std::string_view t : {"", "0190f1e2-aaaa-7bbb-8ccc-ddddeeeefff", "0190f1e2aaaa-7bbb-8ccc-ddddeeeeffff0",
                             "g190f1e2-aaaa-7bbb-8ccc-ddddeeeeffff"}) {
    EXPECT_FALSE(parse_uuid(t)) << t;
  }
  EXPECT_EQ(uuid_text(kSid), "0190f1e2-aaaa-7bbb-8ccc-ddddeeeeffff");
}

