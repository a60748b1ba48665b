#pragma once
// The workspace store: small documents of the web interface, per hub user,
// in "users/<user>/<document>.json" of the home folder. A write names the
// version it was based on and is refused when the stored version differs,
// so of two writers based on the same version exactly one wins.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hub/records/workspace.hpp"
#include "runtime/result.hpp"

namespace brisel::hub::workspace {

inline constexpr std::string_view kBadUser = "invalid username for a path segment";
inline constexpr std::string_view kBadDocument = "invalid document name for a path segment";
inline constexpr std::string_view kCaseClash =
    "the folder of this user belongs to a user whose name differs only in case";

struct StoreError {
  std::string text;
  // Set for a user whose folder exists under a name that differs only in case.
  std::optional<std::string> clash_folder;
};

// 1 to 64 bytes of ASCII letters, digits, "_" and "-": one path segment,
// never "..", "/" or NUL.
bool valid_name(std::string_view name);

Result<std::filesystem::path, StoreError> document_path(std::string_view user, std::string_view doc);
// The stored document; empty text at version 0 on any failure.
StoredWorkspace get(std::string_view user, std::string_view doc);
// Compare-and-set: the new text at base + 1 when `base` is the stored
// version, else the stored document unchanged. Blocking.
Result<StoredWorkspace, StoreError> put(std::string_view user, std::string_view doc, std::uint64_t base,
                                        std::string_view text);

}  // namespace brisel::hub::workspace
