#pragma once
// The command task of a session that runs no program: the same commands as
// a program's control thread, where every request to end sets the source's
// ended flag.
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "runner/pty/pty_command.hpp"
#include "runtime/watch.hpp"

namespace brisel::runner::pty {

inline constexpr const char* kDetachedControlTask = "detached source control";

// Serves `queue` (made single-lane) until every sender is gone, then sets
// `ended` a last time.
boost::asio::awaitable<void> detached_source_control(std::shared_ptr<PtyCommandQueue> queue, runtime::Watch<bool> ended);

}  // namespace brisel::runner::pty
