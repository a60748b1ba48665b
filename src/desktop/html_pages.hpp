#pragma once
// HTML pages registered by the page for a Watch pane: held a short time and
// served once, sandboxed, on the "hpage" scheme to the main webview only.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/result.hpp"

namespace brisel::desktop {

inline constexpr std::size_t kMaxPageBytes = 16u * 1024 * 1024;
inline constexpr std::size_t kMaxPages = 16;
inline constexpr std::chrono::seconds kPageFresh{30};

using MonoTime = std::chrono::steady_clock::time_point;

class Pages {
 public:
  // The page's key (32 lower-case hex digits), or an error text. A page
  // registered for a `view` replaces that view's previous page.
  Result<std::string> register_page(std::string html, MonoTime now, std::string_view view = {});
  std::optional<std::string> take(std::string_view key, MonoTime now);
  std::size_t size() const;

 private:
  struct Page {
    std::string html;
    MonoTime at;
    std::string view;
  };
  void drop_stale(MonoTime now);
  mutable std::mutex mu_;
  std::map<std::string, Page> pages_;
};

struct HpageResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The policy of every hpage answer; `app_origins` are the app's own page
// origins, the only ones that may frame it.
std::string hpage_policy(std::string_view app_origins);

HpageResponse respond_hpage(std::string_view webview_label, std::string_view method, std::string_view path,
                            Pages& pages, MonoTime now, std::string_view app_origins);

}  // namespace brisel::desktop
