#include "runner/fscall/pending_calls.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace brisel::runner::fscall {

bool Signal::Receiver::fired() const {
  std::lock_guard lk(st_->mu);
  return st_->fired;
}

boost::asio::awaitable<void> Signal::Receiver::wait() const {
  auto st = st_;
  for (;;) {
    auto seen = st->watch.version();
    if (st->watch.get()) co_return;
    co_await st->watch.changed(seen);
  }
}

bool Signal::Receiver::wait_blocking_until(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lk(st_->mu);
  return st_->cv.wait_until(lk, deadline, [&] { return st_->fired; });
}

Signal::Sender& Signal::Sender::operator=(Sender&& o) noexcept {
  if (this != &o) {
    fire();
    st_ = std::move(o.st_);
  }
  return *this;
}

void Signal::Receiver::on_fired(std::function<void()> fn) const {
  {
    std::lock_guard lk(st_->mu);
    if (!st_->fired) {
      st_->callbacks.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

void Signal::Sender::fire() {
  auto st = std::exchange(st_, nullptr);
  if (!st) return;
  std::vector<std::function<void()>> cbs;
  {
    std::lock_guard lk(st->mu);
    st->fired = true;
    cbs.swap(st->callbacks);
  }
  st->cv.notify_all();
  st->watch.set(true);
  for (auto& cb : cbs) cb();
}

std::pair<Signal::Sender, Signal::Receiver> Signal::make() {
  auto st = std::make_shared<State>();
  return {Sender(st), Receiver(st)};
}

namespace {

struct Table {
  std::mutex mu;
  std::unordered_map<std::string, Signal::Receiver> map;
};

Table& table() {
  static Table* t = new Table();  // lives for the whole process, also past exit handlers
  return *t;
}

PendingCall register_sorted(std::vector<std::string> keys) {
  auto [tx, rx] = Signal::make();
  std::vector<Signal::Receiver> earlier;
  {
    std::lock_guard lk(table().mu);
    for (const auto& k : keys) {
      if (auto prev = pending_calls::insert(k, rx)) earlier.push_back(std::move(*prev));
    }
  }
  return PendingCall(std::move(earlier), std::move(keys), std::move(rx), std::move(tx));
}

}  // namespace

PendingCall::PendingCall(std::vector<Signal::Receiver> earlier, std::vector<std::string> keys,
                         Signal::Receiver own, Signal::Sender done)
    : earlier_(std::move(earlier)), keys_(std::move(keys)), own_(std::move(own)), done_(std::move(done)) {}

void PendingCall::release() {
  if (!done_) return;
  {
    std::lock_guard lk(table().mu);
    for (const auto& k : keys_) {
      auto it = table().map.find(k);
      if (it != table().map.end() && it->second.same_signal(*own_)) table().map.erase(it);
    }
  }
  earlier_.clear();
  own_.reset();
  done_.reset();  // fires the signal for every waiter
}

namespace pending_calls {

std::mutex& table_mutex() { return table().mu; }

std::optional<Signal::Receiver> insert(const std::string& key, Signal::Receiver rx) {
  auto& m = table().map;
  auto it = m.find(key);
  if (it == m.end()) {
    m.emplace(key, std::move(rx));
    return std::nullopt;
  }
  auto prev = std::move(it->second);
  it->second = std::move(rx);
  return prev;
}

PendingCall register_key(const std::string& key) { return register_sorted({key}); }

PendingCall register_keys(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return register_sorted(std::move(keys));
}

PendingCall register_none() { return register_sorted({}); }

std::size_t size() {
  std::lock_guard lk(table().mu);
  return table().map.size();
}

}  // namespace pending_calls

boost::asio::awaitable<void> wait_earlier(std::vector<Signal::Receiver> earlier) {
  for (const auto& rx : earlier) co_await rx.wait();
}

namespace {

void finish_from(std::shared_ptr<PendingCall> call, std::size_t i) {
  const auto& earlier = call->earlier();
  while (i < earlier.size() && earlier[i].fired()) ++i;
  if (i == earlier.size()) {
    call->release();
    return;
  }
  auto rx = earlier[i];
  rx.on_fired([call, i] { finish_from(call, i + 1); });
}

}  // namespace

void finish_waiting(PendingCall call) { finish_from(std::make_shared<PendingCall>(std::move(call)), 0); }

std::string path_key(const std::string& path) {
  if (path.empty()) return {};
  auto s = std::filesystem::path(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace brisel::runner::fscall
