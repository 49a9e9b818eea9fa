// The command line, the files, and the run's messages: the only room that
// talks to the user.
#pragma once

#include "comet.hpp"
#include "conversion.hpp"
#include "output.hpp"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace cometcsv {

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

// Reports how the run ended on standard error and returns the exit status.
// A null path stands for the standard stream.
int report_outcome(const run_outcome& outcome, const char* input_path, const char* output_path);
int report_outcome(const run_state& state, const char* input_path, const char* output_path);

// The whole program: arguments in, exit status out.
int run_program(int argc, char** argv);

}  // namespace cometcsv
