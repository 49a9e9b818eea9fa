// The texts and records every room of the program shares: fixed-capacity
// byte texts, the comet record, where bytes come from and go to, and how a
// reading tells of a block that gave no row.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace cometcsv {

// The longest line text the reader delivers; longer lines are cut to this.
inline constexpr std::size_t max_line_length = 131;

// Every field must hold the longest value one line can give. The date is the
// only field built from several tokens, and its month and day tokens may
// overlap, so it can reach about twice a line.
inline constexpr std::size_t field_capacity = 2 * max_line_length + 2;

// A fixed-capacity byte text. Bytes are bytes: no terminator, no encoding.
template <std::size_t Capacity>
struct text {
    std::array<char, Capacity> bytes;
    std::size_t size = 0;

    std::string_view view() const { return {bytes.data(), size}; }
};

template <std::size_t Capacity>
void clear(text<Capacity>& target) { target.size = 0; }

template <std::size_t Capacity>
void append(text<Capacity>& target, std::string_view piece)
{
    // The capacities above are chosen so that this never cuts a value.
    assert(piece.size() <= Capacity - target.size);
    std::size_t room = Capacity - target.size;
    std::size_t count = piece.size() < room ? piece.size() : room;
    if (count > 0)  // an empty view may hold no pointer at all
        std::memcpy(target.bytes.data() + target.size, piece.data(), count);
    target.size += count;
}

template <std::size_t Capacity>
void append(text<Capacity>& target, char byte)
{
    assert(target.size < Capacity);
    if (target.size < Capacity)
        target.bytes[target.size++] = byte;
}

// A whole number in decimal digits, with zeros before it to width.
template <std::size_t Capacity>
void append_number(text<Capacity>& target, long long number, int width = 0)
{
    std::array<char, 24> digits;
    int count = std::snprintf(digits.data(), digits.size(), "%0*lld", width, number);
    append(target, std::string_view(digits.data(), static_cast<std::size_t>(count > 0 ? count : 0)));
}

template <std::size_t Capacity>
void assign(text<Capacity>& target, std::string_view value)
{
    target.size = 0;
    append(target, value);
}

// Bytes that can always be read past the end of the bytes read so far, and
// so past the start of a line the reader delivers: the scans look at fixed
// runs of bytes, whole lines at once, whatever their length.
inline constexpr std::size_t line_slack = 128;

// Pieces of a line up to these sizes are copied in one fixed-size move:
// tokens mostly fit the short one, names the long one.
inline constexpr std::size_t short_piece = 32;
inline constexpr std::size_t long_piece = 96;
static_assert(long_piece <= line_slack);

// append for a piece of a delivered line (or of other text with as many
// readable bytes after it): a short one is copied in one fixed-size move,
// which reads into the slack after it.
template <std::size_t Capacity>
void append_longer_from_line(text<Capacity>& target, std::string_view piece)
{
    if (piece.empty())  // an empty view may hold no pointer at all
        return;
    if (piece.size() <= long_piece && Capacity - target.size >= long_piece) {
        std::memcpy(target.bytes.data() + target.size, piece.data(), long_piece);
        target.size += piece.size();
    } else {
        append(target, piece);
    }
}

// Inlined where tokens are taken; the rarer longer and empty pieces are not.
template <std::size_t Capacity>
inline void append_from_line(text<Capacity>& target, std::string_view piece)
{
    if (piece.size() - 1 < short_piece && Capacity - target.size >= short_piece) {  // 1 to 32 bytes
        std::memcpy(target.bytes.data() + target.size, piece.data(), short_piece);
        target.size += piece.size();
    } else {
        append_longer_from_line(target, piece);
    }
}

template <std::size_t Capacity>
void assign_from_line(text<Capacity>& target, std::string_view piece)
{
    target.size = 0;
    append_from_line(target, piece);
}

using field_text = text<field_capacity>;

// The labels whose values fill columns, in the order their bits are kept.
enum class column_label : std::uint8_t {
    time, distance, eccentricity, perihelion, node, inclination, semimajor_axis, period,
};
inline constexpr std::size_t column_label_count = 8;

// The record of the run, in CSV column order. A field keeps its text until a
// later block assigns it again.
struct comet_record {
    field_text name;
    field_text perihelion_time;
    field_text perihelion_au;
    field_text eccentricity;
    field_text long_perihelion;
    field_text long_node;
    field_text inclination;
    field_text semimajor_axis;
    field_text period;
};

// The record's field for each column_label, in their order: the columns after the name.
inline constexpr field_text comet_record::* column_fields[column_label_count] = {
    &comet_record::perihelion_time, &comet_record::perihelion_au, &comet_record::eccentricity,
    &comet_record::long_perihelion, &comet_record::long_node,     &comet_record::inclination,
    &comet_record::semimajor_axis,  &comet_record::period};

inline field_text& field_of(comet_record& record, column_label label)
{
    return record.*column_fields[static_cast<std::size_t>(label)];
}

inline const field_text& field_of(const comet_record& record, column_label label)
{
    return record.*column_fields[static_cast<std::size_t>(label)];
}

// Where bytes come from and go to. The driver passes file descriptors; tests
// and the fuzz harness pass memory or failing stand-ins.
// A read returns the number of bytes stored, 0 at end of input, -1 on error.
using read_function = long (*)(void* context, char* buffer, std::size_t capacity);
// A write returns false when the bytes could not all be written.
using write_function = bool (*)(void* context, const char* bytes, std::size_t size);

struct byte_source {
    read_function read = nullptr;
    void* context = nullptr;
};

struct byte_sink {
    write_function write = nullptr;
    void* context = nullptr;
};

// Why a block gave no row. The driver alone words these for the user.
enum class lost_reason : std::uint8_t {
    no_equals_after_day,
    no_node_equals,
    distance_line_short,
    period_line_short,
    heading_instead_of_node,
    heading_instead_of_distance,
    heading_instead_of_period,
    input_ended,
    no_heading_before,
    second_orbit,
    set_incomplete,            // the label reading: a set lacks some of T, q, Peri., Node, Incl.
    boundary_instead_of_node,  // a line that ends the name's scope came where a block line was expected
    boundary_instead_of_distance,
    boundary_instead_of_period,
    labelled_otherwise,        // the default reading: a value's label names another element
    time_label_past_cut,       // a line longer than is kept holds a time label past its cut
    value_fault,               // a value cannot be what its label says
    equinox_not_printed,       // the orbit formats: no equinox for the angles, none given
    outside_the_format,        // the orbit formats: a figure out of range, or wider than the columns
    // The runs of pairs in a long line:
    run_sets_unequal,   // equal labels side by side, or the values of one, in unequal numbers
    run_foreign_unit,   // a value given in a unit other than AU, years or days
    run_ended_inside,   // the run ended at a "word =" or at a label without a number, inside the orbit
    // The sets printed in words:
    worded_unknown_label,   // a line with a label not known and a number stands among its lines
    worded_foreign_unit,    // a value in a unit other than AU, years or days
    worded_mixed_decimals,  // decimal commas beside points, or on a page in English
    listing_times_differ,   // a listing's Julian date and calendar date of perihelion differ
    listing_before_gregorian,  // a listing's Julian date falls before the Gregorian calendar
    listing_units_unknown,  // a listing's heading does not name its units
    eccentricity_not_printed,  // the orbit formats: no e printed, which they need
};

// What is wrong with a printed value.
enum class value_fault : std::uint8_t {
    none,
    missing,
    not_a_number,
    out_of_range,
    year_not_a_number,
    past_month_end,
    disagrees,  // q with a(1 - e), or P with a^1.5, beyond what the printed decimals allow
};

// What a line that ends a block, or the scope of a name, is.
enum class line_kind : std::uint8_t {
    unknown,
    blank,
    heading,
    without_pair,
    second_time,
    end_of_input,
    long_line,  // a line longer than the lines of a block: the label reading reads it whole
    repeated_label,  // a worded set's label again: the next set's
    other_layout,    // pairs as the other layouts print them, after a worded set
    // Lines that open a new document, and the designation line of another object.
    circular_number,
    circular_title,
    electronic_circular_number,
    masthead,
    mail_header,
    form_feed,
    designation,
};

// The default reading's values that a label may give to another element,
// by line and place.
enum class labelled_value : std::uint8_t {
    time_second, node_first, node_second, distance_first, distance_second, period_first, period_third,
};


struct lost_block {
    std::int64_t line_number = 0;  // of the block's time line, from 1
    std::string_view name;
    lost_reason reason{};
    std::uint8_t missing_labels = 0;  // for set_incomplete: a bit per column_label
    std::size_t set = 0;              // for set_incomplete: which set, from 0
    std::size_t set_count = 1;
    // Where the block or the name's scope ended, and what ended it (unknown: not told).
    std::int64_t ended_at = 0;
    line_kind ended_by = line_kind::unknown;
    // For labelled_otherwise: which value, and the label printed before it.
    labelled_value value{};
    std::string_view label;
    // For time_label_past_cut: the line's length, where the label stood
    // (0: none told), and the bytes of it that were read.
    std::size_t line_length = 0;
    std::size_t label_at = 0;
    std::size_t kept_bytes = 0;
    // For value_fault: which element, what is wrong, and the value as printed.
    column_label element{};
    value_fault fault = value_fault::none;
    std::string_view value_text;
    // For disagrees: the figure the other values give, and the decimals to write it with.
    double expected = 0;
    int expected_decimals = 0;
    bool by_labels = false;  // told as the label reading tells it: no line names
};

// The explanation for a line cut before a time label it holds, or cut at
// the longest a line is read whole.
inline lost_block time_label_past_cut(std::int64_t line_number, std::size_t line_length, std::size_t label_at,
                                      std::size_t kept_bytes)
{
    lost_block lost;
    lost.line_number = line_number;
    lost.reason = lost_reason::time_label_past_cut;
    lost.line_length = line_length;
    lost.label_at = label_at;
    lost.kept_bytes = kept_bytes;
    return lost;
}

using lost_block_function = void (*)(void* context, const lost_block& lost);

// Where the readings tell of blocks that gave no row; no one listens unless
// the user asked.
struct lost_block_sink {
    lost_block_function note = nullptr;
    void* context = nullptr;
};

inline bool explaining(const lost_block_sink& sink) { return sink.note != nullptr; }

inline void report_lost_block(const lost_block_sink& sink, const lost_block& lost)
{
    if (sink.note)
        sink.note(sink.context, lost);
}


}  // namespace cometcsv
