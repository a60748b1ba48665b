#pragma once
// The hub's routing state of one runner connection: the table of requests
// that wait for the runner's answer under hub request ids of this link, the
// forwarding of app requests with their ids replaced, the routing of every
// frame from the runner, and the hub's own list requests after a change.
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "hub/engine/fanout.hpp"
#include "hub/engine/reply_shape.hpp"
#include "runtime/clock.hpp"
#include "wire/uuid.hpp"

namespace brisel::hub {

// The largest frame passed on to a runner or an app, tag byte included.
inline constexpr std::size_t kMaxFrame = 65519;
// Requests of one leg that may wait on one link at once.
inline constexpr std::uint64_t kMaxWaitingPerLeg = 1024;
inline constexpr std::chrono::seconds kReplyLimit{300};
inline constexpr std::chrono::seconds kSweepEvery{10};

// Which of the runner's lists an app request may change.
enum class EffectClass : std::uint8_t { none = 0, sessions = 1, settings = 2 };
// The lists the hub asks for itself after a change.
enum class RefreshKind : std::uint8_t { list = 0, list_restorable, get_runner_settings, list_session_types, list_dirs };

EffectClass effect_of(std::string_view op);
std::string_view refresh_op(RefreshKind k);
std::string_view refresh_name(RefreshKind k);

namespace waiter {
struct App {
  EffectClass effect = EffectClass::none;
  bool opens_route = false;
  wire::Uuid session;
  std::uint64_t leg = 0;     // the leg's fan-out subscriber number
  std::uint64_t app_id = 0;  // the app's own request id
};
struct Refresh {
  RefreshKind kind;
};
struct UndoAttach {
  wire::Uuid session;
};
struct Ignore {};
}  // namespace waiter
using Waiter = std::variant<waiter::App, waiter::Refresh, waiter::UndoAttach, waiter::Ignore>;

struct PendingEntry {
  Waiter waiter;
  runtime::Clock::steady_point sent_at;
};

struct PendingReplies {
  std::unordered_map<std::uint64_t, PendingEntry> waiting;
  std::unordered_map<std::uint64_t, std::uint64_t> per_leg;
  std::unordered_map<std::uint64_t, std::map<wire::Uuid, wire::Uuid>> routes;  // leg -> view -> session
  std::map<RefreshKind, bool> refreshing;                                       // kind -> ask again
  std::uint64_t next_id = 0;
  std::optional<runtime::Clock::steady_point> last_sweep;

  void release_leg(std::uint64_t leg);
};

// The counted share of a link's outbound queue: the queue closes when the
// last share is gone, which ends the link's writer.
class OutboundShare {
 public:
  explicit OutboundShare(std::shared_ptr<FrameQueue> q) : q_(std::move(q)) {}
  ~OutboundShare() { q_->close(); }
  FrameQueue& queue() { return *q_; }

 private:
  std::shared_ptr<FrameQueue> q_;
};

class RunnerLink {
 public:
  RunnerLink(std::string runner_id, std::shared_ptr<Fanout> fanout, runtime::Clock& clock,
             boost::asio::any_io_executor ex, std::weak_ptr<OutboundShare> outbound)
      : runner_id(std::move(runner_id)),
        fanout(std::move(fanout)),
        clock(clock),
        ex(std::move(ex)),
        outbound(std::move(outbound)) {}

  const std::string runner_id;
  const std::shared_ptr<Fanout> fanout;
  runtime::Clock& clock;
  const boost::asio::any_io_executor ex;
  std::chrono::nanoseconds reply_limit = kReplyLimit;
  std::chrono::nanoseconds sweep_every = kSweepEvery;
  const std::weak_ptr<OutboundShare> outbound;

  using NameHook = std::function<void(const std::string&)>;
  void set_name_hook(NameHook hook);
  std::shared_ptr<NameHook> name_hook();

  mutable std::mutex mu;
  PendingReplies state;

 private:
  std::mutex hook_mu_;
  std::shared_ptr<NameHook> name_hook_;
};

// What becomes of one frame from an app.
struct Forwarded {
  enum class Kind { Send, Answer, Drop } kind = Kind::Drop;
  std::string frame;
};

namespace replies {

std::optional<Waiter> take_pending(RunnerLink& link, std::uint64_t hub_id, std::optional<wire::Uuid> view);
void on_runner_name_frame(RunnerLink& link, std::string_view body);

Forwarded forward_app_request(RunnerLink& link, std::uint64_t leg, std::string frame);
void forget_leg(RunnerLink& link, std::uint64_t leg);
void expire_pending(RunnerLink& link);
void fail_link_pending(RunnerLink& link);
void detach_gone_view(RunnerLink& link, const wire::Uuid& session, const wire::Uuid& view);
void ask_list(RunnerLink& link, RefreshKind kind);
void refresh_after_reply(RunnerLink& link, EffectClass effect, std::uint64_t leg);
// Routes one frame the runner sent; never waits.
void on_runner_frame(RunnerLink& link, std::string_view frame);

}  // namespace replies
}  // namespace brisel::hub
