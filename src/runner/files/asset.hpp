#pragma once
// Pictures of a watched document: references checked and split, resolved
// inside the document's own folder, typed by extension and content together.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/files/browse.hpp"

namespace brisel::runner::asset {

inline constexpr std::size_t kLongestReference = 4096;
inline constexpr std::size_t kLargestPicture = 2'097'152;

// The path segments of a reference, or none when it is refused.
std::optional<std::vector<std::string>> split_reference(std::string_view rel);
// "%" and two hex digits become that byte; any other "%" stays.
std::string percent_decode(std::string_view s);

struct Picture {
  std::string path;
  browse::OpenFile file;
};
// The picture must lie, links followed, inside the document's folder or below.
Result<Picture, browse::RootCheckFailure> resolve_picture(const std::string& document,
                                                          const std::optional<std::vector<std::string>>& roots,
                                                          std::string_view reference);
// One of the five picture types when extension and content agree.
std::optional<std::string> picture_type(std::string_view path, std::string_view bytes);
bool looks_like_svg(std::string_view bytes);

// Standard base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace brisel::runner::asset
