#include "runner/state/open_sessions.hpp"

#include <mutex>
#include <set>

#include "agent_state/claude/transcript_index.hpp"
#include "config_common/paths.hpp"
#include "config_common/safe_write.hpp"
#include "runner/state/json_layout.hpp"
#include "runner/state/read_file.hpp"
#include "wire/errors.hpp"
#include "runtime/log.hpp"

namespace brisel::runner {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "brisel_runner::state";

struct File {
  std::vector<PersistedSession> sessions;
};

}  // namespace
}  // namespace brisel::runner

template <>
struct brisel::wire::Declared<brisel::runner::File> {
  using S = brisel::runner::File;
  static constexpr std::string_view name = "File";
  static constexpr auto members = Fields{field("sessions", &S::sessions, defaulted)};
};

namespace brisel::runner {

namespace open_sessions {

std::string serialize(const std::vector<PersistedSession>& list) { return indent_json(wire::to_json(File{list})); }

namespace {

// The file's records; the reason when it does not read as a whole. An entry
// that does not read is dropped alone (logged).
Result<std::vector<PersistedSession>> read_list(std::string_view text) {
  wire::Document doc;
  if (auto p = wire::parse(text, doc); !p) return err(p.error());
  if (doc.root().kind() != wire::Kind::map) return err(wire::errors::invalid_type(doc.root(), "struct File"));
  std::optional<wire::ValueRef> sessions;
  for (auto it = doc.root().map_begin(); !it.done(); it.advance()) {
    if (it.name() != "sessions") continue;
    if (sessions) return err(wire::errors::duplicate_field("sessions"));
    sessions = it.value();
  }
  std::vector<PersistedSession> out;
  if (!sessions) return out;
  if (sessions->kind() != wire::Kind::list) return err(wire::errors::invalid_type(*sessions, "a sequence"));
  // One entry that does not read costs only that entry.
  std::int64_t index = 0;
  for (auto it = sessions->list_begin(); !it.done(); it.advance(), ++index) {
    auto rec = wire::read<PersistedSession>(it.value());
    if (!rec) {
      log::warn(kLogTarget, "open sessions: an entry that does not read, dropped",
                {log::num("index", index), log::text("error", rec.error())});
      continue;
    }
    out.push_back(std::move(*rec));
  }
  return out;
}

// Files that could neither be read nor set aside: the only copy of what
// they held, so nothing writes over them while this process runs.
std::mutex g_kept_mu;
std::set<fs::path> g_kept;

bool kept(const fs::path& p) {
  std::lock_guard lk(g_kept_mu);
  return g_kept.count(p) > 0;
}

}  // namespace

std::vector<PersistedSession> parse(std::string_view text) {
  auto list = read_list(text);
  if (!list) return {};
  return std::move(*list);
}

void write(const fs::path& path, const std::vector<PersistedSession>& list) {
  if (kept(path)) return;
  // A temporary sibling of its own per write, flushed before the rename, and
  // readable by the owner only: the file holds session details.
  (void)config_common::paths::write_file_atomic(path, serialize(list));
}

void save_on_shutdown(const std::vector<PersistedSession>& list) {
  auto dir = config_common::paths::config_dir();
  if (!dir) return;
  write(*dir / kFileName, list);
}

std::vector<PersistedSession> load(std::int64_t now) {
  auto dir = config_common::paths::config_dir();
  if (!dir) return {};
  auto path = *dir / kFileName;
  auto text = read_state_file(path);
  {
    std::lock_guard lk(g_kept_mu);
    g_kept.erase(path);
  }
  std::optional<std::vector<PersistedSession>> all;
  std::string problem;
  if (text) {
    auto list = read_list(*text);
    if (list) all = std::move(*list);
    else problem = list.error();
  } else if (text.error().kind == StateReadError::Missing) {
    return {};
  } else {
    problem = text.error().message();
  }
  if (!all) {
    // Offering nothing must not lose what the file held: the next save
    // would write an empty list over it.
    if (auto bad = set_aside(path)) {
      log::warn(kLogTarget, "open sessions: the file does not read, kept aside; no session is offered",
                {log::text("bad", bad->string()), log::text("error", problem)});
    } else {
      std::lock_guard lk(g_kept_mu);
      g_kept.insert(path);
      log::warn(kLogTarget, "open sessions: the file does not read and cannot be set aside; it is not written over",
                {log::text("path", path.string()), log::text("error", problem),
                 log::text("rename", bad.error().message())});
    }
    return {};
  }
  std::vector<PersistedSession> out;
  for (auto& r : *all)
    if (now - kMaxAgeMs <= r.last_ts && r.last_ts <= now + kMaxAgeMs) out.push_back(std::move(r));
  return out;
}

}  // namespace open_sessions

RestorableList::RestorableList(std::vector<PersistedSession> records) {
  for (auto& r : records) {
    RestorableEntry e;
    e.record = std::move(r);
    entries_.push_back(std::move(e));
  }
}

std::vector<RestorableEntry> RestorableList::entries() const {
  std::lock_guard lk(mu_);
  return entries_;
}

RestoreClaim::RestoreClaim(std::shared_ptr<RestorableList> store, std::vector<RestorableEntry> entries)
    : store_(std::move(store)), entries_(std::move(entries)) {
  for (const auto& e : entries_) held_.push_back(e.record.session_id.to_string());
}

RestoreClaim::~RestoreClaim() {
  if (!store_ || held_.empty()) return;
  // The list's lock is never held across a wait, so taking it here is short.
  store_->with_lock([&](std::vector<RestorableEntry>& list) {
    for (auto& e : list)
      if (std::find(held_.begin(), held_.end(), e.record.session_id.to_string()) != held_.end()) e.taken = false;
    return 0;
  });
}

namespace restorable {

RestoreClaim take(std::shared_ptr<RestorableList> store, const std::set<std::string>& ids) {
  std::vector<RestorableEntry> copies;
  if (!ids.empty()) {
    store->with_lock([&](std::vector<RestorableEntry>& list) {
      for (auto& e : list) {
        if (e.taken || !ids.count(e.record.session_id.to_string())) continue;
        e.taken = true;
        copies.push_back(e);
      }
      return 0;
    });
  }
  return RestoreClaim(std::move(store), std::move(copies));
}

void dismiss(RestoreClaim& claim, const std::string& id) {
  claim.store()->with_lock([&](std::vector<RestorableEntry>& list) {
    std::erase_if(list, [&](const RestorableEntry& e) { return e.record.session_id.to_string() == id; });
    return 0;
  });
  std::erase(claim.held(), id);
}

void refuse(RestoreClaim& claim, const std::string& id, std::string refused, std::optional<std::string> detail,
            bool resume_anyway, bool clear_part) {
  claim.store()->with_lock([&](std::vector<RestorableEntry>& list) {
    for (auto& e : list) {
      if (e.record.session_id.to_string() != id) continue;
      if (clear_part) e.record.part.reset();
      e.refused = std::move(refused);
      e.refused_detail = std::move(detail);
      e.resume_anyway = resume_anyway;
      e.taken = false;
      break;
    }
    return 0;
  });
  std::erase(claim.held(), id);
}

}  // namespace restorable

bool claude_transcript_check(const std::optional<fs::path>& folder, const std::string& id) {
  return !folder || agent_state::claude_state::transcript_present(*folder, id);
}

}  // namespace brisel::runner
