#include "runner/state/folder_claims.hpp"

#include <chrono>
#include <filesystem>
#include <vector>

#include "runner/fscall/bounded.hpp"

namespace brisel::runner {

namespace fs = std::filesystem;

bool FolderLease::fill(std::function<bool()> ended) {
  std::lock_guard lk(mu_);
  if (ended_) return false;
  ended_ = std::move(ended);
  return true;
}

bool FolderLease::filled() const {
  std::lock_guard lk(mu_);
  return static_cast<bool>(ended_);
}

bool FolderLease::busy() const {
  std::function<bool()> probe;
  {
    std::lock_guard lk(mu_);
    probe = ended_;
  }
  return !probe || !probe();
}

namespace folder_claims {

namespace {

constexpr auto kResolveTimeout = std::chrono::seconds(10);

struct Registry {
  std::mutex a;  // exclusive claims
  std::vector<std::string> claims;
  std::mutex b;  // session leases
  struct Entry {
    std::string path;
    std::weak_ptr<FolderLease> lease;
  };
  std::vector<Entry> leases;
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

std::string absolute_plain(const std::string& path) {
  std::error_code ec;
  fs::path p(path);
  if (p.is_relative()) {
    auto cwd = fs::current_path(ec);
    if (!ec) p = cwd / p;
  }
  auto s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string comparison_path(const std::string& path) {
  auto plain = absolute_plain(path);
  auto resolved = fscall::run_blocking({plain}, kResolveTimeout, nullptr, [plain]() -> std::string {
    std::error_code ec;
    auto c = fs::weakly_canonical(plain, ec);
    if (ec) return {};
    return c.string();
  });
  if (!resolved.done() || resolved.value->empty()) return plain;
  auto s = *resolved.value;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool lies_inside(const std::string& inner, const std::string& outer) {
  fs::path in(inner), out(outer);
  auto i = in.begin();
  for (auto o = out.begin(); o != out.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == in.end() || *i != *o) return false;
  }
  return true;
}

ExclusiveClaim::~ExclusiveClaim() {
  if (!key_) return;
  auto& r = registry();
  std::lock_guard lk(r.a);
  for (auto it = r.claims.begin(); it != r.claims.end(); ++it) {
    if (*it == *key_) {
      r.claims.erase(it);
      break;
    }
  }
}

std::optional<ExclusiveClaim> claim_exclusive(const std::string& path) {
  auto key = comparison_path(path);
  auto& r = registry();
  std::lock_guard lk(r.a);
  for (const auto& c : r.claims)
    if (lies_inside(c, key) || lies_inside(key, c)) return std::nullopt;
  r.claims.push_back(key);
  return ExclusiveClaim(key);
}

std::optional<std::string> session_in(const std::string& path) {
  auto key = comparison_path(path);
  auto& r = registry();
  std::lock_guard lk(r.b);
  for (const auto& e : r.leases) {
    if (!lies_inside(e.path, key)) continue;
    auto l = e.lease.lock();
    if (l && l->busy()) return e.path;
  }
  return std::nullopt;
}

std::shared_ptr<FolderLease> lease(const std::string& path) {
  auto key = comparison_path(path);
  auto& r = registry();
  std::lock_guard la(r.a);
  for (const auto& c : r.claims)
    if (lies_inside(key, c)) return nullptr;
  auto l = std::make_shared<FolderLease>();
  std::lock_guard lb(r.b);
  std::erase_if(r.leases, [](const Registry::Entry& e) { return e.lease.expired(); });
  r.leases.push_back({key, l});
  return l;
}

}  // namespace folder_claims

ClaimSet::Guard::~Guard() {
  if (!set_) return;
  std::lock_guard lk(set_->mu_);
  set_->keys_.erase(key_);
}

std::optional<ClaimSet::Guard> ClaimSet::claim(const std::string& key) {
  {
    std::lock_guard lk(mu_);
    if (!keys_.insert(key).second) return std::nullopt;
  }
  return Guard(shared_from_this(), key);
}

}  // namespace brisel::runner
