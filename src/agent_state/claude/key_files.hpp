#pragma once
// A live session's key file (sessions/<pid>.<hex>.key) with the token a peer
// presents on its messaging socket, and the lines that rename the session.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brisel::agent_state::claude_state {

namespace fs = std::filesystem;

namespace key_lookup {
struct Found {
  fs::path path;
};
struct NoFile {};
struct Ambiguous {};
struct Unreadable {};
}  // namespace key_lookup
using KeyFileLookup = std::variant<key_lookup::Found, key_lookup::NoFile, key_lookup::Ambiguous, key_lookup::Unreadable>;

namespace token_read {
struct Token {
  std::string text;  // never empty
};
struct Unreadable {};
struct NoToken {};
}  // namespace token_read
using PeerTokenRead = std::variant<token_read::Token, token_read::Unreadable, token_read::NoToken>;

KeyFileLookup find_key_file(const fs::path& sessions_folder, std::uint32_t pid);
PeerTokenRead read_peer_token(const fs::path& key_file);
// The authentication line (with a token) and the rename control line, each
// compact JSON ending in a line feed.
std::string rename_lines(const std::optional<std::string>& token, std::string_view name);

}  // namespace brisel::agent_state::claude_state
