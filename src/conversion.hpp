// One conversion of one input, as one thread runs it and as each part of a
// large file is run on threads: the settings made into a run, the run, how
// it ended, and the --explain lines it gives.
#pragma once

#include "comet.hpp"
#include "element_parser.hpp"
#include "label_reader.hpp"
#include "line_input.hpp"
#include "output.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace cometcsv {

enum class reading : std::uint8_t {
    by_position,  // the default: values by the place of their line and "="
    by_labels,
};

struct run_settings {
    reading chosen = reading::by_position;
    output_format format = output_format::csv;
    int given_equinox = 0;  // --equinox=, or 0
    std::string_view source = {};  // the input's file name, for the formats that tell it; empty for standard input
};

// The reading the user's choice and the format take: the formats that
// need each orbit's equinox need the label reading, which alone finds it.
reading reading_for(bool labels, output_format format);

// Everything one conversion works with. Each reading gets only its own part.
struct run_state {
    line_reader input;
    output_department output;
    element_reading by_position;
    label_reading by_labels;
    reading chosen_reading = reading::by_position;
    lost_block_sink lost_blocks;
};

// Makes state, a run_state made before, the start state of a run with the
// settings, reading source, writing to sink and telling lost of every block
// that gives no row.
void start_run(run_state& state, const run_settings& settings, byte_source source, byte_sink sink,
               lost_block_sink lost = {});

// Converts the whole input with the chosen reading and flushes the output.
// The outcome is in state.input.failed, state.output.failed and the counts.
void convert_input(run_state& state);

// The header, then convert_input: a whole run into one sink.
void run_conversion(run_state& state);

struct run_outcome {
    bool input_failed = false;
    bool output_failed = false;
    std::int64_t record_count = 0;
    bool out_of_memory = false;
    bool explanations_failed = false;  // a write of the --explain lines failed
    std::size_t most_bytes_held = 0;  // by the parts on threads that waited their turn, together
    std::int64_t without_equinox = 0;  // orbits left out for want of an equinox
};

run_outcome outcome_of(const run_state& state);

// Words a lost block as one --explain line; source names the file it lies
// in, where a run converts several.
using word_function = void (*)(std::string& out, const lost_block& lost, std::string_view source);

// The --explain lines, written in blocks of at least 64 KiB but the last.
// After a failed write nothing more is written.
struct explanation_output {
    byte_sink sink;
    word_function word = nullptr;
    std::string text;
    bool failed = false;
    bool flush_every_line = false;  // for someone watching a terminal
    std::string_view source;  // the file told of, where the run converts several
    // Once these rows could not be written, nothing more is told.
    const bool* rows_failed = nullptr;
};

void add_explanation(explanation_output& out, const lost_block& lost);
void add_explanation_text(explanation_output& out, std::string_view lines);
void flush_explanations(explanation_output& out);

// A lost_block_sink that adds to the explanation_output given as context.
void explain_into(void* context, const lost_block& lost);

}  // namespace cometcsv
