#include "agent_state/claude/key_files.hpp"

#include <dirent.h>

#include "agent_state/files.hpp"
#include "config_common/unicode_text.hpp"
#include "wire/codec.hpp"

namespace brisel::agent_state::claude_state {
namespace {
struct Key {
  std::string peerToken;
};
}  // namespace
}  // namespace brisel::agent_state::claude_state

template <>
struct brisel::wire::Declared<brisel::agent_state::claude_state::Key> {
  using S = brisel::agent_state::claude_state::Key;
  static constexpr std::string_view name = "Key";
  static constexpr auto members = std::tuple{field("peerToken", &S::peerToken)};
};

namespace brisel::agent_state::claude_state {

namespace {
bool key_name_matches(std::string_view name, std::string_view pid) {
  if (!name.starts_with(pid) || name.size() <= pid.size() + 1 || name[pid.size()] != '.' || !name.ends_with(".key"))
    return false;
  auto mid = name.substr(pid.size() + 1, name.size() - pid.size() - 1 - 4);
  if (mid.empty() || name.size() < pid.size() + 1 + 4) return false;
  for (char c : mid)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}
}  // namespace

KeyFileLookup find_key_file(const fs::path& folder, std::uint32_t pid) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return key_lookup::Unreadable{};
  const std::string p = std::to_string(pid);
  std::optional<fs::path> found;
  int matches = 0;
  while (auto* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (!config_common::text::valid_utf8(n) || !key_name_matches(n, p)) continue;
    if (++matches == 2) break;
    found = folder / std::string(n);
  }
  ::closedir(d);
  if (matches == 0) return key_lookup::NoFile{};
  if (matches > 1) return key_lookup::Ambiguous{};
  return key_lookup::Found{*found};
}

PeerTokenRead read_peer_token(const fs::path& f) {
  auto text = read_whole_inside(f.parent_path(), f);
  if (!text || !config_common::text::valid_utf8(*text)) return token_read::Unreadable{};
  auto key = wire::read_json<Key>(*text);
  if (!key || key->peerToken.empty()) return token_read::NoToken{};
  return token_read::Token{std::move(key->peerToken)};
}

std::string rename_lines(const std::optional<std::string>& token, std::string_view name) {
  std::string out;
  if (token) {
    wire::Writer w(out);
    w.begin_object();
    w.key("token");
    w.string(*token);
    w.key("type");
    w.string("auth");
    w.end_object();
    out += '\n';
  }
  std::string control;
  wire::Writer w(control);
  w.begin_object();
  w.key("action");
  w.string("rename");
  w.key("name");
  w.string(name);
  w.key("type");
  w.string("control");
  w.end_object();
  out += control;
  out += '\n';
  return out;
}

}  // namespace brisel::agent_state::claude_state
