#include "runner/pty/ids.hpp"

#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "config_common/digest.hpp"

namespace brisel::runner::pty {

namespace ids {

std::string encode_id_bytes(const unsigned char (&bytes)[6]) {
  std::string out;
  for (unsigned char b : bytes) out += kAlphabet[b & 31];
  return out;
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // Never an identifier from weaker randomness.
      std::fputs("fatal: the system's random source failed\n", stderr);
      std::abort();
    }
    got += static_cast<std::size_t>(r);
  }
  return out;
}

std::string random_id(const std::string& prefix) {
  auto raw = random_bytes(6);
  unsigned char bytes[6];
  for (std::size_t i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(raw[i]);
  return prefix + encode_id_bytes(bytes);
}

}  // namespace ids

std::string instance_key(const std::string& text) {
  return config_common::digest::sha256_hex("session:" + text, 6);
}

std::string Version::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<Version> parse_version(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    // A run of digits and dots; its first three numbers make the version.
    std::size_t j = i;
    while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
    std::string run = text.substr(i, j - i);
    std::uint64_t parts[3];
    int count = 0;
    std::size_t pos = 0;
    bool ok = true;
    while (count < 3 && pos < run.size()) {
      std::size_t dot = run.find('.', pos);
      std::string num = run.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
      if (num.empty() || num.size() > 10) {
        ok = false;
        break;
      }
      parts[count] = std::stoull(num);
      if (parts[count] > 0xFFFFFFFFull) {
        ok = false;
        break;
      }
      ++count;
      if (dot == std::string::npos) break;
      pos = dot + 1;
    }
    if (ok && count == 3)
      return Version{static_cast<std::uint32_t>(parts[0]), static_cast<std::uint32_t>(parts[1]),
                     static_cast<std::uint32_t>(parts[2])};
    i = j;
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> check_version_floor(const std::string& version_text,
                                                                       const std::optional<Version>& required) {
  auto found = parse_version(version_text);
  if (!found || !required) return std::nullopt;
  if (*found < *required) return std::make_pair(found->text(), required->text());
  return std::nullopt;
}

}  // namespace brisel::runner::pty
