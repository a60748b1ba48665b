#pragma once
// Short identifiers people can read and type, and keys derived from texts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brisel::runner::pty {

namespace ids {
inline constexpr const char* kAlphabet = "0123456789abcdefghjkmnpqrstvwxyz";
// The prefix and six characters from the OS's random source (30 bits).
std::string random_id(const std::string& prefix);
// `n` bytes from the OS's random source; the process ends when it fails.
std::string random_bytes(std::size_t n);
// The six characters for six given bytes (low 5 bits of each).
std::string encode_id_bytes(const unsigned char (&bytes)[6]);
}  // namespace ids

// The key of a live agent instance: 12 hex digits of SHA-256("session:" + text).
std::string instance_key(const std::string& text);

struct Version {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
  std::string text() const;
};
// The first dotted version (three numbers) in a program's "--version" answer.
std::optional<Version> parse_version(const std::string& text);
// (found, required) when the found version is older than the required one.
std::optional<std::pair<std::string, std::string>> check_version_floor(const std::string& version_text,
                                                                       const std::optional<Version>& required);

}  // namespace brisel::runner::pty
