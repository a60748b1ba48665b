#include "ondo/edition.hpp"

#include "ondo/core.hpp"

namespace brisel::ondo {

namespace {

class Edition final : public desktop::EditionCore {
 public:
  explicit Edition(const boost::asio::any_io_executor& ex)
      : ex_(ex), core_(start(ex, CoreOptions{std::make_shared<runtime::BlockingPool>(8), {}})) {}
  desktop::HubPort* hub() override { return nullptr; }
  std::size_t live_sessions() override {
    std::size_t n = 0;
    for (const auto& s : core_.runner.sessions->handles()) n += s->exited() ? 0 : 1;
    return n;
  }
  void shutdown() override { (void)shutdown_runner(ex_, core_); }

 private:
  boost::asio::any_io_executor ex_;
  CoreHandles core_;
};

}  // namespace

std::unique_ptr<desktop::EditionCore> start_edition(const boost::asio::any_io_executor& ex) {
  return std::make_unique<Edition>(ex);
}

}  // namespace brisel::ondo
