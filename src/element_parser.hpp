// Recognises comet element blocks in the input and fills the record from
// them, writing one row per completed block.
#pragma once

#include "comet.hpp"

#include <string_view>

namespace cometcsv {

// Reads lines until end of input (or until the input or output fails),
// writing a row for every completed block.
void convert_elements(run_state& state);

// The month text as written, or its month number when its first three
// letters name a month.
std::string_view month_number(std::string_view month_text);

}  // namespace cometcsv
