// Recognises comet element blocks in the input and fills the record from
// them, writing one row per completed block.
#pragma once

#include "comet.hpp"

#include <string_view>

namespace cometcsv {

// Reads lines until end of input (or until the input or output fails),
// writing a row for every completed block.
void convert_elements(run_state& state);

// Handles one line of input; convert_elements calls it for every line.
void parse_line(run_state& state, std::string_view line);

// Ends the input: a block that is complete without its optional period line
// is written.
void finish_elements(run_state& state);

// The month text as written, or its month number when its first three
// letters name a month.
std::string_view month_number(std::string_view month_text);

}  // namespace cometcsv
