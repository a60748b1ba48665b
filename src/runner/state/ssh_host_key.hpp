#pragma once
// A changed SSH host key: recognised in the text an ssh session left on its
// screen, and the old key forgotten from the user's own known_hosts files
// (never a system-wide one) so that ssh asks about the new key on the next
// connection.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brisel::runner::ssh_host_key {

struct HostKeyChanged {
  std::string fingerprint;
  std::string host;
  bool operator==(const HostKeyChanged&) const = default;
};

// The new key's fingerprint and the host the warning names, when the text
// ends in ssh's refusal of a changed host key.
std::optional<HostKeyChanged> host_key_problem(std::string_view text);

// Whether the program's file stem is "ssh" (any ASCII case), and `applies`.
bool is_ssh_program(std::string_view program, bool applies);

struct Refusal {
  std::string message;
  std::vector<std::pair<std::string, std::string>> details;
  std::string code;
};

struct AlreadyKnown {
  std::string file;
};
struct Removed {
  std::vector<std::string> files;
};
struct NothingToRemove {};
using ForgetOutcome = std::variant<AlreadyKnown, Removed, NothingToRemove>;
// The outcome in a few words, for the log.
std::string outcome_text(const ForgetOutcome& o);

// The files of a known_hosts setting that exist, a path with spaces found
// over several words.
std::vector<std::filesystem::path> existing_known_hosts_files(const std::vector<std::string>& words,
                                                              const std::optional<std::filesystem::path>& home);

// Asks ssh -G which key name and files the connection uses, then removes the
// old keys with ssh-keygen -R. Blocking: each program gets 10 seconds.
std::variant<ForgetOutcome, Refusal> forget_old_key(const std::string& program, const std::vector<std::string>& args,
                                                    const std::optional<std::string>& search_path,
                                                    const HostKeyChanged& warning);

}  // namespace brisel::runner::ssh_host_key
