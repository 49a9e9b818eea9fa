// The label reading: every value is found by the label in front of it, in
// any of the layouts circulars and catalogue pages print.
#pragma once

#include "comet.hpp"
#include "line_input.hpp"
#include "output.hpp"
#include "vocabulary.hpp"

#include <array>
#include <string_view>

namespace cometcsv {

// The most sets one line can hold: the shortest pair, "q 1" and a blank,
// takes four of its bytes.
inline constexpr std::size_t max_sets = (max_line_length + 1) / 4;

// What one set of a block has gathered so far.
struct label_set {
    comet_record values;  // the columns after the name
    std::uint8_t filled = 0;  // a bit per column_label
    value_fault date_fault = value_fault::none;  // of the time, told when it is stored
    std::uint16_t year_size = 0, month_size = 0;  // in the time's field
    std::uint8_t time_scale = 0;  // after the time, as time_scale_of gives it
    std::uint8_t unvalued = 0;  // labels printed with "=" and no value after it, a bit each
    bool complete = false;  // once its block ended: its row is due
    int equinox = 0;  // printed on the line that gave the node, or 0
    // The total magnitude parameters M1 and K1, a bit each when printed.
    std::uint8_t magnitudes = 0;
    double total_magnitude = 0, magnitude_slope = 0;
    // Worded printings only:
    bool decimal_comma = false;         // its decimals are written with a comma
    bool eccentricity_unknown = false;  // no e printed, which is no parabola's 1
};

// A set printed in words, one label to a line or a few: catalogue pages,
// tables, lists, an ephemeris service's listing, pages in other languages.
struct worded_state {
    bool open = false;
    label_set set;
    std::int64_t first_line = 0;
    std::uint32_t given = 0;  // a bit per label id, of every label given
    std::uint8_t waiting_label = no_label;  // a table's label whose value stands on the next line
    std::uint8_t waiting_time_scale = 0;     // and the time scale named beside it
    bool unknown_line = false;   // a line with an unknown label and a number came after the set's lines
    std::uint8_t refusal = 0;    // one more than the lost_reason that refuses the set, or 0
    field_text day_for_formats;  // the time's day as a decimal, where printed otherwise
    bool commas = false, points = false, comma_language = false;
    bool listing = false;  // of KEY= pairs
    // A listing's time as its Julian date and as its calendar date gave it.
    field_text listing_time;
    // "Last P" is the time only beside an epoch within 400 days of it.
    field_text last_perihelion;
    std::uint16_t last_year_size = 0, last_month_size = 0;
    double last_perihelion_jd = 0, epoch_jd = 0;
};

// What a listing's heading says of its units: "(au, days, deg., period=Julian yrs)".
struct listing_units {
    bool distances_in_au = false;
    bool period_in_years = false;
};

struct label_state {
    bool in_block = false;
    bool has_time = false;
    std::int64_t time_line_number = 0;
    std::size_t set_count = 0;
    // Where set k begins, for k >= 1, learned from labels repeated on one line.
    std::array<std::size_t, max_sets> set_columns;
    // Where set k's date begins on a time line that prints the label once.
    std::array<std::size_t, max_sets> date_columns;
    // Where the minor-planet layout's P column of vector components begins.
    std::size_t vector_column = static_cast<std::size_t>(-1);
    std::array<label_set, max_sets> sets;
    std::size_t touched_sets = max_sets;  // sets from 0 that may hold values
    int equinox = 0;  // printed elsewhere in the block, as over the minor-planet layout's angles
    bool rows_pending = false;  // the block ended; its complete sets' rows are not yet written
};

struct label_reading {
    field_text name;  // the name in force
    label_state block;
    int item_equinox = 0;  // named by the item's heading or a sentence before the block
    worded_state worded;
    listing_units listing;
};

// Reads lines until end of input (or until the input or output fails),
// writing a row for every complete set of elements and telling lost of
// every set that gives none.
void read_by_labels(line_reader& input, label_reading& reading, output_department& output,
                    const lost_block_sink& lost);

// Whether the reading starts afresh at a line, as delivered, but for the
// name the line gives: a heading of its own (a designation line, indented
// or not) that holds no pair, so that no block's late magnitudes take it.
// Large files may be cut there.
bool starts_label_reading_afresh(std::string_view line);

}  // namespace cometcsv
