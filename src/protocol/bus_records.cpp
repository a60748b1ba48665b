#include "protocol/bus_records.hpp"
