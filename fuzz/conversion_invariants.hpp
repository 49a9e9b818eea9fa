// What every conversion of any bytes must give, in either reading.
#pragma once

#include "driver.hpp"

#include <string_view>

namespace cometcsv::fuzzing {

// The first invariant that converting input breaks, or nullptr when all hold.
const char* broken_invariant(std::string_view input, reading chosen);

}  // namespace cometcsv::fuzzing
