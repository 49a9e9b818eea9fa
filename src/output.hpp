// The output department: what becomes of every orbit a reading finishes.
// Readings hand it their values as printed; it alone knows the formats. It
// writes the header, gives an orbit the values it does not print, quotes,
// settles the equinox, refers the angles to J2000.0 where a format asks for
// it, and counts. Each format has its writer; the formats are listed once,
// in output.cpp.
#pragma once

#include "comet.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace cometcsv {

enum class output_format : std::uint8_t { csv, mpc, xephem, table, jsonl };

inline constexpr std::string_view csv_header =
    "Name,Perihelion time,Perihelion AU,Eccentricity,Long. perihelion,Long. node,"
    "Inclination,Semimajor axis,Period\n";

inline constexpr std::size_t csv_column_count = 9;

inline constexpr std::size_t output_block_size = 64 * 1024;

// An orbit as a reading finished it: each value as printed, none where it
// was not, and what the reading knows of where it stands. T, q, Peri.,
// Node and Incl. are always printed.
struct finished_orbit {
    const field_text* name = nullptr;
    const comet_record* values = nullptr;  // the columns after the name
    std::uint8_t printed = 0;  // which of them were printed, a bit per column_label
    // The time's field holds year-month-day; its year and month are this long.
    std::uint16_t year_size = 0, month_size = 0;
    int equinox = 0;  // printed for the orbit, or 0
    bool has_magnitudes = false;
    double total_magnitude = 0, magnitude_slope = 0;  // M1 and K1
    bool may_need_quotes = true;  // a value may hold a byte that a CSV field is quoted for
    std::uint8_t time_scale = 0;  // after the time: one more than its place in time_scale_words, or 0
    // Worded printings: decimals written with a comma, no e printed (which
    // is no parabola's 1), the time's day as a decimal where printed otherwise.
    bool decimal_comma = false;
    bool eccentricity_unknown = false;
    std::string_view day_for_formats;
    std::int64_t line_number = 0;  // of the orbit's time line
};

constexpr std::uint8_t printed_bit(column_label label)
{
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(label));
}

inline bool is_printed(const finished_orbit& orbit, column_label label) { return orbit.printed & printed_bit(label); }

struct output_department;
struct settled_orbit;

// Writes the orbit into the department's buffer; else tells why it gives none.
using orbit_writer = std::optional<lost_reason> (*)(output_department& out, const settled_orbit& orbit);

struct format_entry {
    std::string_view name;  // as --format= names it
    output_format format;
    std::string_view header;  // written once, before the first orbit
    bool needs_equinox;  // an orbit whose equinox is not known gives no line
    bool writes_magnitudes;  // M1 and K1, which may stand on the line after a block
    bool tells_where;  // the equinox printed, the file and the line of each orbit
    orbit_writer write;
};

// The formats, in the order they are listed to users.
std::span<const format_entry> output_formats();
const format_entry& entry_of(output_format format);

inline std::string_view header_of(output_format format) { return entry_of(format).header; }
inline bool tells_where(output_format format) { return entry_of(format).tells_where; }

struct output_department {
    byte_sink sink;
    std::array<char, output_block_size> block;
    std::size_t size = 0;
    bool failed = false;
    // Someone watching a terminal sees each line as it is made.
    bool flush_every_line = false;
    output_format format = output_format::csv;
    int given_equinox = 0;  // --equinox=, for orbits that print none
    std::int64_t record_count = 0;  // orbits written
    // For the formats that tell where an orbit stands: the file (empty for
    // standard input), and the lines before the part of it being read.
    std::string_view source;
    std::int64_t line_offset = 0;
    std::int64_t without_equinox = 0;  // orbits left out for want of an equinox
};

// Whether the format written says which equinox an orbit's angles are for,
// and whether it writes the magnitude parameters: the readings look for
// them only then.
bool wants_equinox(const output_department& out);
bool wants_magnitudes(const output_department& out);
// Whether the format's orbits say on which line of the input they stand.
inline bool tells_where(output_format format);

// Writes the orbit in the format chosen and counts it; else why it gives none.
std::optional<lost_reason> take_orbit(output_department& out, const finished_orbit& orbit);

// The format's header, once for the whole run, straight to the sink.
bool write_header(output_format format, const byte_sink& sink);

void put_bytes(output_department& out, std::string_view bytes);

// Hands the buffered bytes to the sink; after a failure nothing more is written.
void flush_output(output_department& out);

}  // namespace cometcsv
