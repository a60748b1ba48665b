#pragma once
// The application context: everything the desktop shell is handed at start.
// Every value is a constant of the program; nothing is read from disk, the
// environment or the command line while it is built.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/permissions.hpp"
#include "app/web_assets.hpp"
#include "runtime/result.hpp"

namespace brisel::app {

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
};
// "MAJOR.MINOR.PATCH" with no pre-release part or build metadata.
Result<Version> parse_version(std::string_view text);

inline constexpr std::string_view kProductName = "Brisel Tamo";
inline constexpr std::string_view kVersionText = "1.7.0";
inline constexpr std::string_view kIdentifier = "cz.qav.brisel.ondo";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; script-src 'self' 'wasm-unsafe-eval'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self' blob:; font-src 'self' data:; "
    "base-uri 'none'; frame-ancestors 'none'; object-src 'none'; frame-src hpage://localhost "
    "http://hpage.localhost";
inline constexpr std::string_view kUpdateEndpoint =
    "https://updates.qav.cz/ondo/prod/{{target}}-{{arch}}/latest.json";

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string csp;
  std::string capability = "ondo-main";
  std::vector<std::string> permissions;  // the capability's permission references
  std::vector<std::string> update_endpoints;
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
};

// An RGBA picture, 8 bits per channel, rows top to bottom.
struct RgbaImage {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::optional<RgbaImage> window_icon;
  PermissionAuthority permissions;
  std::unique_ptr<WebAssetTable> assets;

  AppContext() = default;
  AppContext(AppContext&&) = default;
  AppContext& operator=(AppContext&&) = default;
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
};

// Builds the context around the asset table. Fails only on a fault of the
// build itself (a permission reference or version text that does not read).
Result<AppContext> app_context(WebAssetTable assets);

}  // namespace brisel::app
