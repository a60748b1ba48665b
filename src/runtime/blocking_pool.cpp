#include "runtime/blocking_pool.hpp"

#include "runtime/thread.hpp"

namespace brisel::runtime {

BlockingPool::BlockingPool(std::size_t threads) : pool_(threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    boost::asio::post(pool_, [] { set_current_thread_name("brisel-blocking"); });
  }
}

BlockingPool::~BlockingPool() { pool_.join(); }

bool BlockingPool::submit(std::function<void()> job) {
  {
    std::lock_guard lk(mu_);
    if (closed_) return false;
    ++running_;
  }
  boost::asio::post(pool_, [this, job = std::move(job)]() mutable {
    struct Ended {
      BlockingPool* pool;
      ~Ended() { pool->job_ended(); }
    } ended{this};
    // The job and what it holds go before the count drops.
    auto run = std::move(job);
    run();
  });
  return true;
}

void BlockingPool::job_ended() {
  std::lock_guard lk(mu_);
  if (--running_ == 0) idle_.notify_all();
}

bool BlockingPool::close(std::chrono::steady_clock::duration limit) {
  std::unique_lock lk(mu_);
  closed_ = true;
  return idle_.wait_for(lk, limit, [this] { return running_ == 0; });
}

}  // namespace brisel::runtime
