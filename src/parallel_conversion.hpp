// The driver's way with large files: cut the input at heading lines, where
// the reading chosen starts afresh, convert the parts on several threads, and
// write their rows in input order. What comes out is byte for byte what one
// thread gives.
#pragma once

#include "comet.hpp"
#include "conversion.hpp"

#include <cstddef>
#include <cstdint>

namespace cometcsv {

// Reads up to capacity bytes at offset; returns the number read, 0 at the
// end, -1 on error.
using read_at_function = long (*)(void* context, char* buffer, std::size_t capacity, std::int64_t offset);

struct positional_source {
    read_at_function read_at = nullptr;
    void* context = nullptr;
    std::int64_t size = 0;
};

struct parallel_settings {
    std::size_t threads = 1;
    // The input is cut at the first heading in each such span. Parts this
    // small keep what the parts converted ahead of the head hold, which
    // grows with the threads, within the bound below.
    std::size_t part_size = 256 * 1024;
    reading chosen = reading::by_position;
    bool explain = false;
    // The bytes the parts that wait their turn may hold together; past it
    // a part waits its turn. With each thread's own state, the most
    // threads stay under 16 MiB.
    std::size_t hold_limit = 6 * 1024 * 1024;
    output_format format = output_format::csv;
    int given_equinox = 0;
    std::string_view source = {};  // the file's name, for the formats that tell it
    // The file goes in rounds of this many spans, so that what is kept of
    // its cuts stays within a bound whatever its size.
    std::size_t round_spans = 4096;
};

// Writes every part's rows to output, and the --explain lines (when asked
// for) to explanations, in input order. After a failed read or write
// nothing later is written; a part that finds the file shorter than it was
// fails as a read does.
run_outcome convert_in_parallel(const positional_source& input, const byte_sink& output,
                                explanation_output& explanations, const parallel_settings& settings);

}  // namespace cometcsv
