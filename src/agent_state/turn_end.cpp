#include "agent_state/turn_end.hpp"

#include <fcntl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "agent_state/files.hpp"

namespace brisel::agent_state::turn_end {

namespace {

struct Remembered {
  std::optional<std::int64_t> answer;
  std::uint64_t size = 0;
};
struct Cache {
  std::mutex mu;
  std::unordered_map<std::string, Remembered> map;
};
Cache& cache() {
  static Cache c;
  return c;
}
std::atomic<std::uint64_t> g_bytes_read{0};

}  // namespace

std::optional<std::int64_t> last_of_open_file(const std::filesystem::path& path, int fd, std::uint64_t n,
                                              std::uint64_t w, std::optional<std::int64_t> a, const Finder& f) {
  const std::string key = path_cache_key(path);
  std::optional<Remembered> cached;
  {
    std::lock_guard lk(cache().mu);
    if (auto it = cache().map.find(key); it != cache().map.end()) cached = it->second;
  }
  if (cached && cached->size > n) cached.reset();  // shrank or replaced: never seen
  auto answer = [&]() -> std::optional<std::int64_t> {
    if (a || n <= w) return a;
    const std::uint64_t e = n - w;
    std::uint64_t b = n >= kLookBack ? n - kLookBack : 0;
    if (cached) b = std::max(b, cached->size >= w ? cached->size - w : 0);
    const bool search = b < e && (!cached || cached->size < e);
    auto fallback = cached ? cached->answer : std::nullopt;
    if (!search) return fallback;
    platform::UniqueFd own;
    if (fd < 0) {
      own.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
      auto facts = own ? fd_facts(own.get()) : std::nullopt;
      if (!facts || !facts->regular) return fallback;
      fd = own.get();
    }
    auto bytes = read_range(fd, b, e - b);
    if (!bytes) return fallback;
    g_bytes_read += bytes->size();
    std::string text = lossy_utf8(*bytes);
    std::string_view view = text;
    if (b != 0) {
      auto nl = view.find('\n');
      if (nl != std::string_view::npos) view.remove_prefix(nl + 1);
    }
    if (auto found = f(view)) return found;
    return fallback;
  }();
  std::lock_guard lk(cache().mu);
  if (cache().map.size() >= kCacheLimit) cache().map.clear();
  cache().map.insert_or_assign(key, Remembered{answer, n});
  return answer;
}

std::optional<std::int64_t> last_of_file(const std::filesystem::path& path, std::uint64_t size, std::uint64_t window,
                                         std::optional<std::int64_t> tail_answer, const Finder& finder) {
  return last_of_open_file(path, -1, size, window, tail_answer, finder);
}

std::size_t cache_size() {
  std::lock_guard lk(cache().mu);
  return cache().map.size();
}

std::uint64_t bytes_read() { return g_bytes_read.load(); }

}  // namespace brisel::agent_state::turn_end
