#pragma once
// Takes over a program started in a pseudo-terminal.
#include "runner/pty/spawn.hpp"
#include "runner/session/program.hpp"

namespace brisel::runner::session {

ProgramLink link_program(pty::PtyStart start);

}  // namespace brisel::runner::session
