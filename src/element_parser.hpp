// The default reading: a heading, then a time line, and the node, distance
// and period lines directly after it, each value found by the place of its
// line and of the "=" before it.
#pragma once

#include "comet.hpp"
#include "output.hpp"
#include "line_input.hpp"

#include <cstdint>

namespace cometcsv {

enum class parser_step : std::uint8_t {
    seeking_heading,  // looking for a heading line
    in_block,         // under a heading, looking for a time line
    want_node,        // the time line was taken
    want_distance,    // the node line was taken
    want_period,      // the distance line was taken and a period line is expected
};

struct parser_state {
    parser_step step = parser_step::seeking_heading;
    bool expects_period_line = false;
    // "COMET " blocks may end without their period line; periodic ones may not.
    bool period_line_required = false;
    // Only an e= node line gives a block a known eccentricity, and so a
    // period that cannot be "Parabolic".
    bool block_has_eccentricity = false;
    bool has_period_line = false;
    // The sizes of the year and month in the time's field.
    std::uint16_t year_size = 0, month_size = 0;
    bool seen_heading = false;
    // Whether the heading's name, or a line of the block so far, may hold a
    // byte that needs quotes: a row is checked for them only then.
    bool name_needs_quotes = true;
    bool lines_may_need_quotes = true;
    std::int64_t time_line_number = 0;
    // Where the scope of the last heading ended before another heading, and
    // what ended it (0: it has not ended).
    std::int64_t scope_ended_at = 0;
    line_kind scope_ended_by = line_kind::unknown;
};

struct element_reading {
    comet_record record;
    parser_state parser;
    finished_orbit finished;  // what the output is handed of a complete block
};

// Reads lines until end of input (or until the input or output fails),
// writing a row for every completed block and telling lost of every block
// that gives none.
void convert_elements(line_reader& input, element_reading& reading, output_department& output,
                      const lost_block_sink& lost);

}  // namespace cometcsv
