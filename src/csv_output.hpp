// The CSV side of a run: the header, one row per comet, and the output
// buffer they go through.
#pragma once

#include "comet.hpp"
#include "orbit_formats.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace cometcsv {

inline constexpr std::string_view csv_header =
    "Name,Perihelion time,Perihelion AU,Eccentricity,Long. perihelion,Long. node,"
    "Inclination,Semimajor axis,Period\n";

inline constexpr std::size_t csv_column_count = 9;

// What a run writes before its first row: the one-line formats have no header.
inline std::string_view header_of(output_format format) { return format == output_format::csv ? csv_header : ""; }

inline constexpr std::size_t output_block_size = 64 * 1024;

struct csv_output {
    byte_sink sink;
    std::array<char, output_block_size> block;
    std::size_t size = 0;
    bool failed = false;
    // Someone watching a terminal sees each line as it is made.
    bool flush_every_line = false;
    std::int64_t record_count = 0;  // rows written
    std::int64_t without_equinox = 0;  // orbit formats: sets left out for want of an equinox
};

// The nine fields of a row, in column order.
using row_fields = std::array<const field_text*, csv_column_count>;

// Appends the fields as one CSV row and counts it.
void write_fields(csv_output& output, const row_fields& fields);

// Appends the record as one CSV row and counts it.
void write_row(csv_output& output, const comet_record& record);

// The same for a record known to hold no byte that needs quotes.
void write_unquoted_row(csv_output& output, const comet_record& record);

void put_bytes(csv_output& output, std::string_view bytes);

// Hands the buffered bytes to the sink; after a failure nothing more is written.
void flush_output(csv_output& output);

// A row of another format: the line, its line feed, and one more counted.
void write_line(csv_output& output, std::string_view line);

}  // namespace cometcsv
