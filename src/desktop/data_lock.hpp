#pragma once
// A data home belongs to one desktop app at a time. The lock says who holds
// it when this process cannot take it: another copy of this edition, or
// another app of the product.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <variant>

namespace brisel::desktop {

enum class Edition : std::uint8_t { ondo = 0, vey = 1, lurn = 2, unknown = 3 };
std::string_view edition_id(Edition e);          // "ondo", "vey", "lurn"; "" for unknown
std::string_view edition_product_name(Edition e);  // "Brisel Tamo", ...; "" for unknown

struct LockOutcome {
  enum class Kind { Locked, HeldBySameEdition, HeldByOther, Unlockable } kind = Kind::Locked;
  std::string mutex_name;           // Locked
  Edition holder = Edition::unknown;  // HeldByOther
  std::error_code error;            // Unlockable
};

// Tries to take the data home's locks; while `retry` says so and the wait is
// not over, tries again every 100 ms. Blocks the calling thread.
LockOutcome lock_data_home(const std::filesystem::path& home, std::chrono::seconds wait,
                           const std::function<bool(const LockOutcome&)>& retry);

std::string another_app_message(Edition holder);

// "Brisel Tamo: <text>" on standard error, then a blocking message box when a
// display is there.
void fatal_message(const std::string& text);

}  // namespace brisel::desktop
