#include "transport/names.hpp"

#include "config_common/unicode_text.hpp"

namespace brisel::transport {

namespace {

// Invisible and layout-changing characters, besides the controls.
bool refused(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c >= 0xE0000 && c <= 0xE007F);
}

}  // namespace

std::variant<std::string, NameRefusal> validate_name(std::string_view name) {
  namespace text = config_common::text;
  auto trimmed = text::trim_white_space(name);
  if (trimmed.empty()) return NameRefusal{"The name can't be empty.", "name_empty"};
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < trimmed.size(); ++chars) text::next_scalar(trimmed, pos);
  // Length comes first: a long name with a tab in it is refused as too long.
  if (trimmed.size() > kNameMaxBytes || chars > kNameMaxChars) {
    return NameRefusal{"The name can have at most " + std::to_string(kNameMaxChars) + " characters.",
                       "name_too_long"};
  }
  for (std::size_t pos = 0; pos < trimmed.size();) {
    auto c = text::next_scalar(trimmed, pos);
    // Bytes that are not UTF-8 cannot be shown either.
    if (!c || refused(*c)) {
      return NameRefusal{"The name can't contain line breaks, tabs or other control characters.",
                         "name_control"};
    }
  }
  return std::string(trimmed);
}

std::optional<std::string> clean_display_name(std::string_view name) {
  namespace text = config_common::text;
  std::string kept;
  for (std::size_t pos = 0; pos < name.size();) {
    auto start = pos;
    auto c = text::next_scalar(name, pos);
    if (c && !refused(*c)) kept.append(name.substr(start, pos - start));
  }
  auto trimmed = text::trim_white_space(kept);
  std::size_t end = 0;
  for (std::size_t chars = 0; end < trimmed.size() && chars < kNameMaxChars; ++chars) text::next_scalar(trimmed, end);
  auto cut = text::trim_white_space(trimmed.substr(0, end));
  if (cut.empty()) return std::nullopt;
  return std::string(cut);
}

}  // namespace brisel::transport
