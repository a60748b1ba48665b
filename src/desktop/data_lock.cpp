#include "desktop/data_lock.hpp"

#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "config_common/instance_lock.hpp"

namespace brisel::desktop {

namespace lock = config_common::instance_lock;

std::string_view edition_id(Edition e) {
  switch (e) {
    case Edition::ondo: return "ondo";
    case Edition::vey: return "vey";
    case Edition::lurn: return "lurn";
    default: return "";
  }
}

std::string_view edition_product_name(Edition e) {
  switch (e) {
    case Edition::ondo: return "Brisel Tamo";
    case Edition::vey: return "Brisel Tamo Vey";
    case Edition::lurn: return "Brisel Tamo Lurn";
    default: return "";
  }
}

namespace {

std::mutex registry_mu;
// Data homes whose edition lock this process created; never shrinks.
std::set<std::filesystem::path>& registry() {
  static std::set<std::filesystem::path> r;
  return r;
}

// Paths compared component by component: a trailing separator makes no difference.
std::filesystem::path registry_key(const std::filesystem::path& p) {
  std::filesystem::path out;
  for (const auto& part : p) {
    if (!part.empty()) out /= part;
  }
  return out;
}

LockOutcome attempt(const std::filesystem::path& home) {
  {
    std::unique_lock lk(registry_mu);
    auto key = registry_key(home);
    if (!registry().count(key)) {
      for (int i = 0; i < 3; ++i) {
        auto r = lock::acquire(home, "app-ondo");
        if (!r) break;  // a system error: the "app" lock decides
        if (*r) {
          registry().insert(key);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (i == 2) return LockOutcome{LockOutcome::Kind::HeldBySameEdition, {}, Edition::unknown, {}};
      }
    }
  }
  auto r = lock::acquire(home, "app");
  if (!r) return LockOutcome{LockOutcome::Kind::Unlockable, {}, Edition::unknown, r.error()};
  if (*r) return LockOutcome{LockOutcome::Kind::Locked, **r, Edition::unknown, {}};
  Edition holder = lock::is_held(home, "app-vey") ? Edition::vey : Edition::unknown;
  return LockOutcome{LockOutcome::Kind::HeldByOther, {}, holder, {}};
}

}  // namespace

LockOutcome lock_data_home(const std::filesystem::path& home, std::chrono::seconds wait,
                           const std::function<bool(const LockOutcome&)>& retry) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    LockOutcome o = attempt(home);
    if (!retry(o) || std::chrono::steady_clock::now() >= deadline) return o;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string another_app_message(Edition holder) {
  if (holder == Edition::unknown) {
    return "Another Brisel Tamo app is running and has your sessions. Quit it first, then start Brisel Tamo.";
  }
  return std::string(edition_product_name(holder)) +
         " is running and has your sessions. Quit it first, then start Brisel Tamo.";
}

}  // namespace brisel::desktop
