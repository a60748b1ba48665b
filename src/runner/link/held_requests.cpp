#include "runner/link/held_requests.hpp"

#include <limits>

#include "runner/link/json_read.hpp"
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

// The last member of that name (a repeated member counts as given last).
std::optional<wire::ValueRef> member(wire::ValueRef obj, std::string_view key) {
  std::optional<wire::ValueRef> out;
  for (auto it = obj.map_begin(); !it.done(); it.advance())
    if (it.name() == key) out = it.value();
  return out;
}

}  // namespace

std::optional<Uuid> named_session(const RawRequest& req) {
  wire::Document doc;
  auto obj = parse_object(req.body, doc);
  if (!obj) return std::nullopt;
  auto v = member(*obj, "session_id");
  if (!v) return std::nullopt;
  return uuid_value(*v);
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
      wire::Document doc;
      auto obj = parse_object(req.body, doc);
      if (!obj) break;
      auto list = member(*obj, "session_ids");
      if (!list || list->kind() != wire::Kind::list) break;
      for (auto it = list->list_begin(); !it.done(); it.advance())
        if (auto id = uuid_value(it.value())) out.push_back(*id);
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
             {log::text("op", op_name(req.op)), log::display("session", uuid_text(*id))});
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
