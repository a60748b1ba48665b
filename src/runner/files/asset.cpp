#include "runner/files/asset.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <mutex>

#include "config_common/digest.hpp"
#include "config_common/unicode_text.hpp"
#include "runner/files/html.hpp"
#include "runner/files/tail.hpp"
#include "runner/files/watch.hpp"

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

namespace {

bool ascii_punctuation(char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}
bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool allowed_number(std::uint32_t v) {
  if (v == 0x09 || v == 0x0A || v == 0x0C || v == 0x0D) return true;
  if (v >= 0x20 && v <= 0x7E) return true;
  if (v <= 0x9F || v > 0x10FFFF) return false;
  if (v >= 0xD800 && v <= 0xDFFF) return false;
  if (v >= 0xFDD0 && v <= 0xFDEF) return false;
  return (v & 0xFFFE) != 0xFFFE;
}

void put_utf8(std::string& out, std::uint32_t v) {
  if (v < 0x80) {
    out += static_cast<char>(v);
  } else if (v < 0x800) {
    out += static_cast<char>(0xC0 | (v >> 6));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    out += static_cast<char>(0xE0 | (v >> 12));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (v >> 18));
    out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
}

// "&#...;" at `s`: the character and the length taken, or none.
std::optional<std::pair<std::uint32_t, std::size_t>> numeric_reference(std::string_view s) {
  std::size_t i = 2;
  bool hexa = i < s.size() && (s[i] == 'x' || s[i] == 'X');
  if (hexa) ++i;
  std::size_t start = i;
  std::uint32_t v = 0;
  while (i < s.size() && i - start < 8 && (hexa ? hex(s[i]) >= 0 : (s[i] >= '0' && s[i] <= '9'))) {
    v = v * (hexa ? 16 : 10) + static_cast<std::uint32_t>(hexa ? hex(s[i]) : s[i] - '0');
    ++i;
  }
  if (i == start || i >= s.size() || s[i] != ';') return std::nullopt;
  return std::make_pair(v, i + 1);
}

std::string unescape(std::string_view text) {
  std::string out;
  std::map<std::string, std::optional<std::string>, std::less<>> names;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && ascii_punctuation(text[i + 1])) {
      out += text[i + 1];
      i += 2;
      continue;
    }
    if (c == '&' && i + 1 < text.size()) {
      auto rest = text.substr(i);
      if (text[i + 1] == '#') {
        if (auto n = numeric_reference(rest); n && allowed_number(n->first)) {
          put_utf8(out, n->first);
          i += n->second;
          continue;
        }
      } else {
        std::size_t j = 1;
        while (j < rest.size() && alnum(rest[j])) ++j;
        if (j > 1 && j < rest.size() && rest[j] == ';') {
          auto name = rest.substr(1, j - 1);
          auto it = names.find(name);
          if (it == names.end()) it = names.emplace(std::string(name), html::named_reference(name)).first;
          if (it->second) {
            out += *it->second;
            i += j + 1;
            continue;
          }
        }
      }
    }
    out += c;
    ++i;
  }
  return out;
}


struct PictureCache {
  std::mutex mu;
  std::deque<CachedPicture> entries;
};
PictureCache& picture_cache() {
  static PictureCache cache;
  return cache;
}

std::uint64_t piece_bytes(std::uint64_t budget) { return budget / 4 * 3; }

AssetChunk chunk_of(std::string_view bytes, std::uint64_t total, std::uint64_t a, std::uint64_t budget) {
  AssetChunk c;
  c.data = config_common::digest::base64(bytes);
  c.next = static_cast<std::uint32_t>(a + bytes.size());
  c.more = a + piece_bytes(budget) < total;
  c.total = static_cast<std::uint32_t>(total);
  return c;
}

}  // namespace

std::vector<std::string> reference_variants(std::string_view text) {
  std::vector<std::string> out;
  if (text.find('%') != std::string_view::npos) out.push_back(percent_decode(text));
  if (text.find_first_of("\\&") != std::string_view::npos) {
    auto plain = unescape(text);
    if (plain != text) {
      if (plain.find('%') != std::string::npos) out.push_back(percent_decode(plain));
      out.push_back(std::move(plain));
    }
  }
  return out;
}

std::optional<PictureStamp> picture_stamp(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return std::nullopt;
  auto ns = [](const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  PictureStamp s{sx.stx_size, ns(sx.stx_mtime), ns(sx.stx_ctime), 0};
  if (sx.stx_mask & STATX_BTIME) s.born_ns = ns(sx.stx_btime);
  return s;
}

void remember_picture(CachedPicture entry) {
  auto& c = picture_cache();
  std::lock_guard lk(c.mu);
  std::erase_if(c.entries, [&](const CachedPicture& e) { return browse::key_of(e.path) == browse::key_of(entry.path); });
  if (c.entries.size() >= kCachedPictures) c.entries.pop_front();
  c.entries.push_back(std::move(entry));
}

std::optional<CachedPicture> cached_picture(const std::string& path, const PictureStamp& stamp) {
  auto& c = picture_cache();
  std::lock_guard lk(c.mu);
  for (const auto& e : c.entries)
    if (browse::key_of(e.path) == browse::key_of(path) && e.stamp == stamp) return e;
  return std::nullopt;
}

void forget_cached_pictures() {
  auto& c = picture_cache();
  std::lock_guard lk(c.mu);
  c.entries.clear();
}

std::optional<AssetChunk> read_cached_chunk(int fd, const CachedPicture& entry, std::uint32_t from,
                                            std::uint64_t budget) {
  std::uint64_t total = entry.stamp.size;
  std::uint64_t a = std::min<std::uint64_t>(from, total);
  std::uint64_t b = std::min<std::uint64_t>(total, a + piece_bytes(budget));
  auto bytes = tail::read_at(fd, a, b - a);
  if (!bytes || bytes->size() != b - a) return std::nullopt;
  auto c = chunk_of(*bytes, total, a, budget);
  c.mime = entry.mime;
  c.digest = entry.digest;
  return c;
}

AssetResult read_asset(const file_view::SharedFileView& view, const std::optional<std::vector<std::string>>& roots,
                       std::string_view rel, std::uint32_t from, std::uint64_t budget,
                       const std::function<std::chrono::system_clock::time_point()>& wall_now) {
  auto doc = view.cell().document;
  if (!doc || view.mode() != protocol::FileMode::watch || view.format() != protocol::TextFormat::markdown)
    return AssetFailure{AssetRefusal::NoMarkdown};
  auto segments = split_reference(rel);
  if (!segments) return AssetFailure{browse::RootCheckFailure::Refused};
  // Only what the document itself names may be fetched.
  const auto& name = segments->back();
  bool named = doc->text.find(name) != std::string::npos;
  if (!named)
    for (const auto& v : doc->references())
      if (v.find(name) != std::string::npos) {
        named = true;
        break;
      }
  if (!named) return AssetFailure{browse::RootCheckFailure::Refused};
  auto inside = view.whole_machine() ? std::nullopt : roots;
  auto picture = resolve_picture(view.path(), inside, rel);
  if (!picture) return AssetFailure{picture.error()};
  int fd = picture->file.fd();
  auto stamp = picture_stamp(fd);
  if (stamp)
    if (auto hit = cached_picture(picture->path, *stamp)) {
      auto c = read_cached_chunk(fd, *hit, from, budget);
      if (c && picture_stamp(fd) == stamp) return *c;
    }
  errno = 0;
  auto bytes = tail::read_at(fd, 0, kLargestPicture + 1);
  if (!bytes) return AssetFailure{browse::failure_of_errno(errno)};
  if (bytes->size() > kLargestPicture) return AssetFailure{AssetRefusal::TooLarge};
  auto mime = picture_type(picture->path, *bytes);
  if (!mime) return AssetFailure{AssetRefusal::NotAPicture};
  auto digest = watch::short_hash(*bytes);
  std::uint64_t n = bytes->size();
  std::uint64_t a = std::min<std::uint64_t>(n, from);
  std::uint64_t b = std::min<std::uint64_t>(n, a + piece_bytes(budget));
  auto c = chunk_of(std::string_view(*bytes).substr(a, b - a), n, a, budget);
  c.mime = *mime;
  c.digest = digest;
  // Only a picture left alone for a while is cached: a stamp that has not
  // moved yet must never serve old bytes.
  if (stamp) {
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(wall_now().time_since_epoch()).count();
    auto settled = [&](std::int64_t t) { return t <= now - std::chrono::nanoseconds(kSettledAge).count(); };
    bool old_enough = settled(stamp->modified_ns) && (stamp->changed_ns < 0 || settled(stamp->changed_ns));
    if (old_enough && picture_stamp(fd) == stamp) remember_picture({picture->path, *stamp, digest, *mime});
  }
  return c;
}

}  // namespace brisel::runner::asset
