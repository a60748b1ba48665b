#pragma once
// Gates a fake start or handler waits on until the test lets it go, and the
// log of what ran.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/channel.hpp"

namespace brisel::runner::link::testing {

class Gates {
 public:
  std::shared_ptr<runtime::Channel<int>> gate(std::uint64_t id) {
    std::lock_guard lk(mu_);
    auto& g = gates_[id];
    if (!g) g = std::make_shared<runtime::Channel<int>>(1);
    return g;
  }
  void let_go(std::uint64_t id) { gate(id)->try_send(1); }
  void note(std::string s) {
    std::lock_guard lk(mu_);
    log_.push_back(std::move(s));
  }
  std::vector<std::string> log() {
    std::lock_guard lk(mu_);
    return log_;
  }
  bool has(const std::string& s) {
    auto l = log();
    return std::find(l.begin(), l.end(), s) != l.end();
  }

 private:
  std::mutex mu_;
  std::map<std::uint64_t, std::shared_ptr<runtime::Channel<int>>> gates_;
  std::vector<std::string> log_;
};

}  // namespace brisel::runner::link::testing
