#include <gtest/gtest.h>

#include "protocol/replies.hpp"
