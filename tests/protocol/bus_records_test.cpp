#include <gtest/gtest.h>

#include "protocol/bus_records.hpp"
