// The label reading: every value is found by the label in front of it, in
// any of the layouts circulars and catalogue pages print.
#pragma once

#include "comet.hpp"

#include <string_view>

namespace cometcsv {

// Reads lines until end of input (or until the input or output fails),
// writing a row for every complete set of elements.
void read_by_labels(run_state& state);

// Whether the line names the comets whose elements follow it; if so, name
// is set to the name it gives.
bool is_label_heading(std::string_view line, std::string_view& name);

}  // namespace cometcsv
