// The command line, the two files, the CSV output and the run's messages.
#pragma once

#include "comet.hpp"
#include "csv_output.hpp"
#include "element_parser.hpp"
#include "label_reader.hpp"
#include "line_input.hpp"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace cometcsv {

enum class reading : std::uint8_t {
    by_position,  // the default: values by the place of their line and "="
    by_labels,
};

// Everything one conversion works with. A fresh value is the start state
// of a run; each reading gets only its own part.
struct run_state {
    line_reader input;
    csv_output output;
    element_reading by_position;
    label_reading by_labels;
    reading chosen_reading = reading::by_position;
    lost_block_sink lost_blocks;
};

struct command_line {
    bool labels = false;
    bool explain = false;
    bool help = false;
    bool version = false;
    output_format format = output_format::csv;
    int equinox = 0;  // given by --equinox=, or 0
    std::vector<const char*> names;     // the file names, in the order given
    const char* output = nullptr;       // given by --output= or -o: a path, or "-" for standard output
    std::string error;                  // what is wrong with the arguments: nothing is done then
};

// Whether two files are one: the same inode on the same device.
bool same_file(const struct stat& one, const struct stat& other);

// An argument that begins with "--", or with "-" and a letter, is an
// option wherever it stands before "--"; every other argument is a file
// name, "-" included.
command_line parse_command_line(int argc, char** argv);

// The --explain line for a block that gave no row; source names the file
// it lies in, where the run converts several.
void append_explanation(std::string& out, const lost_block& lost, std::string_view source = {});

// The --explain lines, written as rows are: in blocks of at least 64 KiB
// but the last. After a failed write nothing more is written.
struct explanation_output {
    byte_sink sink;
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

// Converts the whole input with the chosen reading and flushes the output.
// The outcome is in state.input.failed, state.output.failed and
// state.output.record_count.
void convert_input(run_state& state);

// The header, then convert_input.
void run_conversion(run_state& state);

struct run_outcome {
    bool input_failed = false;
    bool output_failed = false;
    std::int64_t record_count = 0;
    bool out_of_memory = false;  // threads could not get the buffers they need
    bool explanations_failed = false;  // a write of the --explain lines failed
    std::size_t most_bytes_held = 0;  // by the parts on threads that waited their turn, together
    std::int64_t without_equinox = 0;  // orbit formats: sets left out for want of an equinox
};

// How the run of one thread ended.
run_outcome outcome_of(const run_state& state);

// Reports how the run ended on standard error and returns the exit status.
// A null path stands for the standard stream.
int report_outcome(const run_outcome& outcome, const char* input_path, const char* output_path);
int report_outcome(const run_state& state, const char* input_path, const char* output_path);

// The whole program: arguments in, exit status out.
int run_program(int argc, char** argv);

}  // namespace cometcsv
