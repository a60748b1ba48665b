#pragma once
// The replies and events the request handlers write, through the protocol's
// one writer of each record.
#include <cstdint>
#include <optional>
#include <string>

#include "runner/requests/views.hpp"
#include "runner/session/types.hpp"

namespace brisel::runner::requests {

std::string ok_json(std::uint64_t id);
std::string spawned_json(std::uint64_t id, const session::SessionId& session);
// A session event as its JSON text.
std::string event_json(const session::Event& ev);
// The attached reply and the presence event, for fitting.
AttachWriters attach_writers();

}  // namespace brisel::runner::requests
