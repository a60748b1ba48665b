#include "desktop/html_pages.hpp"

#include <algorithm>

#include "desktop/page_scripts.hpp"

namespace brisel::desktop {

namespace {

bool fresh(MonoTime at, MonoTime now) { return at > now || now - at < kPageFresh; }

}  // namespace

void Pages::drop_stale(MonoTime now) {
  std::erase_if(pages_, [&](const auto& kv) { return !fresh(kv.second.at, now); });
}

Result<std::string> Pages::register_page(std::string html, MonoTime now, std::string_view view) {
  if (html.size() > kMaxPageBytes) return err("page too large (" + std::to_string(html.size()) + " bytes)");
  std::string key = random_token();
  std::lock_guard lk(mu_);
  drop_stale(now);
  if (!view.empty()) std::erase_if(pages_, [&](const auto& kv) { return kv.second.view == view; });
  while (pages_.size() >= kMaxPages) {
    auto oldest = std::min_element(pages_.begin(), pages_.end(),
                                   [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    pages_.erase(oldest);
  }
  pages_[key] = Page{std::move(html), now, std::string(view)};
  return key;
}

std::optional<std::string> Pages::take(std::string_view key, MonoTime now) {
  std::lock_guard lk(mu_);
  std::optional<std::string> out;
  auto it = pages_.find(std::string(key));
  if (it != pages_.end()) {
    if (fresh(it->second.at, now)) out = std::move(it->second.html);
    pages_.erase(it);
  }
  drop_stale(now);
  return out;
}

std::size_t Pages::size() const {
  std::lock_guard lk(mu_);
  return pages_.size();
}

std::string hpage_policy(std::string_view app_origins) {
  return "sandbox allow-scripts; default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
         "img-src data:; font-src data:; media-src data:; base-uri 'none'; form-action 'none'; frame-ancestors " +
         std::string(app_origins);
}

HpageResponse respond_hpage(std::string_view label, std::string_view method, std::string_view path, Pages& pages,
                            MonoTime now, std::string_view app_origins) {
  HpageResponse r;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"},
               {"Content-Security-Policy", hpage_policy(app_origins)},
               {"Cache-Control", "no-store"},
               {"X-Content-Type-Options", "nosniff"}};
  if (label != "main") {
    r.status = 403;
    return r;
  }
  if (method != "GET") {
    r.status = 405;
    return r;
  }
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto page = path.empty() ? std::nullopt : pages.take(path, now);
  if (!page) {
    r.status = 404;
    return r;
  }
  r.body = std::move(*page);
  return r;
}

}  // namespace brisel::desktop
