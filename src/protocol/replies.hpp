#pragma once

namespace brisel::protocol {}  // namespace brisel::protocol
