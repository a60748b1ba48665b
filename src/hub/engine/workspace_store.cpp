#include "hub/engine/workspace_store.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include "config_common/paths.hpp"
#include "config_common/safe_write.hpp"
#include "runtime/log.hpp"

namespace brisel::hub::workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "brisel_hub_engine::workspace";

// Serialises every write of the store.
std::mutex g_store_lock;

bool ascii_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

StoredWorkspace read_stored(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return {};
  auto r = read_stored_workspace(ss.str());
  return r ? *r : StoredWorkspace{};
}

StoreError plain(std::string text) { return StoreError{std::move(text), std::nullopt}; }

}  // namespace

bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<fs::path, StoreError> document_path(std::string_view user, std::string_view doc) {
  // Both names are checked before any path is built from them.
  if (!valid_name(user)) return err(plain(std::string(kBadUser)));
  if (!valid_name(doc)) return err(plain(std::string(kBadDocument)));
  auto home = config_common::paths::config_dir();
  if (!home) return err(plain(home.error()));
  auto users = *home / "users";
  auto folder = users / std::string(user);
  auto file = folder / (std::string(doc) + ".json");
  std::error_code ec;
  [[maybe_unused]] auto st = fs::symlink_status(folder, ec);
  if (ec) return file;
  fs::directory_iterator it(users, ec);
  if (ec) return err(plain(ec.message()));
  std::optional<std::string> clash;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto name = it->path().filename().string();
    if (name == user) return file;
    if (!clash && ascii_equal_nocase(name, user)) clash = name;
  }
  return err(StoreError{std::string(kCaseClash), clash.value_or("?")});
}

StoredWorkspace get(std::string_view user, std::string_view doc) {
  auto path = document_path(user, doc);
  if (!path) return {};
  return read_stored(*path);
}

Result<StoredWorkspace, StoreError> put(std::string_view user, std::string_view doc, std::uint64_t base,
                                        std::string_view text) {
  std::lock_guard lk(g_store_lock);
  auto path = document_path(user, doc);
  if (!path) {
    if (path.error().clash_folder)
      log::warn(kTarget, "hub user '" + std::string(user) + "': settings refused, its folder is users/" +
                             *path.error().clash_folder +
                             ", of a user whose name differs only in case; rename or remove that folder");
    return err(std::move(path.error()));
  }
  auto stored = read_stored(*path);
  if (stored.version != base) return stored;
  auto folder = path->parent_path();
  std::error_code ec;
  [[maybe_unused]] auto st = fs::symlink_status(folder, ec);
  if (ec) {
    std::error_code mk;
    fs::create_directories(folder, mk);
    if (mk) return err(plain(mk.message()));
    config_common::paths::restrict_to_owner(folder, true);
  }
  StoredWorkspace next{base + 1, std::string(text)};
  auto tmp = folder / (std::string(doc) + ".tmp");
  auto written = config_common::paths::write_file_owner_only(tmp, write_stored_workspace(next));
  if (!written) return err(plain(written.error().message()));
  fs::rename(tmp, *path, ec);
  if (ec) return err(plain(ec.message()));
  return next;
}

}  // namespace brisel::hub::workspace
