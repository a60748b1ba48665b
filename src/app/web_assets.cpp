#include "app/web_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "runtime/log.hpp"

namespace brisel::app {

WebAssetTable::WebAssetTable(std::span<const AssetEntry> entries, const unsigned char* blob,
                             std::span<const std::string_view> script_hashes)
    : entries_(entries), blob_(blob), hashes_(script_hashes) {}

std::optional<std::string> WebAssetTable::get(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == entries_.end() || it->path != path) return std::nullopt;
  std::string out(it->raw_size, '\0');
  std::size_t out_size = out.size();
  auto rc = BrotliDecoderDecompress(it->size, blob_ + it->offset, &out_size,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream that does not decompress to its recorded size cannot come from
  // a correct build; the file is then not served at all.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != it->raw_size) {
    log::error("brisel_ondo", "an embedded page file does not decompress", {log::text("path", path)});
    return std::nullopt;
  }
  return out;
}

std::vector<std::string> WebAssetTable::page_hashes(std::string_view) const { return {}; }

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".ogg", "audio/ogg"},         {".txt", "text/plain"},
      {".md", "text/markdown"},      {".stamp", "text/plain"},      {".wasm", "application/wasm"},
  };
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const Kind& k : kinds) {
    if (name.size() > k.ext.size() && name.ends_with(k.ext)) return k.type;
  }
  if (name == "LICENSE" || name == "MANIFEST" || name == "VERSION") return "text/plain";
  return "application/octet-stream";
}

std::string add_to_directive(std::string_view policy, std::string_view directive,
                             std::span<const std::string_view> hashes) {
  std::string out;
  std::size_t pos = 0;
  bool done = false;
  while (pos <= policy.size()) {
    auto semi = policy.find(';', pos);
    std::string_view part = policy.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
    std::string_view trimmed = part;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
    out.append(part);
    if (!done && (trimmed == directive || trimmed.starts_with(std::string(directive) + " "))) {
      for (auto h : hashes) {
        out.push_back(' ');
        out.append(h);
      }
      done = true;
    }
    if (semi == std::string_view::npos) break;
    out.push_back(';');
    pos = semi + 1;
  }
  if (!done && !hashes.empty()) {
    out.append("; ").append(directive);
    for (auto h : hashes) out.append(" ").append(h);
  }
  return out;
}

ServedAsset serve_asset(const WebAssetTable& table, std::string_view request_path, std::string_view policy) {
  std::string_view p = request_path;
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  if (p.empty()) p = "index.html";
  if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  ServedAsset out;
  out.path = "/" + std::string(p);
  auto body = table.get(out.path);
  if (!body) {
    log::info("brisel_ondo", "asset not found, serving the entry page", {log::text("path", out.path)});
    out.path = "/index.html";
    out.fell_back = true;
    body = table.get(out.path);
  }
  out.body = body ? std::move(*body) : std::string();
  out.content_type = content_type_for(out.path);
  if (out.content_type == "text/html") {
    out.content_type = "text/html; charset=utf-8";
    std::vector<std::string_view> hashes(table.script_hashes().begin(), table.script_hashes().end());
    auto own = table.page_hashes(out.path);
    for (const auto& h : own) hashes.push_back(h);
    out.csp = add_to_directive(policy, "script-src", hashes);
  }
  return out;
}

}  // namespace brisel::app
