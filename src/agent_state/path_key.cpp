#include "agent_state/path_key.hpp"

#include <mutex>
#include <unordered_map>

#include "agent_state/files.hpp"

namespace brisel::agent_state {

std::string path_key(std::string_view s) {
  bool windows = false;
  bool share = false;
  if (s.starts_with("\\\\?\\UNC\\")) {
    s.remove_prefix(8);
    windows = share = true;
  } else if (s.starts_with("\\\\?\\")) {
    s.remove_prefix(4);
    windows = true;
  } else {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    windows = (s.size() >= 2 && letter(s[0]) && s[1] == ':') || s.find('\\') != std::string_view::npos;
  }
  std::string out;
  out.reserve(s.size() + 2);
  if (share) out = "//";
  for (char c : s) out += c == '\\' ? '/' : c;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (windows)
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {
struct KeyCache {
  std::mutex mu;
  std::unordered_map<std::string, std::string> map;
};
KeyCache& key_cache() {
  static KeyCache c;
  return c;
}
}  // namespace

std::string canonical_path_key(std::string_view s) {
  if (s.empty()) return {};
  auto& c = key_cache();
  {
    std::lock_guard lk(c.mu);
    if (auto it = c.map.find(std::string(s)); it != c.map.end()) return it->second;
  }
  auto real = real_path(fs::path(std::string(s)));
  std::string key = path_key(real ? lossy_utf8(real->native()) : std::string(s));
  std::lock_guard lk(c.mu);
  if (c.map.size() >= kCanonicalKeyCacheLimit) c.map.clear();
  c.map.insert_or_assign(std::string(s), key);
  return key;
}

std::size_t canonical_key_cache_size() {
  auto& c = key_cache();
  std::lock_guard lk(c.mu);
  return c.map.size();
}

}  // namespace brisel::agent_state
