#include <gtest/gtest.h>

#include "runner/link/request_ops.hpp"
#include "runner/requests/protocol_reader.hpp"

using namespace brisel::runner;

// The link's op numbers and the protocol's agree, and a request whose
// members do not read is answered by its op and id, not dropped.
TEST(ProtocolReader, DecodesThroughTheDeclaredRequests) {
  auto list = link::decode_frame("\x03{\"op\":\"list\",\"id\":3}", requests::read_protocol_request);
  ASSERT_TRUE(std::holds_alternative<link::inbound::Request>(list));
  EXPECT_EQ(std::get<link::inbound::Request>(list).req.op, link::ops::list);
  EXPECT_EQ(std::get<link::inbound::Request>(list).req.id, 3u);
  auto kill = link::decode_frame(
      "\x03{\"op\":\"kill\",\"id\":4,\"session_id\":\"0190f1e2-aaaa-7bbb-8ccc-ddddeeeeffff\"}",
      requests::read_protocol_request);
  ASSERT_TRUE(std::holds_alternative<link::inbound::Request>(kill));
  EXPECT_EQ(std::get<link::inbound::Request>(kill).req.op, link::ops::kill);
  auto order = link::decode_frame("\x07{\"op\":\"bus_directory\",\"id\":5}", requests::read_protocol_request);
  // an order reads as one, or (when its own members are required) is answered
  if (auto* o = std::get_if<link::inbound::HubOrder>(&order)) {
    EXPECT_EQ(o->req.op, 102u);
  } else {
    ASSERT_TRUE(std::holds_alternative<link::inbound::Unreadable>(order));
    EXPECT_EQ(std::get<link::inbound::Unreadable>(order).op, "bus_directory");
  }
  auto bad = link::decode_frame("\x03{\"op\":\"kill\",\"id\":7,\"session_id\":12}", requests::read_protocol_request);
  ASSERT_TRUE(std::holds_alternative<link::inbound::Unreadable>(bad));
  EXPECT_EQ(std::get<link::inbound::Unreadable>(bad).id, 7u);
}
