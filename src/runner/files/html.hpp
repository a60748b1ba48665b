#pragma once
// HTML documents of watch views, sanitised: a fixed set of elements and
// attributes survives; scripts, embedded content and form controls go with
// everything inside them; links keep only in-page anchors; inline styles
// survive without any way to load or run anything; pictures survive only as
// data URIs, the document's own picture files read and inlined. Deeply
// nested documents are refused before any tree of theirs is walked.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/files/browse.hpp"

namespace brisel::runner::html {

inline constexpr std::size_t kMaxDepth = 512;
inline constexpr std::size_t kOutputCap = 8'388'608;
inline constexpr std::size_t kPicturesPerPass = 64;
inline constexpr std::size_t kUriHead = 26;

// One encoded picture kept between renders.
struct CachedPicture {
  std::optional<browse::FileId> identity;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified_ns;
  std::shared_ptr<const std::string> uri;
};

// What a watch view lends a render for the document's own pictures.
struct PictureContext {
  std::string document;
  // The allowed roots now; none: the whole machine.
  std::function<std::optional<std::vector<std::string>>()> roots;
  std::map<std::string, CachedPicture> cache;
};

// The deepest element nesting of the text parsed as a fragment in a div,
// 0 to 513 (513: deeper than 512).
std::size_t measure_depth(std::string_view text);

// The sanitised fragment, or none when the document nests more than 512 deep
// or its output passes 8 MiB. The picture context is lent to the first pass
// and comes back with its cache pruned to the pictures that pass used.
std::optional<std::string> sanitize_document(std::string_view text, std::optional<PictureContext>& pictures);

// The CSS rule of inline styles: no backslash, and none of the texts that
// load or run anything.
bool style_is_safe(std::string_view value);
// The text of the named character reference "&name;", or none when the name
// is not one.
std::optional<std::string> named_reference(std::string_view name);
// Without leading and trailing U+0000 to U+0020.
std::string_view trim_url_spaces(std::string_view s);

}  // namespace brisel::runner::html
