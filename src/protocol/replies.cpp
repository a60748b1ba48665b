#include "protocol/replies.hpp"
