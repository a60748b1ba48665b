#include "app/app_context.hpp"

#include <charconv>

namespace brisel::app {

Result<Version> parse_version(std::string_view text) {
  Version v;
  unsigned* parts[3] = {&v.major, &v.minor, &v.patch};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    auto end = i < 2 ? text.find('.', pos) : text.size();
    if (end == std::string_view::npos) return err("version " + std::string(text) + " has too few parts");
    std::string_view part = text.substr(pos, end - pos);
    if (part.empty() || (part.size() > 1 && part[0] == '0')) return err("bad version part in " + std::string(text));
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
    if (ec != std::errc() || p != part.data() + part.size()) return err("bad version part in " + std::string(text));
    pos = end + 1;
  }
  return v;
}

Result<AppContext> app_context(WebAssetTable assets) {
  AppContext ctx;
  ctx.config.product_name = kProductName;
  ctx.config.version = kVersionText;
  ctx.config.identifier = kIdentifier;
  ctx.config.csp = kContentSecurityPolicy;
  for (auto p : ctx.permissions.capability_permissions()) {
    if (!valid_permission_id(p)) return err("invalid permission identifier " + std::string(p));
    ctx.config.permissions.emplace_back(p);
  }
  ctx.config.update_endpoints.emplace_back(kUpdateEndpoint);
  ctx.assets = std::make_unique<WebAssetTable>(assets);

  auto version = parse_version(kVersionText);
  if (!version) return err(version.error());
  ctx.package.name = kProductName;
  ctx.package.version = *version;
  ctx.package.authors = "Qav Software House s.r.o.";
  ctx.package.description =
      "Brisel Tamo (Sarn), ondo edition: the single-process desktop edition. It opens no network port, "
      "needs no login and carries the runner, the hub and the web interface in one program file; this "
      "program is a thin application over the desktop shell with the edition, the bundle identity, the "
      "icons and the legal files.";
  return ctx;
}

}  // namespace brisel::app
