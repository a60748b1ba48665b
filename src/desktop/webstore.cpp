#include "desktop/webstore.hpp"

#include "runtime/log.hpp"
#include "wire/value.hpp"

namespace brisel::desktop::webstore {

Store open(const std::filesystem::path& home) {
  auto s = config_common::microstore::open(home, "webstore");
  if (!s) {
    log::warn("brisel_client_core::webstore", "webstore: cannot open the backup",
              {log::text("error", s.error().message())});
    return std::nullopt;
  }
  return std::move(*s);
}

Status<> save_backup(const Store& store, std::string_view text) {
  if (text.size() > kMaxBackup) return err("backup too large (" + std::to_string(text.size()) + " bytes)");
  wire::Document doc;
  if (auto st = wire::parse(text, doc); !st) return err(st.error());
  auto root = doc.root();
  if (root.kind() != wire::Kind::map) return err("backup is not an object");
  for (auto it = root.map_begin(); !it.done(); it.advance()) {
    if (it.value().kind() != wire::Kind::string) return err("backup values must be strings");
  }
  if (!store) return err("no backup store");
  if (auto st = store->set("localstorage", text); !st) return err(st.error().message());
  return Ok{};
}

std::string load_backup(const Store* store) {
  if (!store || !*store) return "{}";
  auto v = (*store)->get("localstorage");
  return v ? *v : "{}";
}

}  // namespace brisel::desktop::webstore
