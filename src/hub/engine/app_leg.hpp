#pragma once
// An app leg: the screening of what an app may send upward and what it may
// see of the runner's frames, and the loop that carries one leg's frames
// between its app and its runner. The desktop window's legs are in-process:
// two bounded queues of whole frames, no Noise, no sign-in, never closed for
// silence.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hub/engine/hub_state.hpp"

namespace brisel::hub {

// The two queues of an in-process leg, 256 frames each. The page sends on
// `up` and closes it when it leaves; it reads `down` and closes it when it
// no longer reads. The leg closes `down` when it ends (after what is queued).
struct PageQueues {
  std::shared_ptr<FrameQueue> up;
  std::shared_ptr<FrameQueue> down;
  static PageQueues make();
};

// The outcome of screening one frame from an app.
struct ScreenVerdict {
  enum class Kind { Forward, Drop, Refuse, Unreadable } kind = Kind::Drop;
  std::string text;     // Refuse, Unreadable
  std::uint64_t id = 0;  // Refuse
};

namespace edge_a {

inline constexpr std::string_view kCannotRead = "a request this hub cannot read";
inline constexpr std::string_view kHubOnly = "only the hub sends this request";
inline constexpr std::string_view kViewOnly = "view-only: operation not permitted";

// The role word of a page leg: view-only for "ro", "view", "viewonly",
// "readonly", "view_only" or "read_only" (trimmed, any letter case).
bool role_is_view_only(std::optional<std::string_view> role);

ScreenVerdict refuse_app_request(bool view_only, bool desktop, std::string_view frame);
// The frame a leg may see (the same bytes or a reduced one), or none.
std::optional<std::string> shape_for_leg(bool view_only, int kind, std::string frame);

// Serves one in-process app leg of `runner` until the page leaves, the
// runner's frames end or the runner has no link.
boost::asio::awaitable<void> connection_loop(HubState hub, PageQueues queues, std::string runner, bool view_only);

}  // namespace edge_a
}  // namespace brisel::hub
