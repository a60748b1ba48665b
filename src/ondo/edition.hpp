#pragma once
// The edition core as the desktop window (and the test shell) runs it.
#include "desktop/edition_core.hpp"

namespace brisel::ondo {

std::unique_ptr<desktop::EditionCore> start_edition(const boost::asio::any_io_executor& ex);

}  // namespace brisel::ondo
