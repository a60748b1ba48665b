#include "runtime/blocking_pool.hpp"

#include "runtime/thread.hpp"

namespace brisel::runtime {

BlockingPool::BlockingPool(std::size_t threads) : pool_(threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    boost::asio::post(pool_, [] { set_current_thread_name("brisel-blocking"); });
  }
}

BlockingPool::~BlockingPool() { pool_.join(); }

void BlockingPool::submit(std::function<void()> job) { boost::asio::post(pool_, std::move(job)); }

}  // namespace brisel::runtime
