#pragma once
// The frame layout of every leg: one opcode byte, then a body whose layout
// the opcode fixes (a 25-byte binary header with data, or one JSON text).
// Here: the runner's decoder of inbound frames, the sender rule, and the
// builders of the frames the runner sends.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brisel::runner::link {

using Uuid = std::array<std::uint8_t, 16>;
// The lower-case hyphenated text of an id, and an id read from any text form.
std::string uuid_text(const Uuid& id);
std::optional<Uuid> parse_uuid(std::string_view text);

enum class Opcode : std::uint8_t {
  Stdout = 0,
  Stdin = 1,
  Event = 2,
  Control = 3,
  Resize = 4,
  UploadChunk = 5,
  Graphics = 6,
  HubControl = 7,
  MoveChunk = 8,
  DepotChunk = 9,
  ControlHello = 16,
  ControlEvent = 17,
};

inline constexpr std::size_t kHeaderLen = 25;
// The largest frame sent, opcode byte included.
inline constexpr std::size_t kFrameCeiling = 65519;
// The most data one binary frame carries.
inline constexpr std::size_t kChunkData = kFrameCeiling - kHeaderLen;

// A request as far as the link reads it: its op, its id and its JSON text.
struct RawRequest {
  std::uint32_t op = 0;
  std::uint64_t id = 0;
  std::string body;
};

// Reads a JSON body as a whole request; none when it does not read.
using RequestReader = std::function<std::optional<RawRequest>(std::string_view body)>;
// Reads the envelope only and knows the op: the reader used until the full
// request reader is wired in.
std::optional<RawRequest> read_request_envelope(std::string_view body);

namespace inbound {
struct Input {
  Uuid session;
  std::string data;
};
struct Resize {
  Uuid session;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<Uuid> view;
};
struct Request {
  RawRequest req;
};
struct HubOrder {
  RawRequest req;
};
struct Chunk {
  Uuid id;
  std::uint64_t number = 0;
  std::string data;
};
struct UploadChunk : Chunk {};
struct MovePiece : Chunk {};
struct DepotPiece : Chunk {};
struct Unreadable {
  std::string op;
  std::uint64_t id = 0;
};
struct Ignored {
  std::optional<std::uint8_t> op;  // none for an empty frame
  std::size_t len = 0;
};
}  // namespace inbound

using InboundFrame = std::variant<inbound::Input, inbound::Resize, inbound::Request, inbound::HubOrder,
                                  inbound::UploadChunk, inbound::MovePiece, inbound::DepotPiece,
                                  inbound::Unreadable, inbound::Ignored>;

// Never fails: what cannot be used is Ignored or, for a request whose op
// and id still read, Unreadable.
InboundFrame decode_frame(std::string_view frame, const RequestReader& reader = read_request_envelope);

// The resize record, as an object or an array of three or four elements.
std::optional<inbound::Resize> read_resize(std::string_view body);

enum class HubOrderRefusal : std::uint8_t { OnlyTheHub = 0, NotAnOrder = 1, NotOnTheLeg = 2 };
std::string hub_only_refusal_text(HubOrderRefusal r);
// None when the request may go on.
std::optional<HubOrderRefusal> sender_rule(bool hub_order, std::uint32_t op, bool accepts_hub_orders);

// Builders of outbound frames.
std::string binary_frame(Opcode op, const Uuid& id, std::uint64_t number, std::string_view data);
std::string event_frame(std::string_view event_json);
std::string reply_frame(std::string_view reply_json);

}  // namespace brisel::runner::link
