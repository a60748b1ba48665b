#pragma once
// The edition core as the desktop window runs it.
#include "desktop/gtk_shell.hpp"

namespace brisel::ondo {

std::unique_ptr<desktop::EditionCore> start_edition(const boost::asio::any_io_executor& ex);

}  // namespace brisel::ondo
