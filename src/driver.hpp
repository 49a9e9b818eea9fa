// The command line, the two files, the CSV output and the run's messages.
#pragma once

#include "comet.hpp"

namespace cometcsv {

inline constexpr std::string_view csv_header =
    "Name,Perihelion time,Perihelion AU,Eccentricity,Long. perihelion,Long. node,"
    "Inclination,Semimajor axis,Period\n";

// Appends the record as one CSV row and counts it.
void write_row(run_state& state);

// Writes the header, converts the whole input and flushes the output. The
// outcome is in state.input.failed, state.output.failed and state.record_count.
void run_conversion(run_state& state);

// Reports how the run ended on standard error and returns the exit status.
// A null path stands for the standard stream.
int report_outcome(const run_state& state, const char* input_path, const char* output_path);

// The whole program: arguments in, exit status out.
int run_program(int argc, char** argv);

}  // namespace cometcsv
