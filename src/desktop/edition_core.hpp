#pragma once
// What the window and the test shell run against: the in-process hub and
// runner of the edition. No window toolkit here.
#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <functional>
#include <memory>

#include "desktop/page_commands.hpp"

namespace brisel::desktop {

class EditionCore {
 public:
  virtual ~EditionCore() = default;
  // The hub side of page legs; none while there is no hub.
  virtual HubPort* hub() = 0;
  // The diagnostics switches; none when they cannot be kept.
  virtual DiagSwitchesPort* diag() = 0;
  // Sessions that have not ended.
  virtual std::size_t live_sessions() = 0;
  // Ends every session, bounded in time, then the hub; called once, from a
  // thread the shared task run time does not need, before that run time ends.
  virtual void shutdown() = 0;
};
using CoreStarter = std::function<std::unique_ptr<EditionCore>(const boost::asio::any_io_executor&)>;

}  // namespace brisel::desktop
