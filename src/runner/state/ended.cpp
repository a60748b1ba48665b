#include "runner/state/ended.hpp"

#include <algorithm>
#include <functional>

#include "config_common/paths.hpp"
#include "config_common/safe_write.hpp"
#include "runner/state/read_file.hpp"
#include "runtime/log.hpp"
#include "wire/codec.hpp"

namespace brisel::runner {

namespace fs = std::filesystem;
namespace paths = config_common::paths;

namespace {

// One entry of the file as it is read: "state" as any text, "at_ms".
struct FileEntry {
  std::string state;
  std::int64_t at_ms = 0;
};

}  // namespace
}  // namespace brisel::runner

template <>
struct brisel::wire::Declared<brisel::runner::FileEntry> {
  using S = brisel::runner::FileEntry;
  static constexpr std::string_view name = "Entry";
  static constexpr auto members = Fields{field("state", &S::state), field("at_ms", &S::at_ms)};
};

namespace brisel::runner {

namespace {

template <class K, class V, class TimeOf>
bool prune(std::map<K, V>& m, TimeOf time_of) {
  if (m.size() <= EndedStates::kMaxKeys) return false;
  std::vector<std::pair<std::int64_t, std::string>> order;
  for (const auto& [k, v] : m) order.emplace_back(time_of(v), k);
  std::sort(order.begin(), order.end());
  for (std::size_t i = 0; i + EndedStates::kMaxKeys < order.size(); ++i) m.erase(order[i].second);
  return true;
}

}  // namespace

std::shared_ptr<EndedStates> EndedStates::open(std::optional<fs::path> path) {
  auto store = std::shared_ptr<EndedStates>(new EndedStates(path));
  if (!path) {
    store->loaded_ = true;
    return store;
  }
  // Only a file of its own is narrowed: through a link the mode of whatever
  // it names (a device, say) would change.
  std::error_code ec;
  if (fs::symlink_status(*path, ec).type() == fs::file_type::regular) paths::restrict_to_owner(*path, false);
  if (auto m = ended::load(*path)) {
    store->states_ = std::move(*m);
    store->loaded_ = true;
  }
  return store;
}

void EndedStates::merge_file_locked() {
  if (loaded_ || !path_) return;
  auto m = ended::load(*path_);
  if (!m) return;
  for (auto& [k, e] : *m) {
    auto s = states_.find(k);
    auto c = cleared_.find(k);
    if ((s == states_.end() || e.at_ms > s->second.at_ms) && (c == cleared_.end() || e.at_ms > c->second))
      states_[k] = e;
  }
  loaded_ = true;
}

void EndedStates::record(const std::string& key, LastState state, std::int64_t at_ms) {
  if (state == LastState::Empty) return;
  std::lock_guard lk(mu_);
  merge_file_locked();
  std::optional<std::int64_t> current;
  if (auto s = states_.find(key); s != states_.end()) current = s->second.at_ms;
  if (auto c = cleared_.find(key); c != cleared_.end()) current = std::max(current.value_or(c->second), c->second);
  if (current && at_ms < *current) return;
  bool changed = false;
  if (state == LastState::Clear) {
    cleared_[key] = at_ms;
    changed = states_.erase(key) > 0;
  } else {
    cleared_.erase(key);
    states_[key] = EndedEntry{at_ms, state};
    changed = true;
  }
  bool pruned = prune(cleared_, [](std::int64_t t) { return t; });
  pruned = prune(states_, [](const EndedEntry& e) { return e.at_ms; }) || pruned;
  if (!(changed || pruned) || !path_ || !loaded_) return;
  auto w = paths::write_file_atomic(*path_, ended::serialize(states_));
  if (!w) log::warn(ended::kLogTarget, "ended states: cannot write", {log::text("error", w.error().message())});
}

std::pair<LastState, std::int64_t> EndedStates::lookup(const std::string& key) const {
  std::lock_guard lk(mu_);
  auto it = states_.find(key);
  if (it == states_.end()) return {LastState::Clear, 0};
  return {it->second.state, it->second.at_ms};
}

EndedMap EndedStates::states() const {
  std::lock_guard lk(mu_);
  return states_;
}

bool EndedStates::loaded() const {
  std::lock_guard lk(mu_);
  return loaded_;
}

void EndedStates::add_stopping(SessionRef s) {
  std::lock_guard lk(stopping_mu_);
  stopping_.push_back(std::move(s));
}

std::vector<SessionRef> EndedStates::take_stopping() {
  std::lock_guard lk(stopping_mu_);
  return std::exchange(stopping_, {});
}

namespace ended {

std::shared_ptr<EndedStates> init() {
  auto dir = paths::config_dir();
  if (!dir) {
    log::warn(kLogTarget, "ended states: no data folder, kept in memory only",
              {log::text("error", dir.error())});
    return EndedStates::open(std::nullopt);
  }
  return EndedStates::open(*dir / kFileName);
}

std::optional<EndedMap> load(const fs::path& path) {
  auto text = read_state_file(path);
  EndedMap out;
  std::string problem;
  if (!text) {
    switch (text.error().kind) {
      case StateReadError::Missing: return EndedMap{};
      case StateReadError::Unreadable:
        log::warn(kLogTarget, "ended states: cannot read, not written until it can be",
                  {log::text("path", path.string()), log::text("error", text.error().message())});
        return std::nullopt;
      case StateReadError::NotRegular:
      case StateReadError::TooLarge: problem = text.error().message(); break;
    }
  } else {
    wire::Document doc;
    if (auto p = wire::parse(*text, doc); !p) {
      problem = p.error();
    } else if (doc.root().kind() != wire::Kind::map) {
      problem = wire::errors::invalid_type(doc.root(), "a map");
    } else {
      for (auto it = doc.root().map_begin(); !it.done(); it.advance()) {
        auto e = wire::read<FileEntry>(it.value());
        if (!e) {
          problem = e.error();
          out.clear();
          break;
        }
        auto st = last_state_from_text(e->state);
        if (st == LastState::Unknown) {
          out.erase(std::string(it.name()));
          continue;
        }
        out[std::string(it.name())] = EndedEntry{e->at_ms, st};
      }
    }
  }
  if (problem.empty()) return out;
  auto bad = path;
  bad += ".bad";
  log::warn(kLogTarget, "ended states: not an end map, kept aside",
            {log::text("bad", bad.string()), log::text("error", problem)});
  // A file that stays in place would be written over by the next record, so
  // it counts as unread until it is gone.
  if (!set_aside(path)) return std::nullopt;
  return EndedMap{};
}

std::string serialize(const EndedMap& m) {
  std::string out;
  out.reserve(128);
  wire::Writer w(out);
  w.begin_object();
  for (const auto& [k, e] : m) {
    w.key(k);
    w.begin_object();
    w.key("state");
    w.string(last_state_text(e.state));
    w.key("at_ms");
    w.sinteger(e.at_ms);
    w.end_object();
  }
  w.end_object();
  return out;
}

boost::asio::awaitable<void> save_from_sessions(std::shared_ptr<EndedStates> store, std::vector<SessionRef> handles,
                                                runtime::BlockingPool& pool) {
  co_await store->save_lock().lock();
  std::vector<TakenEnd> taken;
  for (auto& h : handles) {
    if (auto e = h->take_end(); e && !e->key.empty()) taken.push_back(std::move(*e));
  }
  if (!taken.empty()) {
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    std::function<void()> job = [store, taken] {
      for (const auto& e : taken) store->record(e.key, e.state, e.at_ms);
    };
    try {
      co_await pool.run(std::move(job));
    } catch (...) {
      store->save_lock().unlock();
      throw;
    }
  }
  store->save_lock().unlock();
}

boost::asio::awaitable<void> worker(std::shared_ptr<SessionTable> sessions, std::shared_ptr<EndedStates> store,
                                    runtime::Broadcast<std::uint64_t>::Subscriber changes,
                                    runtime::BlockingPool& pool) {
  for (;;) {
    auto item = co_await changes.recv();
    if (std::holds_alternative<runtime::Closed>(item)) co_return;
    co_await save_from_sessions(store, sessions->handles(), pool);
  }
}

}  // namespace ended

}  // namespace brisel::runner
