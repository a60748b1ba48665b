#include "runner/pty/launch_record.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "config_common/digest.hpp"

namespace brisel::runner::pty {

LaunchRecord LaunchRecord::make(std::string program, std::vector<std::string> args, const EnvChanges& changes) {
  return LaunchRecord{kRunnerVersion, std::move(program), std::move(args), launch_record::env_fingerprint(changes), false};
}

namespace launch_record {

std::string env_fingerprint(const EnvChanges& changes) {
  auto sorted = changes;
  std::sort(sorted.begin(), sorted.end());
  std::string fed;
  auto feed = [&](const std::string& s) {
    auto n = static_cast<std::uint32_t>(s.size());
    fed += static_cast<char>(n >> 24);
    fed += static_cast<char>(n >> 16);
    fed += static_cast<char>(n >> 8);
    fed += static_cast<char>(n);
    fed += s;
  };
  for (auto& [k, v] : sorted) {
    feed(k);
    feed(v);
  }
  return config_common::digest::sha256_hex(fed, 8);
}

}  // namespace launch_record

}  // namespace brisel::runner::pty
