#pragma once
// The session's terminal built on the runner's screen model: its query
// scanner, synchronized-update framer and screen.
#include <memory>

#include "runner/session/pipeline.hpp"

namespace brisel::runner::session {

std::unique_ptr<TerminalModel> make_vt_terminal(Size size);

}  // namespace brisel::runner::session
