#pragma once
// Pictures of a watched document: references checked and split, resolved
// inside the document's own folder, typed by extension and content together.
#include <chrono>
#include <functional>
#include <optional>
#include <variant>
#include <string>
#include <string_view>
#include <vector>

#include "runner/files/browse.hpp"
#include "runner/files/file_view.hpp"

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


// The decoded forms of a document's text that references are also looked
// up in: percent escapes, backslash escapes and character references.
std::vector<std::string> reference_variants(std::string_view text);

inline constexpr std::size_t kCachedPictures = 32;
inline constexpr std::chrono::seconds kSettledAge{3};

struct PictureStamp {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::int64_t born_ns = 0;  // 0 where the file system does not keep it
  friend bool operator==(const PictureStamp&, const PictureStamp&) = default;
};
std::optional<PictureStamp> picture_stamp(int fd);

struct AssetChunk {
  std::string mime;
  std::string digest;
  std::string data;  // base64
  std::uint32_t next = 0;
  bool more = false;
  std::uint32_t total = 0;
};
enum class AssetRefusal : std::uint8_t { NoMarkdown, NotAPicture, TooLarge };
using AssetFailure = std::variant<browse::RootCheckFailure, AssetRefusal>;

struct CachedPicture {
  std::string path;
  PictureStamp stamp;
  std::string digest;
  std::string mime;
};
// The process-wide list of pictures read whole lately, oldest first; it
// keeps no bytes, only what a later piece needs to be read at its offset.
void remember_picture(CachedPicture entry);
std::optional<CachedPicture> cached_picture(const std::string& path, const PictureStamp& stamp);
void forget_cached_pictures();
std::optional<AssetChunk> read_cached_chunk(int fd, const CachedPicture& entry, std::uint32_t from,
                                            std::uint64_t budget);

// One piece of a picture the Watch's Markdown document refers to; blocking.
// `wall_now` tells how old the picture's last write is.
using AssetResult = std::variant<AssetChunk, AssetFailure>;
AssetResult read_asset(const file_view::SharedFileView& view, const std::optional<std::vector<std::string>>& roots,
                       std::string_view rel, std::uint32_t from, std::uint64_t budget,
                       const std::function<std::chrono::system_clock::time_point()>& wall_now);

}  // namespace brisel::runner::asset
