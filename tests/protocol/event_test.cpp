#include <gtest/gtest.h>

#include "protocol/events.hpp"
