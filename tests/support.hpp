// Helpers shared by the tests: in-process conversion over memory, and runs
// of the built program with real files and pipes.
#pragma once

#include "driver.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cometcsv::testing {

// Input delivered at most chunk bytes per read, to put block boundaries
// anywhere inside lines.
struct memory_input {
    std::string_view bytes;
    std::size_t chunk = 0;  // 0: everything in one read
    std::size_t position = 0;
    bool fail_at_end = false;  // a read error instead of end of input
    int fail_on_read = 0;      // this read (from 1) and every later one fail; 0: none
    int reads = 0;
};

// Output collected in memory; the write numbered fail_on_write (from 1)
// fails, and every later one too.
struct memory_output {
    std::string bytes;
    int writes = 0;
    int fail_on_write = 0;
};

void attach(run_state& state, memory_input& input, memory_output& output);

struct conversion {
    std::string output;
    std::int64_t record_count = 0;
    bool input_failed = false;
    bool output_failed = false;
    std::string explanations;  // the --explain lines, when asked for
};

struct run_choice {
    reading chosen = reading::by_position;
    bool explain = false;
    std::size_t chunk = 0;  // 0: everything in one read
    output_format format = output_format::csv;
    int equinox = 0;  // as --equinox= gives it
};

// Header, rows and outcome of one whole run over the given bytes.
conversion convert_text(std::string_view input, std::size_t chunk = 0);
conversion convert_text(std::string_view input, const run_choice& choice);

// The input followed by lines that neither reading takes anything from,
// enough that every line of it is delivered from the reader's look-ahead
// window: the way most lines of a large text arrive.
std::string followed_by_window(std::string_view input);

// The rows of the label reading, without the header line.
std::string label_rows_of(std::string_view input);

// The rows only, without the header line.
std::string rows_of(std::string_view input, std::size_t chunk = 0);

// Every line the reader delivers for the input.
std::vector<std::string> lines_of(std::string_view input, std::size_t chunk = 0);

struct program_run {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a shell script in the given directory, with $COMETCSV naming the
// built program and standard input empty unless the script redirects it.
program_run run_shell(const std::string& script, const std::string& directory);

// Runs the built cometcsv with no arguments, writing input to its standard
// input through a pipe in writes of write_size bytes. A non-blocking pipe
// gets its first bytes only after the program has had time to find it empty.
program_run run_through_pipe(std::string_view input, std::size_t write_size, bool non_blocking = false);

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);

// A fresh empty directory for one test, removed with its files at exit.
std::string temporary_directory();

std::string source_path(const std::string& relative);

}  // namespace cometcsv::testing
