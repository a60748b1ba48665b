#pragma once
// Small runner pieces: the check when the last holder of the runner lets go
// while sessions still run, the character classes of a host-key fingerprint
// in ssh's warning, the first values of the picture stores, and the
// parameters of a session started for a path.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "runner/state/session_entry.hpp"

namespace brisel::runner {

// Shared by whatever keeps the runner alive; when the last copy goes and
// sessions still run, their processes are ended and a fault report written.
class RunnerHolder {
 public:
  RunnerHolder(std::string name, std::shared_ptr<SessionTable> sessions, std::ostream* report = nullptr);
  ~RunnerHolder();
  RunnerHolder(const RunnerHolder&) = delete;
  RunnerHolder& operator=(const RunnerHolder&) = delete;

 private:
  std::string name_;
  std::shared_ptr<SessionTable> sessions_;
  std::thread::id owner_;
  std::ostream* report_;
};

// The end check itself: answers the message written, empty when none.
std::string end_check(const std::string& holder_name, const SessionTable& sessions);

namespace host_key {
// After "SHA256:": ASCII letters, digits, "+", "/" and "=".
bool sha256_char(char c);
// After "MD5:": hexadecimal digits of either case and ":".
bool md5_char(char c);
// The fingerprint token starting at `from` (just after its prefix).
std::string_view take_fingerprint(std::string_view text, bool sha256);
}  // namespace host_key

// First values of the picture stores, in the order the stores keep them.
inline constexpr std::array<std::uint64_t, 10> kKittyStoreStart{33'554'432, 4'194'304, 4'194'304, 16, 8'388'608,
                                                                67'108'864, 10,        0,         2,  0};
inline constexpr std::array<std::uint64_t, 4> kPictureSourceStart{256, 64, 3'600, 0};
inline constexpr std::array<std::uint64_t, 4> kPictureViewStart{5, 0, 10, 0};

// The parameter list of a session started for a path.
std::vector<std::pair<std::string, std::string>> session_params_for_path(const std::string& path, bool local);

}  // namespace brisel::runner
