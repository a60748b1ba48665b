#pragma once
// The first look at a JSON frame body (its request id and operation, or its
// event and operation tags) and the error of a frame that cannot be decoded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace brisel::transport {

// Fixed head of the binary frames that carry an identifier and a number:
// tag byte, 16-byte identifier, 8-byte big-endian number.
inline constexpr std::size_t kBinaryHeaderLen = 25;

// Request id and operation of a request or reply; other members skipped.
struct Envelope {
  std::uint64_t id = 0;
  std::string op;

  // Reads an object {"id", "op"} or an array [id, op]; the error is the
  // JSON reader's message.
  static Result<Envelope> deserialize(std::string_view json);
};

// The "ev" and "op" members, so an event can be told from a reply or request.
struct FrameTag {
  std::optional<std::string> ev;
  std::optional<std::string> op;

  static Result<FrameTag> deserialize(std::string_view json);
};

// Why a frame could not be decoded.
struct FrameError {
  enum class Kind { Empty, UnknownOpcode, ShortBinary, Json };
  Kind kind = Kind::Empty;
  std::uint8_t opcode = 0;   // UnknownOpcode
  std::size_t length = 0;    // ShortBinary
  std::string json_error;    // Json

  static FrameError empty() { return {}; }
  static FrameError unknown_opcode(std::uint8_t tag) {
    FrameError e;
    e.kind = Kind::UnknownOpcode;
    e.opcode = tag;
    return e;
  }
  static FrameError short_binary(std::size_t len) {
    FrameError e;
    e.kind = Kind::ShortBinary;
    e.length = len;
    return e;
  }
  static FrameError json(std::string message) {
    FrameError e;
    e.kind = Kind::Json;
    e.json_error = std::move(message);
    return e;
  }

  std::string to_string() const;
};

}  // namespace brisel::transport
