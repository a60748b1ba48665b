#pragma once
// The records of the hub's three store files: hub-users.toml, hub-devices.toml
// and the rows of hub-registry.toml. Reading goes through the record
// declarations; writing keeps the files' fixed layout. Both are pure: no file
// is touched here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hub/records/control_event.hpp"
#include "runtime/result.hpp"

namespace brisel::hub {

// One account that may sign in.
struct User {
  std::string username;
  std::string password_hash;  // empty: no password
  UserRole role = UserRole::full;
  std::string id;  // empty until first needed
  friend bool operator==(const User&, const User&) = default;
};
struct UserStore {
  std::vector<User> users;
  friend bool operator==(const UserStore&, const UserStore&) = default;
};

// One app signed in for a user.
struct Device {
  std::string id;
  std::string user;
  std::string secret;
  std::string stamp;
  DeviceVia via = DeviceVia::password;
  std::string name;
  std::uint64_t created = 0;  // seconds since the Unix epoch
  std::string from;
  friend bool operator==(const Device&, const Device&) = default;
};
struct DeviceStore {
  std::vector<Device> devices;
  friend bool operator==(const DeviceStore&, const DeviceStore&) = default;
};

// Rows of the registry file.
struct ClientEntry {
  std::string id;
  std::string secret;
  friend bool operator==(const ClientEntry&, const ClientEntry&) = default;
};
struct BusRunnerEntry {
  std::string rn;
  std::string id;
  friend bool operator==(const BusRunnerEntry&, const BusRunnerEntry&) = default;
};
struct BusApprovedEntry {
  std::string id;
  std::uint64_t at_ms = 0;
  friend bool operator==(const BusApprovedEntry&, const BusApprovedEntry&) = default;
};
struct RegistryFile {
  std::vector<ClientEntry> clients;
  std::vector<BusRunnerEntry> bus_runners;
  std::vector<BusApprovedEntry> bus_approved;
  friend bool operator==(const RegistryFile&, const RegistryFile&) = default;
};

// The whole text of each file.
std::string write_user_store(const UserStore& s);
// Fails when a `created` is beyond the TOML integer range.
Result<std::string> write_device_store(const DeviceStore& s);
Result<std::string> write_registry(const RegistryFile& r);

// Reads a file's text; a file that breaks a reading rule is refused whole,
// with "<path> does not parse at line L, column C" (or without the position
// when none is known). The content is never quoted.
Result<UserStore> read_user_store(std::string_view text, std::string_view path);
Result<DeviceStore> read_device_store(std::string_view text, std::string_view path);
Result<RegistryFile> read_registry(std::string_view text, std::string_view path);

}  // namespace brisel::hub

namespace brisel {
#define BRISEL_ROW(T, ...)                                       \
  template <>                                                    \
  struct wire::Declared<hub::T> {                                \
    using S = hub::T;                                            \
    static constexpr std::string_view name = #T;                 \
    static constexpr auto members = std::tuple{__VA_ARGS__};     \
  };
BRISEL_ROW(User, wire::field("username", &S::username), wire::field("password_hash", &S::password_hash),
           wire::field("role", &S::role), wire::field("id", &S::id, wire::defaulted, wire::skip_empty))
BRISEL_ROW(Device, wire::field("id", &S::id), wire::field("user", &S::user), wire::field("secret", &S::secret),
           wire::field("stamp", &S::stamp), wire::field("via", &S::via), wire::field("name", &S::name),
           wire::field("created", &S::created), wire::field("from", &S::from))
BRISEL_ROW(ClientEntry, wire::field("id", &S::id), wire::field("secret", &S::secret))
BRISEL_ROW(BusRunnerEntry, wire::field("rn", &S::rn), wire::field("id", &S::id))
BRISEL_ROW(BusApprovedEntry, wire::field("id", &S::id), wire::field("at_ms", &S::at_ms))
#undef BRISEL_ROW
}  // namespace brisel
