#include "runner/pty/launch_record.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace brisel::runner::pty {

LaunchRecord LaunchRecord::make(std::string program, std::vector<std::string> args, const EnvChanges& changes) {
  return LaunchRecord{kRunnerVersion, std::move(program), std::move(args), launch_record::env_fingerprint(changes), false};
}

namespace launch_record {

std::string env_fingerprint(const EnvChanges& changes) {
  auto sorted = changes;
  std::sort(sorted.begin(), sorted.end());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  auto feed = [&](const std::string& s) {
    auto n = static_cast<std::uint32_t>(s.size());
    unsigned char len[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                            static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    EVP_DigestUpdate(ctx.get(), len, 4);
    EVP_DigestUpdate(ctx.get(), s.data(), s.size());
  };
  for (auto& [k, v] : sorted) {
    feed(k);
    feed(v);
  }
  unsigned char digest[32];
  unsigned int dn = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &dn);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace launch_record

}  // namespace brisel::runner::pty
