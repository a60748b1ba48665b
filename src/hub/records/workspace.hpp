#pragma once
// The stored form of one workspace document of one hub user: the document's
// text as the interface sent it and the version of the last accepted write.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "wire/codec.hpp"

namespace brisel::hub {

struct StoredWorkspace {
  std::uint64_t version = 0;  // 0 for a document never written
  std::string workspace;
  friend bool operator==(const StoredWorkspace&, const StoredWorkspace&) = default;
};

// The documents a control session may write, in the order its baseline sends them.
inline constexpr std::array<std::string_view, 7> kWorkspaceDocuments{
    "ownlist", "runnerorder", "sshbook", "recents", "avatars", "keymap", "views"};
// The longest document text a control session may store.
inline constexpr std::size_t kWorkspaceMaxBytes = 262'144;

// The file's content: compact, "version" then "workspace".
std::string write_stored_workspace(const StoredWorkspace& w);
// Reads a document file: the two members in any order (others skipped), or
// the array [version, workspace]; white space around the value only.
Result<StoredWorkspace> read_stored_workspace(std::string_view text);

}  // namespace brisel::hub

namespace brisel {
template <>
struct wire::Declared<hub::StoredWorkspace> {
  static constexpr std::string_view name = "StoredWorkspace";
  static constexpr auto members = std::tuple{
      wire::field("version", &hub::StoredWorkspace::version),
      wire::field("workspace", &hub::StoredWorkspace::workspace),
  };
};
}  // namespace brisel
