#pragma once
// The digests and the base64 text every part of the program writes the same way.
#include <cstddef>
#include <string>
#include <string_view>

namespace brisel::config_common::digest {

// The 32 raw bytes of the SHA-256 of `bytes`.
std::string sha256(std::string_view bytes);

// The first `prefix_bytes` bytes (at most 32) of the SHA-256 of `bytes`, in lower-case hex.
std::string sha256_hex(std::string_view bytes, std::size_t prefix_bytes);

// Lower-case hex of `bytes`.
std::string hex(std::string_view bytes);

// Standard base64 with padding; empty for empty input.
std::string base64(std::string_view bytes);

}  // namespace brisel::config_common::digest
