#include "runner/files/asset.hpp"

#include <openssl/evp.h>

#include "config_common/unicode_text.hpp"

namespace brisel::runner::asset {

namespace {

bool istarts(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<std::string>> split_reference(std::string_view rel) {
  if (rel.empty() || rel.size() > kLongestReference || rel.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    auto j = rel.find_first_of("/\\", i);
    auto seg = rel.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (seg != ".") {
      if (seg.empty() || seg.find(':') != std::string_view::npos) return std::nullopt;
      if (seg.find_first_not_of(". ") == std::string_view::npos) return std::nullopt;
      out.emplace_back(seg);
    }
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

Result<Picture, browse::RootCheckFailure> resolve_picture(const std::string& document,
                                                          const std::optional<std::vector<std::string>>& roots,
                                                          std::string_view reference) {
  auto segments = split_reference(reference);
  if (!segments) return err(browse::RootCheckFailure::Refused);
  auto doc = browse::resolve_in_roots(document, roots);
  if (!doc) return err(doc.error());
  auto slash = doc->find_last_of('/');
  if (slash == std::string::npos) return err(browse::RootCheckFailure::Invalid);
  std::string folder = slash == 0 ? "/" : doc->substr(0, slash);
  std::string candidate = folder;
  for (const auto& s : *segments) {
    if (candidate.back() != '/') candidate += '/';
    candidate += s;
  }
  if (!config_common::text::valid_utf8(candidate)) return err(browse::RootCheckFailure::Invalid);
  std::optional<std::vector<std::string>> inside(std::vector<std::string>{folder});
  auto resolved = browse::resolve_in_roots(candidate, inside);
  if (!resolved) return err(resolved.error());
  auto file = browse::open_in_roots(*resolved, inside);
  if (!file) return err(file.error());
  return Picture{*resolved, std::move(*file)};
}

bool looks_like_svg(std::string_view bytes) {
  if (!config_common::text::valid_utf8(bytes)) return false;
  auto s = bytes.substr(0, 1024);
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  while (true) {
    auto skip = s.find_first_not_of("\t\n\r ");
    if (skip == std::string_view::npos) return false;
    s.remove_prefix(skip);
    auto past = [&](std::string_view term) {
      auto at = s.find(term);
      if (at == std::string_view::npos) return false;
      s.remove_prefix(at + term.size());
      return true;
    };
    if (s.substr(0, 5) == "<?xml") {
      if (!past("?>")) return false;
    } else if (s.substr(0, 4) == "<!--") {
      if (!past("-->")) return false;
    } else if (istarts(s, "<!doctype")) {
      auto gt = s.find('>');
      if (gt == std::string_view::npos) return false;
      if (s.substr(0, gt).find('[') != std::string_view::npos) return false;
      s.remove_prefix(gt + 1);
    } else {
      break;
    }
  }
  if (s.substr(0, 4) != "<svg" || s.size() < 5) return false;
  return std::string_view("\t\n\r />").find(s[4]) != std::string_view::npos;
}

std::optional<std::string> picture_type(std::string_view path, std::string_view bytes) {
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  auto ext_raw = name.substr(dot + 1);
  if (!config_common::text::valid_utf8(ext_raw)) return std::nullopt;
  std::string ext;
  for (char c : ext_raw) ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (ext == "png" && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) return "image/png";
  if ((ext == "jpg" || ext == "jpeg") && bytes.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  if (ext == "gif" && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) return "image/gif";
  if (ext == "webp" && bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP")
    return "image/webp";
  if (ext == "svg" && looks_like_svg(bytes)) return "image/svg+xml";
  return std::nullopt;
}

std::string base64(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  if (bytes.empty()) return out;
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace brisel::runner::asset
