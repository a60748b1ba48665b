#include "runner/link/held_requests.hpp"

#include <limits>

#include "runner/link/json_scan.hpp"
#include "runner/link/request_ops.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::link {

StartingSessions::StartingSessions() : release_(std::numeric_limits<std::size_t>::max()) {}

std::shared_ptr<StartingSessions> StartingSessions::create() {
  return std::shared_ptr<StartingSessions>(new StartingSessions());
}

bool StartingSessions::contains(const Uuid& id) const {
  std::lock_guard lk(mu_);
  return counts_.count(id) != 0;
}

bool StartingSessions::empty() const {
  std::lock_guard lk(mu_);
  return counts_.empty();
}

void StartingSessions::claim(const std::vector<Uuid>& ids) {
  if (ids.empty()) return;
  std::lock_guard lk(mu_);
  for (const auto& id : ids) ++counts_[id];
}

void StartingSessions::release(const std::vector<Uuid>& ids) {
  if (ids.empty()) return;
  {
    std::lock_guard lk(mu_);
    for (const auto& id : ids) {
      auto it = counts_.find(id);
      if (it != counts_.end() && --it->second == 0) counts_.erase(it);
    }
  }
  // Unbounded: a finishing start never waits for the loop.
  for (const auto& id : ids) release_.try_send(Uuid(id));
}

namespace {

std::optional<std::vector<json::Member>> members_of(const RawRequest& req) {
  return json::object_members(req.body);
}

std::optional<Uuid> uuid_member(const std::vector<json::Member>& ms, std::string_view key) {
  std::optional<Uuid> out;
  for (const auto& m : ms)
    if (m.key == key) out = m.value.kind == json::Kind::String ? json::parse_uuid(m.value.text) : std::nullopt;
  return out;
}

}  // namespace

std::optional<Uuid> named_session(const RawRequest& req) {
  auto ms = members_of(req);
  if (!ms) return std::nullopt;
  return uuid_member(*ms, "session_id");
}

std::vector<Uuid> claimed_ids(const RawRequest& req) {
  std::vector<Uuid> out;
  switch (req.op) {
    case ops::resume_session:
    case ops::forget_host_key:
    case ops::resume_without_screen:
    case ops::restore_session:
      if (auto id = named_session(req)) out.push_back(*id);
      break;
    case ops::restore_sessions: {
      auto ms = members_of(req);
      if (!ms) break;
      for (const auto& m : *ms) {
        if (m.key != "session_ids" || m.value.kind != json::Kind::Array) continue;
        out.clear();
        if (auto els = json::array_elements(m.value.raw))
          for (const auto& e : *els)
            if (e.kind == json::Kind::String)
              if (auto id = json::parse_uuid(e.text)) out.push_back(*id);
      }
      break;
    }
    default:
      break;
  }
  return out;
}

QueuedStart::QueuedStart(std::shared_ptr<StartingSessions> starting, RawRequest req)
    : ids_(claimed_ids(req)), starting_(std::move(starting)), req_(std::move(req)) {
  starting_->claim(ids_);
}

QueuedStart::QueuedStart(QueuedStart&& o) noexcept
    : ids_(std::move(o.ids_)), starting_(std::move(o.starting_)), req_(std::move(o.req_)) {
  o.ids_.clear();
}

QueuedStart& QueuedStart::operator=(QueuedStart&& o) noexcept {
  if (this == &o) return *this;
  if (starting_) starting_->release(ids_);
  ids_ = std::move(o.ids_);
  starting_ = std::move(o.starting_);
  req_ = std::move(o.req_);
  o.ids_.clear();
  return *this;
}

QueuedStart::~QueuedStart() {
  if (starting_) starting_->release(ids_);
}

std::optional<RawRequest> hold_back(HeldRequests& held, const StartingSessions& starting, RawRequest req) {
  if (held.total == 0 && starting.empty()) return req;
  auto id = named_session(req);
  if (!id) return req;
  auto it = held.lists.find(*id);
  if (it == held.lists.end() && !starting.contains(*id)) return req;
  log::debug("brisel_runner::ws::conn", "a request set aside until the start of its session is done",
             {log::text("op", op_name(req.op)), log::display("session", json::uuid_text(*id))});
  held.lists[*id].push_back(std::move(req));
  ++held.total;
  return std::nullopt;
}

std::optional<std::deque<RawRequest>> release_held(HeldRequests& held, const Uuid& id,
                                                   const StartingSessions& starting) {
  if (starting.contains(id)) return std::nullopt;
  auto it = held.lists.find(id);
  if (it == held.lists.end()) return std::nullopt;
  auto list = std::move(it->second);
  held.lists.erase(it);
  held.total -= list.size();
  return list;
}

}  // namespace brisel::runner::link
