#include "hub/engine/fanout.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "protocol/events.hpp"
#include "runtime/log.hpp"

namespace brisel::hub {

namespace {
constexpr std::string_view kFanoutTarget = "brisel_hub_engine::fanout";
constexpr char kEventTag = 2;
}  // namespace

AttentionCount::AttentionCount(std::filesystem::path file) : file_(std::move(file)) { write(0); }

void AttentionCount::write(std::size_t n) const {
  // Replaced in place with no temporary file: it holds nothing but the count,
  // and a failed write is made good by the next change.
  int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  auto text = std::to_string(n);
  [[maybe_unused]] auto w = ::write(fd, text.data(), text.size());
  ::close(fd);
}

void AttentionCount::on_runner_frame(std::string_view runner, std::string_view frame) {
  if (frame.empty() || frame[0] != kEventTag) return;
  auto body = frame.substr(1);
  // Only the "unread" kind matters; others are not parsed.
  if (body.find("unread") == std::string_view::npos) return;
  auto ev = protocol::event_from_json(body);
  if (!ev) return;
  auto* u = std::get_if<protocol::event::Unread>(&*ev);
  if (!u) return;
  std::pair<std::string, std::string> key{std::string(runner),
                                          std::string(reinterpret_cast<const char*>(u->session_id.bytes.data()), 16)};
  // The write stays under the lock so that the file follows the changes in order.
  std::lock_guard lk(mu_);
  auto before = unread_.size();
  if (u->unread)
    unread_.insert(std::move(key));
  else
    unread_.erase(key);
  if (unread_.size() != before) write(unread_.size());
}

void AttentionCount::drop_runner(std::string_view runner) {
  std::lock_guard lk(mu_);
  auto before = unread_.size();
  std::erase_if(unread_, [&](const auto& p) { return p.first == runner; });
  if (unread_.size() != before) write(unread_.size());
}

std::size_t AttentionCount::count() const {
  std::lock_guard lk(mu_);
  return unread_.size();
}

Fanout::Subscription Fanout::subscribe(const std::string& runner) {
  auto number = counter_.fetch_add(1);
  auto q = std::make_shared<FrameQueue>(kLegQueueLen);
  std::lock_guard lk(mu_);
  subs_[runner].push_back(Entry{q, number});
  return Subscription{number, q};
}

void Fanout::unsubscribe(const std::string& runner, std::uint64_t number) {
  std::vector<std::shared_ptr<FrameQueue>> gone;
  {
    std::lock_guard lk(mu_);
    auto it = subs_.find(runner);
    if (it == subs_.end()) return;
    auto& list = it->second;
    for (auto& e : list)
      if (e.number == number) gone.push_back(e.queue);
    std::erase_if(list, [&](const Entry& e) { return e.number == number; });
    if (list.empty()) subs_.erase(it);
  }
  for (auto& q : gone) q->close();
}

bool Fanout::offer(const Entry& e, const std::string& runner, std::string_view frame) {
  std::string copy(frame);
  auto r = e.queue->try_send(copy);
  if (!r) return true;
  if (*r == runtime::SendError::Full)
    log::warn(kFanoutTarget, "a client too slow for its queue is dropped; its connection closes",
              {log::text("runner", runner), log::unum("sub", e.number), log::unum("queue", kLegQueueLen)});
  e.queue->close();
  return false;
}

void Fanout::push(const std::string& runner, std::uint64_t number, std::string_view frame) {
  std::lock_guard lk(mu_);
  auto it = subs_.find(runner);
  if (it == subs_.end()) return;
  auto& list = it->second;
  std::erase_if(list, [&](const Entry& e) { return e.number == number && !offer(e, runner, frame); });
  if (list.empty()) subs_.erase(it);
}

void Fanout::to_app_legs(const std::string& runner, std::string_view frame) {
  if (attention_) attention_->on_runner_frame(runner, frame);
  std::lock_guard lk(mu_);
  auto it = subs_.find(runner);
  if (it == subs_.end()) return;
  auto& list = it->second;
  std::erase_if(list, [&](const Entry& e) { return !offer(e, runner, frame); });
  if (list.empty()) subs_.erase(it);
}

bool Fanout::has_other_leg(const std::string& runner, std::uint64_t number) const {
  std::lock_guard lk(mu_);
  auto it = subs_.find(runner);
  if (it == subs_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const Entry& e) { return e.number != number; });
}

void Fanout::drop_runner(const std::string& runner) {
  std::vector<Entry> gone;
  {
    std::lock_guard lk(mu_);
    auto it = subs_.find(runner);
    if (it == subs_.end()) return;
    gone = std::move(it->second);
    subs_.erase(it);
  }
  for (auto& e : gone) e.queue->close();
}

std::size_t Fanout::legs_of(const std::string& runner) const {
  std::lock_guard lk(mu_);
  auto it = subs_.find(runner);
  return it == subs_.end() ? 0 : it->second.size();
}

std::uint64_t Fanout::next_generation(const std::string& runner) {
  std::lock_guard lk(gen_mu_);
  return ++generations_[runner];
}

std::uint64_t Fanout::generation(const std::string& runner) const {
  std::lock_guard lk(gen_mu_);
  auto it = generations_.find(runner);
  return it == generations_.end() ? 0 : it->second;
}

bool Fanout::end_runner_link(const std::string& runner, std::uint64_t generation) {
  std::lock_guard lk(gen_mu_);
  auto it = generations_.find(runner);
  if (it == generations_.end() || it->second != generation) return false;
  drop_runner(runner);
  if (attention_) attention_->drop_runner(runner);
  return true;
}

}  // namespace brisel::hub
