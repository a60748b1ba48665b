#pragma once
// The page's files, stored in the program as one table of brotli streams
// (one blob embedded when the program is built). Nothing of the page is read
// from disk at run time; each request decompresses its file anew.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::app {

struct AssetEntry {
  std::string_view path;    // "/index.html", "/js/boot.js" ...
  std::uint32_t offset;     // of its brotli stream in the blob
  std::uint32_t size;       // compressed bytes
  std::uint32_t raw_size;   // bytes once decompressed
};

class WebAssetTable {
 public:
  // `entries` sorted by path; `script_hashes` sorted in byte order.
  WebAssetTable(std::span<const AssetEntry> entries, const unsigned char* blob,
                std::span<const std::string_view> script_hashes);

  // The program's own table, built from web/ when the program was built.
  static WebAssetTable embedded();

  // The file's bytes, decompressed; none when the table has no such path.
  std::optional<std::string> get(std::string_view path) const;
  // "'sha256-<base64>'" of every script file, sorted.
  std::span<const std::string_view> script_hashes() const { return hashes_; }
  // Hashes of a page's inline scripts and styles; the pages have none.
  std::vector<std::string> page_hashes(std::string_view path) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
  const unsigned char* blob_;
  std::span<const std::string_view> hashes_;
};

// How the shell answers a request for one of the app's own pages.
struct ServedAsset {
  std::string path;          // the table path that answered
  std::string body;          // decompressed bytes
  std::string content_type;
  std::string csp;           // only for HTML pages, empty otherwise
  bool fell_back = false;    // the asked path is not in the table: the entry page answers
};

// Leading "/" dropped, empty means "index.html", one trailing "/" dropped,
// looked up with one leading "/"; a path that is not in the table gives
// "/index.html". HTML pages get `policy` with the table's script hashes
// (and the page's own) added to its "script-src" rule.
ServedAsset serve_asset(const WebAssetTable& table, std::string_view request_path, std::string_view policy);

// Content type by the file name's extension.
std::string_view content_type_for(std::string_view path);

// `policy` with `hashes` appended to the rule `directive` ("script-src").
std::string add_to_directive(std::string_view policy, std::string_view directive,
                             std::span<const std::string_view> hashes);

}  // namespace brisel::app
