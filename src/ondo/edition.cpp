#include "ondo/edition.hpp"

#include <boost/asio/co_spawn.hpp>

#include <mutex>

#include "config_common/paths.hpp"
#include "ondo/core.hpp"
#include "ondo/custom_types.hpp"
#include "ondo/diag.hpp"
#include "runner/session/osc.hpp"

namespace brisel::ondo {

namespace {

class Edition final : public desktop::EditionCore, public desktop::HubPort {
 public:
  explicit Edition(const boost::asio::any_io_executor& ex)
      : ex_(ex),
        core_(start(ex, CoreOptions{std::make_shared<runtime::BlockingPool>(8), {}})) {
    // Without a home folder the switches are not kept at all.
    if (auto dir = config_common::paths::config_dir()) {
      switches_.emplace(diag::load_switches(*dir), core_.switches);
      switches_->apply();
    }
  }
  ~Edition() override { shutdown(); }

  desktop::HubPort* hub() override { return this; }
  desktop::DiagSwitchesPort* diag() override { return switches_ ? &*switches_ : nullptr; }
  std::size_t live_sessions() override {
    std::size_t n = 0;
    for (const auto& s : core_.runner.sessions->handles()) n += s->exited() ? 0 : 1;
    return n;
  }
  void shutdown() override {
    {
      std::lock_guard lk(mu_);
      if (ended_) return;
      ended_ = true;
    }
    (void)ondo::shutdown(ex_, core_);
  }

  // The page's legs: a control session as the user "local", or an app leg
  // of the named runner.
  Result<desktop::LegQueues> open_control_leg() override {
    if (auto refused = refuse_when_ended()) return err(*refused);
    auto q = hub::open_local_control_leg(core_.hub, std::string(kRunnerId));
    return desktop::LegQueues{q.up, q.down};
  }
  Result<desktop::LegQueues> open_app_leg(std::string runner, bool view_only) override {
    if (auto refused = refuse_when_ended()) return err(*refused);
    auto q = hub::open_local_edge_leg(core_.hub, std::move(runner), view_only);
    return desktop::LegQueues{q.up, q.down};
  }
  void add_custom_type(desktop::CustomTypeRequest type, std::function<void(Status<>)> done) override {
    // The path becomes text here: what is not valid UTF-8 in it reads as U+FFFD.
    CustomType t{std::move(type.id), std::move(type.label), runner::session::utf8_lossy(type.program),
                 std::move(type.args)};
    boost::asio::co_spawn(ex_, ondo::add_custom_type(core_.runner, std::move(t)),
                          [done = std::move(done)](std::exception_ptr e, Status<> st) {
                            done(e ? Status<>(err("the session type could not be added")) : std::move(st));
                          });
  }

 private:
  std::optional<std::string> refuse_when_ended() {
    std::lock_guard lk(mu_);
    if (ended_) return std::string("the hub is not running");
    return std::nullopt;
  }

  boost::asio::any_io_executor ex_;
  CoreHandles core_;
  std::optional<diag::Switches> switches_;
  std::mutex mu_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<desktop::EditionCore> start_edition(const boost::asio::any_io_executor& ex) {
  return std::make_unique<Edition>(ex);
}

}  // namespace brisel::ondo
